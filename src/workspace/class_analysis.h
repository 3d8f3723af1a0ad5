// One class analysed as every request analyses it: its hierarchy, its MRO
// (or the MRO failure and the class alone), its descendants and the status
// of every method along the chain, read from and cached in its session.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hierarchy_resolution/hierarchy_builder.h"
#include "method_analysis/method_statuses.h"
#include "python_frontend/syntax_tree.h"
#include "rules/rule_catalogue.h"
#include "rules/rule_config.h"
#include "workspace/workspace_session.h"

namespace vantel::workspace {

struct ClassAnalysis {
    hierarchy_resolution::Hierarchy hierarchy;
    std::vector<std::string> mro_chain;  // the class alone when the MRO fails
    std::optional<std::string> mro_error;
    bool circular = false;              // the MRO failed on an inheritance cycle
    std::exception_ptr mro_failure;     // for callers that fail on it
    std::vector<method_analysis::MethodStatus> methods;
};

// Milliseconds spent in each stage, for requests that report them.
struct AnalysisTimes {
    double resolve = 0;
    double mro = 0;
    double statuses = 0;
};

// `class_line` picks the definition when the file defines the name more than
// once; `cursor_method` orders its records first.
// `memo`, when given, is shared by the analyses of one request.
ClassAnalysis analyse_class(WorkspaceSession& session, const std::string& class_name,
                            const std::vector<std::string>& base_names, const std::string& file_path,
                            std::optional<int> class_line, const std::optional<std::string>& cursor_method,
                            AnalysisTimes* times = nullptr, hierarchy_resolution::LookupMemo* memo = nullptr);

// One class of a Python file, analysed, with its rule results.
struct FileClassResults {
    const python::Node* node = nullptr;
    std::string name;
    int line = 0;
    ClassAnalysis analysis;
    bool evaluated = false;                      // false when a check failed: no rule results
    std::vector<rules::Diagnostic> diagnostics;  // in evaluation order
    std::vector<rules::Diagnostic> suppressed;   // what comments switched off, when asked for
};

struct FileRuleOptions {
    const rules::RuleConfig* config = nullptr;  // the session's configuration when null
    bool keep_suppressed = false;
    // The name collisions the class's hierarchy build met, as the cursor
    // request passes them; without, the name-collision rule never reports.
    bool name_collisions = false;
};

// Every class of a parsed Python file in definition order, analysed as the
// cursor request analyses it (no cursor method) and its rules evaluated;
// `visit` sees each in turn. One lookup memo and one reading of the file's
// suppression comments serve them all.
void analyse_file_classes(WorkspaceSession& session, const std::string& file_path, const python::Tree& tree,
                          const FileRuleOptions& options, const std::function<void(FileClassResults&)>& visit);

}  // namespace vantel::workspace
