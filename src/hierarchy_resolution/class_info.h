// The class-info record: what the analysis knows of one class definition,
// and the hierarchy map that gathers the records of a class and its ancestors.
#pragma once

#include <string>
#include <string_view>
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

// Fields in record order. Records read through tree-sitter and placeholders
// leave the shape and super-call members empty, which readers take as
// "concrete" and "calls nothing".
struct ClassInfo {
    std::string file;
    int line = 0;
    std::vector<std::string> bases;
    std::vector<std::string> methods;
    OrderedMap<int> method_lines;
    OrderedMap<std::string> method_docstrings;
    OrderedMap<BodyShape> method_body_shapes;
    std::vector<std::string> methods_calling_super_same_name;  // a set, kept in first-seen order
    std::string docstring;
    std::string source{source_word::kWorkspace};

    bool defines(std::string_view method) const;
    bool calls_super_same_name(std::string_view method) const;
};

// Class name to record, in the order names were first met (the root first).
using HierarchyMap = OrderedMap<ClassInfo>;

}  // namespace vantel::hierarchy_resolution
