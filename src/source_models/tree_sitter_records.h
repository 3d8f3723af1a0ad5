// The class record that the tree-sitter front end gives for each class (for
// Go, each named type) of a Java, TypeScript, JavaScript, C++, Go, Kotlin,
// C#, Ruby or Scala file. Fields are declared in wire order.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vantel::source_models {

// 1-based first and last line of a node, both included.
struct LineRange {
    int first = 0;
    int last = 0;
    friend bool operator==(const LineRange&, const LineRange&) = default;
};

struct TreeSitterClass {
    std::string class_name;  // empty when the extractor found no name
    int class_line = 0;
    int class_end_line = 0;
    std::vector<std::string> base_names;
    // Once per definition, so overloads repeat a name.
    std::vector<std::string> methods;
    // One entry per distinct name, in order of first definition, holding the
    // values of the last definition.
    std::vector<std::pair<std::string, int>> method_lines;
    std::vector<std::pair<std::string, LineRange>> method_ranges;

    friend bool operator==(const TreeSitterClass&, const TreeSitterClass&) = default;
};

// The line of the method's (last) definition, 0 when the class has none.
inline int method_line_of(const TreeSitterClass& record, std::string_view method) {
    for (const auto& [name, line] : record.method_lines)
        if (name == method) return line;
    return 0;
}

}  // namespace vantel::source_models
