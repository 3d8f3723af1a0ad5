// The class-info record: what the analysis knows of one class definition,
// and the hierarchy map that gathers the records of a class and its ancestors.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ordered_map.h"

namespace vantel::hierarchy_resolution {

// How a method's body is shaped: a real implementation or a placeholder.
enum class BodyShape : unsigned char { AbstractDecorated, RaisesNotImplemented, Ellipsis, Pass, DocstringOnly, Concrete };

std::string_view body_shape_word(BodyShape shape);
// Placeholder bodies: the method is declared, not implemented.
bool is_abstract_shape(BodyShape shape);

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
