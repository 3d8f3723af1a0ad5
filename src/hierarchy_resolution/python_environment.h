// The Python environment as the class lookups see it: module lookup by
// dotted name, the installed-package directories, and the own attributes of
// a class loaded in the environment's interpreter.
//
// Answers come from a long-lived helper interpreter started on first need
// and spoken to over a socket, one JSON line per query. The interpreter is the
// one named by VANTEL_PYTHON, else `python3` on PATH. The helper runs in the
// root directory with neither that directory nor the script location on its
// import path, so it never imports workspace files; its own stdout and
// stderr are muted so that nothing an imported module prints reaches ours.
// Every failure (no interpreter, a helper that dies, a query that takes
// longer than the timeout) answers "absent"; the helper is then killed and
// started again on the next need.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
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
    // Installed-package directories, then the user's own package directory.
    std::vector<std::string> package_directories();
    // Own attributes, in definition order, of the first loaded class of that name.
    std::optional<std::vector<ClassAttribute>> loaded_class_attributes(std::string_view class_name);

    // For tests and embedders: which interpreter, and how long one query may take.
    void set_interpreter(std::string path);
    void set_query_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    // Ends the helper (it starts again on the next query). An interpreter
    // that cannot be started, or exits before its first answer, is not tried
    // again for 30 seconds.
    void stop();

private:
    std::optional<json::Value> query(const json::Value& request);
    bool ensure_started();
    void helper_died();

    std::string interpreter_;
    std::chrono::milliseconds timeout_{4000};
    pid_t pid_ = -1;
    int channel_ = -1;  // our end of the helper's stdin/stdout socket
    bool answered_ = false;      // whether the running helper has answered yet
    double retry_after_ = 0;     // monotonic seconds; no start before then
    std::string pending_;  // bytes read past the last answered line
};

// The helper of the process-wide installed environment (external_lookup.h).
PythonEnvironment& python_environment();

}  // namespace vantel::hierarchy_resolution
