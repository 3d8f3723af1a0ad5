// The class-info record: what the analysis knows of one class definition,
// and the hierarchy map that gathers the records of a class and its ancestors.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/ordered_map.h"
#include "source_models/body_shape.h"

namespace vantel::hierarchy_resolution {

using source_models::BodyShape;
using source_models::body_shape_word;
using source_models::is_abstract_shape;

namespace source_word {
inline constexpr std::string_view kWorkspace = "workspace";
inline constexpr std::string_view kExternal = "external";
inline constexpr std::string_view kStdlib = "stdlib";
inline constexpr std::string_view kNotFound = "not_found";
}  // namespace source_word

// Names in the order they were read, repeats kept (overloads read through
// tree-sitter), with membership answered through a hash set once the list is
// long: analyses ask a class about each of its own methods, and a class may
// have hundreds of thousands.
class NameList {
public:
    using value_type = std::string;
    using const_iterator = std::vector<std::string>::const_iterator;
    using iterator = const_iterator;

    NameList() = default;
    NameList(std::vector<std::string> names) : names_(std::move(names)) { reindex(); }
    NameList(std::initializer_list<std::string> names) : names_(names) { reindex(); }
    NameList(const NameList& other) : names_(other.names_) { reindex(); }
    // Moving the vector moves its buffer, not the strings: the views stay valid.
    NameList(NameList&& other) noexcept : names_(std::move(other.names_)), index_(std::move(other.index_)) {
        other.clear();
    }
    NameList& operator=(const NameList& other) {
        if (this != &other) {
            names_ = other.names_;
            reindex();
        }
        return *this;
    }
    NameList& operator=(NameList&& other) noexcept {
        if (this != &other) {
            names_ = std::move(other.names_);
            index_ = std::move(other.index_);
            other.clear();
        }
        return *this;
    }

    bool contains(std::string_view name) const;
    void push_back(std::string name);
    void reserve(std::size_t n);
    void clear() {
        names_.clear();
        index_.clear();
    }

    const std::vector<std::string>& names() const { return names_; }
    operator const std::vector<std::string>&() const { return names_; }
    const_iterator begin() const { return names_.begin(); }
    const_iterator end() const { return names_.end(); }
    std::size_t size() const { return names_.size(); }
    bool empty() const { return names_.empty(); }
    const std::string& operator[](std::size_t i) const { return names_[i]; }
    const std::string& front() const { return names_.front(); }
    const std::string& back() const { return names_.back(); }

    friend bool operator==(const NameList& a, const NameList& b) { return a.names_ == b.names_; }

private:
    static constexpr std::size_t kLinearLimit = 12;
    void reindex();

    std::vector<std::string> names_;
    std::unordered_set<std::string_view> index_;  // views into names_, kept while it is long
};

// Fields in record order. Records read through tree-sitter and placeholders
// leave the shape and super-call members empty, which readers take as
// "concrete" and "calls nothing".
struct ClassInfo {
    std::string file;
    int line = 0;
    std::vector<std::string> bases;
    NameList methods;
    OrderedMap<int> method_lines;
    OrderedMap<std::string> method_docstrings;
    OrderedMap<BodyShape> method_body_shapes;
    NameList methods_calling_super_same_name;  // a set, kept in first-seen order
    std::string docstring;
    std::string source{source_word::kWorkspace};

    bool defines(std::string_view method) const;
    bool calls_super_same_name(std::string_view method) const;
};

// Class name to record, in the order names were first met (the root first).
using HierarchyMap = OrderedMap<ClassInfo>;

}  // namespace vantel::hierarchy_resolution
