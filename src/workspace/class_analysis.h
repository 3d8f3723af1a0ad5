// One class analysed as every request analyses it: its hierarchy, its MRO
// (or the MRO failure and the class alone), its descendants and the status
// of every method along the chain, read from and cached in its session.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "hierarchy_resolution/hierarchy_builder.h"
#include "method_analysis/method_statuses.h"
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

}  // namespace vantel::workspace
