// Sorting the calls inside Python functions by the shape of what is called.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python_frontend/syntax_tree.h"

namespace vantel::call_graph {

// Fields in record order.
struct CallRecord {
    std::string type;  // "super_call", "self_call", "class_call" or "function_call"
    std::string name;
    std::optional<std::string> target;
    int line = 0;
};

// The record of one call expression, or nothing when its shape is not classified.
std::optional<CallRecord> classify_call(const python::Tree& tree, const python::Node* call);

// The same record with its texts as views: into the tree, or for a target that
// is an attribute chain, into `scratch`, which holds it until the next call.
struct CallSite {
    std::string_view type;
    std::string_view name;
    std::optional<std::string_view> target;
    int line = 0;
};
std::optional<CallSite> classify_call_site(const python::Tree& tree, const python::Node* call, std::string& scratch);

// The calls inside a function definition (nested functions, lambdas,
// classes and decorators included), breadth-first in field order.
std::vector<const python::Node*> calls_in_function(const python::Node* function);
// The same into `calls`, with `queue` as the walk's scratch space: both keep
// their capacity for the next function.
void calls_in_function(const python::Node* function, std::vector<const python::Node*>& calls,
                       std::vector<const python::Node*>& queue);

}  // namespace vantel::call_graph
