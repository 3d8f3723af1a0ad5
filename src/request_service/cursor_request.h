// The cursor request: the class and method under the editor's cursor, its
// MRO, the status of every method along it, and the class's diagnostics.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "method_analysis/method_statuses.h"
#include "hierarchy_resolution/workspace_index.h"
#include "platform/json/json_value.h"
#include "workspace/workspace_session.h"

namespace vantel::request_service {

// May throw; process_request (handlers.h) wraps it.
json::Value process_request_unguarded(workspace::WorkspaceSessions& sessions, const json::Value& request);

// The status and effective class of the cursor method's record for the
// cursor class, or both absent.
std::pair<std::optional<std::string>, std::optional<std::string>> find_cursor_method_status(
    const std::vector<method_analysis::MethodStatus>& methods, const std::optional<std::string>& cursor_method,
    const std::string& cursor_class);

struct ChildOverride {
    std::string shadowing_class;
    std::string child_class;
};

// The nearest descendant (breadth-first) in which the cursor class's version
// of the method no longer runs.
std::optional<ChildOverride> check_shadowed_by_child(const hierarchy_resolution::WorkspaceIndex& index,
                                                     const std::string& cursor_class,
                                                     const std::optional<std::string>& cursor_method,
                                                     const std::optional<std::string>& cursor_class_file = std::nullopt);

}  // namespace vantel::request_service
