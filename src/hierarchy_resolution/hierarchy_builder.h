// Gathers the records of a class and of all its ancestors, following base
// names through the file, its imports, its directory, the workspace, the
// standard library and the installed packages.
#pragma once

#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

#include "hierarchy_resolution/class_info.h"
#include "hierarchy_resolution/external_lookup.h"
#include "hierarchy_resolution/name_collision.h"
#include "hierarchy_resolution/workspace_index.h"

namespace vantel::hierarchy_resolution {

inline constexpr int HIERARCHY_MAX_DEPTH = 10;

// What several builds in a row (the classes of one file) look up again and
// again; kept only while nothing on disk is expected to change.
struct LookupMemo {
    std::unordered_map<std::string, std::optional<ClassInfo>> same_directory;  // key: file "\0" name
    // For walks over every class of a workspace: each directory's files are
    // read once, all of them, instead of up to the first hit per lookup.
    bool whole_directories = false;
    std::unordered_map<std::string, std::unique_ptr<DirectoryClasses>> directories;
};

// Where base names are looked up beyond the class's own file and directory.
struct HierarchySources {
    const WorkspaceIndex& index;
    const std::string& workspace_root;
    ImportResolutionCache& imports;  // filled as imports are followed
    LookupMemo* memo = nullptr;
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
