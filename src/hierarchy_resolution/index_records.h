// The records of the workspace class index. Each record's fields are
// declared in the order its members appear in the index cache file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantel::hierarchy_resolution {

// Where a class is defined. Stored as [file, line].
struct ClassLocation {
    std::string file;
    std::int64_t line = 0;
    friend bool operator==(const ClassLocation&, const ClassLocation&) = default;
};

// A class that names a base. Stored as {"name", "file", "line", "bases"}.
struct ChildEntry {
    std::string name;
    std::string file;
    std::int64_t line = 0;
    std::vector<std::string> bases;
    friend bool operator==(const ChildEntry&, const ChildEntry&) = default;
};

// One child-index key, (parent name, parent file), with its children.
// Stored as [parent_name, parent_file, [child entries]].
struct ChildIndexRow {
    std::string parent_name;
    std::string parent_file;
    std::vector<ChildEntry> children;
    friend bool operator==(const ChildIndexRow&, const ChildIndexRow&) = default;
};

}  // namespace vantel::hierarchy_resolution
