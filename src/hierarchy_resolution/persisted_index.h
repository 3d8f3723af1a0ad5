// The workspace index as it is stored in the index cache file. Each record's
// fields are declared in the order its members appear in the file, and the
// index store writes and reads exactly these records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "call_graph/caller_index.h"

namespace vantel::hierarchy_resolution {

// An insertion-ordered map with unique keys. Stored maps are small lists of
// pairs rather than hashed containers because order is part of the data:
// a restored index must list names in the order it had when saved.
template <typename T>
using StoredMap = std::vector<std::pair<std::string, T>>;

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

// The caller index travels in the file as its snapshot.
using call_graph::CallerEntry;
using call_graph::CallerSnapshot;

// Everything a warm start restores. In the file these members follow the
// header members "version", "workspace_root" and "saved_at".
struct PersistedIndex {
    StoredMap<ClassLocation> index;                   // class name to its first definition
    StoredMap<std::vector<ClassLocation>> all_locs;  // class name to every definition
    std::vector<ChildIndexRow> child_index;            // unique keys, in key order
    CallerSnapshot callers;
    StoredMap<double> files;  // file path to modification time (see file_mtime)
    friend bool operator==(const PersistedIndex&, const PersistedIndex&) = default;
};

}  // namespace vantel::hierarchy_resolution
