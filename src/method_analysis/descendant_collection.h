// Which classes below a root class redefine which of its methods: walked
// once per (class, file) and kept in the workspace's caches until a change
// drops them.
#pragma once

#include <optional>
#include <string>

#include "hierarchy_resolution/class_info.h"
#include "hierarchy_resolution/workspace_index.h"
#include "method_analysis/descendant_caches.h"

namespace vantel::method_analysis {

// The production descendants defining each method; the test-file
// descendants are stored in the test cache under the same key.
const DescendantMethodMap& collect_descendant_methods(DescendantCaches& caches,
                                                      const hierarchy_resolution::WorkspaceIndex& index,
                                                      const std::string& workspace_root, const std::string& root_class,
                                                      const std::optional<std::string>& root_class_file = std::nullopt);

// The test descendant map stored for the key, or an empty one.
const TestDescendantMap& test_descendant_map(const DescendantCaches& caches, const std::string& root_class,
                                             const std::string& root_class_file);

// Equal sets of method names and of base texts: one class reachable under two paths.
bool are_same_class_definitions(const hierarchy_resolution::ClassInfo& a, const hierarchy_resolution::ClassInfo& b);

}  // namespace vantel::method_analysis
