// What a method or a module-level function calls, each call resolved to its
// definition where it can be, and some callees expanded into chains of their
// own down to a depth bound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call_graph/call_classification.h"
#include "hierarchy_resolution/class_info.h"
#include "hierarchy_resolution/workspace_index.h"
#include "python_frontend/syntax_tree.h"

namespace vantel::call_graph {

inline constexpr int CALL_CHAIN_DEFAULT_DEPTH = 3;
// A chain can grow exponentially with its depth; deeper requests are cut here.
inline constexpr int CALL_CHAIN_MAX_DEPTH = 10;

// Fields in wire order.
struct CallChainNode {
    std::string type;
    std::string name;
    std::optional<std::string> target;
    int line = 0;
    std::optional<std::string> resolved_class;  // absent when unresolved and for function calls
    std::optional<std::string> resolved_file;
    std::optional<std::int64_t> resolved_line;
    std::vector<CallChainNode> children;
};

// Where a callee is defined.
struct CallResolution {
    std::optional<std::string> resolved_class;
    std::string file;
    std::int64_t line = 0;
};

// The classified calls of a function definition, each (kind, name, line)
// once, by line and then walk order.
std::vector<CallRecord> extract_calls(const python::Tree& tree, const python::Node* function);

// The method, in the first class of that name (breadth-first over the file)
// whose own body defines it.
const python::Node* find_class_and_method(const python::Tree& tree, std::string_view class_name,
                                          std::string_view method_name);
// The first module-level function of that name.
const python::Node* find_function_node(const python::Tree& tree, std::string_view function_name);

// Along the MRO chain from `from` on: the first class whose entry defines the name.
std::optional<CallResolution> resolve_self_call(std::string_view name, const std::vector<std::string>& mro_chain,
                                                std::size_t from, const hierarchy_resolution::HierarchyMap& hierarchy);
// A method of the workspace class named by the target, defined by that class itself.
std::optional<CallResolution> resolve_class_call(const std::string& target, std::string_view name,
                                                 const hierarchy_resolution::WorkspaceIndex& index);
// A module-level function: in the calling file, its directory's other
// files, then anywhere in the workspace; imports are not consulted.
std::optional<CallResolution> resolve_function_call(std::string_view name, const std::string& calling_file,
                                                    const std::string& workspace_root);

// The calls of a method of the class under the cursor, whose chain and
// hierarchy map these are; empty when the method is not found.
std::vector<CallChainNode> build_call_chain(const std::string& file_path, const std::string& class_name,
                                            const std::string& method_name, const std::vector<std::string>& mro_chain,
                                            const hierarchy_resolution::HierarchyMap& hierarchy,
                                            const hierarchy_resolution::WorkspaceIndex& index,
                                            const std::string& workspace_root, int max_depth = CALL_CHAIN_DEFAULT_DEPTH);
// The calls of a module-level function; empty when it is not found.
std::vector<CallChainNode> build_function_call_chain(const std::string& file_path, const std::string& function_name,
                                                     const hierarchy_resolution::WorkspaceIndex& index,
                                                     const std::string& workspace_root,
                                                     int max_depth = CALL_CHAIN_DEFAULT_DEPTH);

}  // namespace vantel::call_graph
