// Gathers the records of a class and of all its ancestors, following base
// names through the file, its imports, its directory, the workspace, the
// standard library and the installed packages.
#pragma once

#include <string>
#include <vector>

#include "hierarchy_resolution/class_info.h"

namespace vantel::hierarchy_resolution {

inline constexpr int HIERARCHY_MAX_DEPTH = 10;

// Never fails for a base that cannot be found: such bases become
// placeholders. Empties and refills the process-wide name-collision list.
HierarchyMap build_hierarchy(const std::string& class_name, const std::vector<std::string>& base_names,
                             const std::string& source_file, const std::string& workspace_root,
                             int max_depth = HIERARCHY_MAX_DEPTH);

}  // namespace vantel::hierarchy_resolution
