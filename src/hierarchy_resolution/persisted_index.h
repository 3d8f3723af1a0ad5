// The workspace index as it is stored in the index cache file. Each record's
// fields are declared in the order its members appear in the file, and the
// index store writes and reads exactly these records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantel::hierarchy_resolution {

// An insertion-ordered map with unique keys. Stored maps are small lists of
// pairs rather than hashed containers because order is part of the data:
// a restored index must list names in the order it had when saved.
template <typename T>
using OrderedMap = std::vector<std::pair<std::string, T>>;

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

// One call site of the caller index; stored as an object of these eight
// members. caller_class and call_target are null when absent.
struct CallerEntry {
    std::optional<std::string> caller_class;
    std::string caller_method;
    std::vector<std::string> caller_class_bases;
    std::string file;
    std::int64_t line = 0;
    std::string call_type;
    std::string call_name;
    std::optional<std::string> call_target;
    friend bool operator==(const CallerEntry&, const CallerEntry&) = default;
};

// The caller index as a snapshot: call name to its entries, and file path to
// the call names it contributed (sorted by whoever takes the snapshot).
struct CallerSnapshot {
    OrderedMap<std::vector<CallerEntry>> callers;
    OrderedMap<std::vector<std::string>> contributions;
    friend bool operator==(const CallerSnapshot&, const CallerSnapshot&) = default;
};

// Everything a warm start restores. In the file these members follow the
// header members "version", "workspace_root" and "saved_at".
struct PersistedIndex {
    OrderedMap<ClassLocation> index;                   // class name to its first definition
    OrderedMap<std::vector<ClassLocation>> all_locs;  // class name to every definition
    std::vector<ChildIndexRow> child_index;            // unique keys, in key order
    CallerSnapshot callers;
    OrderedMap<double> files;  // file path to modification time (see file_mtime)
    friend bool operator==(const PersistedIndex&, const PersistedIndex&) = default;
};

}  // namespace vantel::hierarchy_resolution
