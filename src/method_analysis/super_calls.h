// Where each super() call of one method lands: the next class after the
// analysed class in its MRO that defines the called method.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hierarchy_resolution/class_info.h"
#include "python_frontend/syntax_tree.h"

namespace vantel::method_analysis {

// Fields in record order.
struct SuperCall {
    int line = 0;
    std::string method_called;
    std::string resolves_to_class;
    std::string resolves_to_file;  // "" for a class without a file
    int resolves_to_line = 0;
};

// Every super call of the method that reaches a class of the chain; empty
// when the file, the class or the method cannot be found.
std::vector<SuperCall> find_super_calls(const std::string& file_path, const std::string& class_name,
                                        const std::string& method_name, const std::vector<std::string>& mro_chain,
                                        const hierarchy_resolution::HierarchyMap& hierarchy);

// (line, called name) of every `super(...).name(...)` call in the definition,
// breadth-first over all of it.
std::vector<std::pair<int, std::string>> find_super_calls_in_method(const python::Tree& tree,
                                                                     const python::Node* method_definition);

}  // namespace vantel::method_analysis
