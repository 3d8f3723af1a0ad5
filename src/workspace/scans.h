// The four workspace-wide scans: methods a descendant makes dead, methods
// only one class defines, conflicts between sibling bases, and workspace
// classes whose names collide with classes met outside the workspace.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "workspace/workspace_session.h"

namespace vantel::workspace {

// One class definition of the workspace; several files may define a name.
struct WorkspaceClass {
    std::string name;
    std::string file;
    int line = 0;
    std::vector<std::string> bases;  // names and attribute chains, as written
};

// Fields in wire order.
struct OverriddenMethod {
    std::string file;
    std::string class_name;
    std::string method;
    int line = 0;
    std::string status = "overridden";
    std::string effective_class;
    std::string effective_file;
    int effective_line = 0;
};

struct UniqueMethod {
    std::string file;
    std::string class_name;
    std::string method;
    int line = 0;
    std::string status = "owns";
};

struct MroConflict {
    std::string file;
    std::string class_name;
    std::string method;
    int line = 0;
    std::string status = "shadowed";
    std::string effective_class;
    std::string effective_file;
    int effective_line = 0;
    std::string via_class;
    bool is_test = false;
};

struct NameCollisionFinding {
    std::string file;
    std::string class_name;
    int line = 0;
    std::string status = "name_collision";
    std::string external_file;
    std::string via_class;
};

// Every class of every supported file, in walk order, one per (name, file):
// the later of two same-named classes of one file describes the pair.
std::vector<WorkspaceClass> collect_all_classes(const std::string& workspace_root);

// (method, line) of the first class of that name in the file, in source order.
std::vector<std::pair<std::string, int>> get_class_methods(const std::string& file_path, const std::string& class_name);

std::vector<OverriddenMethod> scan_workspace(WorkspaceSession& session);
std::vector<UniqueMethod> scan_unique(WorkspaceSession& session);
std::vector<MroConflict> scan_mro_conflicts(WorkspaceSession& session);
std::vector<NameCollisionFinding> scan_name_collisions(WorkspaceSession& session);

}  // namespace vantel::workspace
