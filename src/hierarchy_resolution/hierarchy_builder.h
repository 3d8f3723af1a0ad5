// Gathers the records of a class and of all its ancestors, following base
// names through the file, its imports, its directory, the workspace, the
// standard library and the installed packages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hierarchy_resolution/class_info.h"
#include "hierarchy_resolution/external_lookup.h"
#include "hierarchy_resolution/name_collision.h"
#include "hierarchy_resolution/workspace_index.h"

namespace vantel::hierarchy_resolution {

inline constexpr int HIERARCHY_MAX_DEPTH = 10;

// Where base names are looked up beyond the class's own file and directory.
struct HierarchySources {
    const WorkspaceIndex& index;
    const std::string& workspace_root;
    ImportResolutionCache& imports;  // filled as imports are followed
};

struct Hierarchy {
    HierarchyMap classes;
    // Workspace classes an external class's base list also names, met on the way.
    std::vector<NameCollision> name_collisions;
};

// Never fails for a base that cannot be found: such bases become
// placeholders. The root's record is the definition at `class_line` when
// given (a file may define the name twice), else its first definition.
Hierarchy build_hierarchy(const std::string& class_name, const std::vector<std::string>& base_names,
                          const std::string& source_file, const HierarchySources& sources,
                          std::optional<int> class_line = std::nullopt, int max_depth = HIERARCHY_MAX_DEPTH);

}  // namespace vantel::hierarchy_resolution
