// Moving around a workspace's hierarchy: the tree of descendants of a class,
// and the search of classes and methods by name and status.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ordered_map.h"
#include "workspace/workspace_session.h"

namespace vantel::workspace {

// Fields in wire order.
struct DescendantEntry {
    std::string name;
    std::string file;
    std::int64_t line = 0;
    std::string parent;
    std::vector<std::string> methods;
    OrderedMap<int> method_lines;
    OrderedMap<std::string> method_statuses;  // method to status word
    bool is_test = false;
};

// Fields in wire order; `method` is "" for a result that stands for the class alone.
struct SearchResult {
    std::string class_name;
    std::string method;
    std::string file;
    std::int64_t line = 0;
    std::string status;
};

// Every class below the class (every class of that name), breadth-first,
// each name once, with the statuses of its own methods.
std::vector<DescendantEntry> collect_descendant_entries(WorkspaceSession& session,
                                                        const std::string& class_name);

// The status word of each method the class itself defines, in its own MRO;
// empty when it has no methods, or (with a line on standard error) when the
// statuses cannot be computed.
OrderedMap<std::string> compute_class_statuses(WorkspaceSession& session, const std::string& class_name,
                                               const std::string& file_path,
                                               const hierarchy_resolution::ClassInfo& class_info);

// Classes and methods of the workspace whose names contain the lower-cased
// query, with a status in the filter (any status when it is empty).
std::vector<SearchResult> search_workspace(WorkspaceSession& session, const std::string& query,
                                           const std::vector<std::string>& status_filter);

}  // namespace vantel::workspace
