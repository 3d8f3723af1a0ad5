// The records of the workspace class index. Each record's fields are
// declared in the order its members appear in the index cache file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace vantel::hierarchy_resolution {

// Where a class is defined. Stored as [file, line].
struct ClassLocation {
    std::string file;
    std::int64_t line = 0;
    friend bool operator==(const ClassLocation&, const ClassLocation&) = default;
};

// The base names of a child entry, read-only. A class is entered once under
// each of its bases, every entry with the same list: the entries share it, so
// a class with n bases costs n names, not n squared.
class SharedBaseNames {
public:
    using value_type = std::string;
    using const_iterator = std::vector<std::string>::const_iterator;
    using iterator = const_iterator;

    SharedBaseNames() = default;
    SharedBaseNames(std::vector<std::string> names)
        : list_(names.empty() ? nullptr : std::make_shared<const std::vector<std::string>>(std::move(names))) {}
    SharedBaseNames(std::initializer_list<std::string> names) : SharedBaseNames(std::vector<std::string>(names)) {}

    const std::vector<std::string>& names() const { return list_ ? *list_ : empty_list(); }
    operator const std::vector<std::string>&() const { return names(); }
    const_iterator begin() const { return names().begin(); }
    const_iterator end() const { return names().end(); }
    std::size_t size() const { return names().size(); }
    bool empty() const { return names().empty(); }
    const std::string& operator[](std::size_t i) const { return names()[i]; }
    // The same list object, not merely equal names.
    bool shares_with(const SharedBaseNames& other) const { return list_ && list_ == other.list_; }

    friend bool operator==(const SharedBaseNames& a, const SharedBaseNames& b) {
        return a.list_ == b.list_ || a.names() == b.names();
    }

private:
    static const std::vector<std::string>& empty_list() {
        static const std::vector<std::string> kEmpty;
        return kEmpty;
    }
    std::shared_ptr<const std::vector<std::string>> list_;
};

// A class that names a base. Stored as {"name", "file", "line", "bases"}.
struct ChildEntry {
    std::string name;
    std::string file;
    std::int64_t line = 0;
    SharedBaseNames bases;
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
