/*
 * Builds the tree of calls that starts at one method or module-level function. The definition is
 * found in the parsed file, extract_calls lists its calls, and each call is resolved by the rule
 * for its type: along the MRO chain, through the workspace index, or by searching files for a
 * function. Methods expand through self calls and functions through function calls, by recursion
 * with max_depth one lower; the other calls stay leaves. A call that cannot be resolved still
 * gives a node, without a location.
 */
#include "call_graph/call_chain.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_set>

#include "hierarchy_resolution/file_catalogue.h"
#include "platform/directory_walk.h"
#include "platform/path_text.h"
#include "source_models/language_registry.h"
#include "python_frontend/tree_access.h"

namespace vantel::call_graph {

namespace hr = hierarchy_resolution;

namespace {

// The directories the search for a function's definition does not enter.
const std::unordered_set<std::string_view> CALL_GRAPH_SKIP_DIRS = {".git", ".tox", ".eggs", ".venv",
                                                                   "venv", "__pycache__", "node_modules"};

// A file without facts and a file without the function give the same empty answer, so a search
// simply moves on to its next file.
std::optional<CallResolution> function_in_file(std::string_view name, const std::string& file) {
    const auto facts = hr::python_file_facts(file);
    if (!facts) return std::nullopt;
    if (const auto line = facts->module_function_line(name)) return CallResolution{std::nullopt, file, *line};
    return std::nullopt;
}

// The values are positional and follow the field order of CallChainNode; the resolved fields and
// children stay empty until fill and the recursion set them.
CallChainNode node_of(const CallRecord& call) { return CallChainNode{call.type, call.name, call.target, call.line, {}, {}, {}, {}}; }

// An unresolved call leaves the node untouched, so absent fields mean "not found".
void fill(CallChainNode& node, const std::optional<CallResolution>& found, bool with_class) {
    if (!found) return;
    if (with_class) node.resolved_class = found->resolved_class;
    node.resolved_file = found->file;
    node.resolved_line = found->line;
}

}  // namespace

std::vector<CallRecord> extract_calls(const python::Tree& tree, const python::Node* function) {
    std::vector<CallRecord> calls;
    // The target is not part of the key: a.run() and b.run() on one line are both ("class_call",
    // "run", line), and only the first is kept.
    std::set<std::tuple<std::string, std::string, int>> taken;
    for (const python::Node* call : calls_in_function(function)) {
        auto record = classify_call(tree, call);
        if (!record || !taken.emplace(record->type, record->name, record->line).second) continue;
        calls.push_back(std::move(*record));
    }
    // Stability keeps the breadth-first order within a line: for f(g()) the outer call f stays
    // ahead of g.
    std::stable_sort(calls.begin(), calls.end(), [](const CallRecord& a, const CallRecord& b) { return a.line < b.line; });
    return calls;
}

const python::Node* find_class_and_method(const python::Tree& tree, std::string_view class_name,
                                          std::string_view method_name) {
    // A class of the right name without the method does not end the search; a later class of the
    // same name may still supply it.
    for (const python::Node* cls : hr::class_definitions(tree))
        if (python::ast::ClassDef(cls).name(tree) == class_name)
            if (const python::Node* method = hr::find_method_in_class(tree, cls, method_name)) return method;
    return nullptr;
}

const python::Node* find_function_node(const python::Tree& tree, std::string_view function_name) {
    // Only direct statements of the module are looked at, so a function defined under an if or try
    // is not found.
    for (const python::Node* statement : python::ast::Module(tree.root).body())
        if (python::is_function_def(statement) && python::ast::FunctionDef(statement).name(tree) == function_name)
            return statement;
    return nullptr;
}

std::optional<CallResolution> resolve_self_call(std::string_view name, const std::vector<std::string>& mro_chain,
                                                std::size_t from, const hr::HierarchyMap& hierarchy) {
    // Classes missing from the hierarchy map are passed over, not treated as the end of the chain.
    // With the chain C, B, A and from 0, a method that only B and A define resolves to B.
    for (std::size_t i = from; i < mro_chain.size(); ++i) {
        const hr::ClassInfo* entry = hierarchy.find(mro_chain[i]);
        if (!entry || !entry->defines(name)) continue;
        const int* line = entry->method_lines.find(name);
        // Without a recorded line for the method, the line of its class stands in.
        return CallResolution{mro_chain[i], entry->file, line ? *line : entry->line};
    }
    return std::nullopt;
}

std::optional<CallResolution> resolve_class_call(const std::string& target, std::string_view name,
                                                 const hr::WorkspaceIndex& index) {
    // The target is the text before the dot, whatever it names: for shape.draw() a class called
    // "shape" is looked up.
    const auto location = hr::search_workspace_for_class(index, target);
    if (!location) return std::nullopt;
    const auto record = hr::parse_class_info(location->file, target);
    if (!record || !record->defines(name)) return std::nullopt;
    const int* line = record->method_lines.find(name);
    return CallResolution{target, location->file, line ? *line : record->line};
}

std::optional<CallResolution> resolve_function_call(std::string_view name, const std::string& calling_file,
                                                    const std::string& workspace_root) {
    if (auto found = function_in_file(name, calling_file)) return found;
    // A bare file name has an empty directory part. Only the listing replaces it with "."; the
    // joined paths keep the calling file's own spelling, which the comparison with calling_file
    // relies on.
    const std::string directory(directory_part(calling_file));
    std::vector<std::string> names;
    if (list_directory(directory.empty() ? std::string(".") : directory, names)) {
        for (const auto& entry : names) {
            if (!source_models::ends_with_py(entry)) continue;
            const std::string path = join_path(directory, entry);
            if (path == calling_file) continue;
            if (auto found = function_in_file(name, path)) return found;
        }
    }
    std::optional<CallResolution> found;
    walk_directory_tree(workspace_root, [&](const std::string& dir, DirectoryListing& listing) {
        // The callback has no way to stop the walk, so after a hit it empties the subdirectories
        // of whatever directory it is still given.
        if (found) {
            listing.subdirs.clear();
            return;
        }
        // The assignment inside the condition is intended: each miss leaves found empty, and the
        // first hit ends the loop.
        for (const auto& entry : listing.files)
            if (source_models::ends_with_py(entry) && (found = function_in_file(name, join_path(dir, entry)))) break;
        // Erasing from the listing keeps the walk from descending: into the skipped directories
        // normally, into none of them once found is set.
        std::erase_if(listing.subdirs, [&](const std::string& d) { return found || CALL_GRAPH_SKIP_DIRS.count(d); });
    });
    return found;
}

std::vector<CallChainNode> build_call_chain(const std::string& file_path, const std::string& class_name,
                                            const std::string& method_name, const std::vector<std::string>& mro_chain,
                                            const hr::HierarchyMap& hierarchy, const hr::WorkspaceIndex& index,
                                            const std::string& workspace_root, int max_depth) {
    std::vector<CallChainNode> nodes;
    const auto tree = hr::cached_parse(file_path);
    if (!tree) return nodes;
    const python::Node* method = find_class_and_method(*tree, class_name, method_name);
    if (!method) return nodes;
    // Seeded with the method itself, so direct recursion is resolved but not expanded. The set
    // belongs to this level alone; cycles through several methods end by max_depth.
    std::unordered_set<std::string> visited{class_name + "." + method_name};
    const auto position = std::find(mro_chain.begin(), mro_chain.end(), class_name);
    for (const auto& call : extract_calls(*tree, method)) {
        CallChainNode node = node_of(call);
        if (call.type == "self_call") {
            // The search starts at the head of the chain, not at class_name, because self may be a
            // derived object: with the chain C, B, a self.step() inside B.run resolves to C.step
            // if C defines it.
            const auto found = resolve_self_call(call.name, mro_chain, 0, hierarchy);
            fill(node, found, true);
            // The insert comes last, so a callee is marked only when it is really expanded; a
            // second call to it on another line gets a location but no children. A max_depth of 3
            // gives three levels of nodes, since a level entered with 1 does not recurse.
            if (found && max_depth > 1 && visited.insert(*found->resolved_class + "." + call.name).second)
                node.children = build_call_chain(found->file, *found->resolved_class, call.name, mro_chain, hierarchy,
                                                 index, workspace_root, max_depth - 1);
        } else if (call.type == "super_call") {
            // Super looks only behind the current class: for B in the chain C, B, A the search
            // starts at index 2, at A. A class that is not in the chain leaves the call
            // unresolved.
            if (position != mro_chain.end())
                fill(node,
                     resolve_self_call(call.name, mro_chain, static_cast<std::size_t>(position - mro_chain.begin()) + 1,
                                       hierarchy),
                     true);
        } else if (call.type == "class_call") {
            if (call.target) fill(node, resolve_class_call(*call.target, call.name, index), true);
        } else if (call.type == "function_call") {
            // Resolved but not expanded, and without a class, as the result is a module-level
            // function.
            fill(node, resolve_function_call(call.name, file_path, workspace_root), false);
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

std::vector<CallChainNode> build_function_call_chain(const std::string& file_path, const std::string& function_name,
                                                     const hr::WorkspaceIndex& index, const std::string& workspace_root,
                                                     int max_depth) {
    std::vector<CallChainNode> nodes;
    const auto tree = hr::cached_parse(file_path);
    if (!tree) return nodes;
    const python::Node* function = find_function_node(*tree, function_name);
    if (!function) return nodes;
    // The file is part of the key because functions in different files may share a name.
    std::unordered_set<std::string> visited{file_path + "::" + function_name};
    for (const auto& call : extract_calls(*tree, function)) {
        CallChainNode node = node_of(call);
        // Self and super calls have no branch here: a module-level function brings no MRO chain,
        // so their nodes keep only what the call site says.
        if (call.type == "class_call") {
            if (call.target) fill(node, resolve_class_call(*call.target, call.name, index), true);
        } else if (call.type == "function_call") {
            const auto found = resolve_function_call(call.name, file_path, workspace_root);
            fill(node, found, false);
            // The callee's own file becomes the calling file one level down, so its calls are
            // looked for there first.
            if (found && max_depth > 1 && visited.insert(found->file + "::" + call.name).second)
                node.children = build_function_call_chain(found->file, call.name, index, workspace_root, max_depth - 1);
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

}  // namespace vantel::call_graph
