// The Python environment as the class lookups see it: module lookup by
// dotted name, the installed-package directories, and the own attributes of
// a class the environment's interpreter loaded by itself.
//
// Answers come from a long-lived helper interpreter started on first need
// and spoken to over a socket, one JSON line per query. The interpreter is the
// one named by VANTEL_PYTHON, else `python3` on PATH. A workspace may bring
// its own environment, so the helper never runs code it did not choose: it
// starts isolated and without the site module (no current directory or
// script location on its path, no PYTHON* variables, no .pth files,
// sitecustomize or usercustomize), in the root directory, and it finds
// modules by looking at the file system, never importing one or its parent
// packages. PYTHONPATH and the site directories, with the path lines of
// their .pth files, are searched as the import system would, as data only.
// Its own stdout and stderr are muted. Every failure (no interpreter, a
// helper that dies, a query that takes longer than the timeout) answers
// "absent"; the helper is then killed and started again on the next need.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>


namespace vantel::json {
class Value;  // the helper's questions and answers travel as JSON lines
}  // namespace vantel::json

namespace vantel::hierarchy_resolution {

struct ModuleLocation {
    std::optional<std::string> origin;                       // a file path, or another origin text
    std::optional<std::vector<std::string>> package_paths;   // present for a package
};

struct ClassAttribute {
    std::string name;
    bool callable_or_descriptor = false;  // callable, or a classmethod/staticmethod/property
};

class PythonEnvironment {
public:
    PythonEnvironment();
    ~PythonEnvironment();
    PythonEnvironment(const PythonEnvironment&) = delete;
    PythonEnvironment& operator=(const PythonEnvironment&) = delete;

    std::optional<ModuleLocation> find_module(std::string_view dotted_name);
    // Installed-package directories, then the user's own package directory
    // (asked once per interpreter).
    std::vector<std::string> package_directories();
    // Own attributes, in definition order, of the first class of that name
    // in the modules the interpreter had loaded when it started (the
    // builtins and the start-up part of the standard library). Every such
    // class is fetched in one question, so a name that is none of them
    // costs no question at all.
    std::optional<std::vector<ClassAttribute>> loaded_class_attributes(std::string_view class_name);

    // For tests and embedders: which interpreter, and how long one query may take.
    void set_interpreter(std::string path);
    void set_query_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    // How many questions were sent to a helper, for tests of what a miss costs.
    std::size_t questions_asked() const { return questions_asked_; }
    // Ends the helper (it starts again on the next query). An interpreter
    // that cannot be started, or exits before its first answer, is not tried
    // again for 30 seconds.
    void stop();

private:
    std::optional<json::Value> query(const json::Value& request);
    bool ensure_started();
    void helper_died();
    bool load_classes();

    std::string interpreter_;
    std::chrono::milliseconds timeout_{4000};
    pid_t pid_ = -1;
    int channel_ = -1;  // our end of the helper's stdin/stdout socket
    bool answered_ = false;      // whether the running helper has answered yet
    double retry_after_ = 0;     // monotonic seconds; no start before then
    std::string pending_;  // bytes read past the last answered line
    std::size_t questions_asked_ = 0;

    // What the interpreter answers the same way for its whole life, kept
    // until another interpreter is chosen.
    std::optional<std::vector<std::string>> package_dirs_;
    std::optional<std::unordered_map<std::string, std::vector<ClassAttribute>>> loaded_classes_;
    // After a failed question for them, the next is not asked before then
    // (monotonic seconds): a helper that hangs would make every miss wait.
    double dirs_retry_after_ = 0;
    double classes_retry_after_ = 0;
};

// The helper of the process-wide installed environment (external_lookup.h).
PythonEnvironment& python_environment();

}  // namespace vantel::hierarchy_resolution
