/*
 * Resolves the super() calls of one method to the classes they reach. find_super_calls parses the
 * file, finds the class and the method in it, and collects the calls through
 * find_super_calls_in_method. It then looks each called name up among the classes that follow the
 * analysed one in the MRO. The tree gives the calls, while the hierarchy gives their targets.
 */
#include "method_analysis/super_calls.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "hierarchy_resolution/file_catalogue.h"
#include "python_frontend/tree_access.h"

namespace vantel::method_analysis {

namespace hr = hierarchy_resolution;
using python::NodeKind;
namespace ast = python::ast;

std::vector<std::pair<int, std::string>> find_super_calls_in_method(const python::Tree& tree,
                                                                     const python::Node* method_definition) {
    std::vector<std::pair<int, std::string>> calls;
    for (const python::Node* node : python::walk(const_cast<python::Node*>(method_definition))) {
        if (node->kind != NodeKind::Call) continue;
        const python::Node* callee = ast::Call(node).func();
        if (callee->kind != NodeKind::Attribute) continue;
        const ast::Attribute attribute(callee);
        const python::Node* object = attribute.value();
        // The object before the dot must itself be a call to the name super. So super().run() and
        // super(C, self).run() both match, while self.run() and a bare super() do not.
        if (object->kind != NodeKind::Call || !python::is_name(tree, ast::Call(object).func(), "super")) continue;
        calls.emplace_back(static_cast<int>(node->lineno), std::string(attribute.attr(tree)));
    }
    return calls;
}

std::vector<SuperCall> find_super_calls(const std::string& file_path, const std::string& class_name,
                                        const std::string& method_name, const std::vector<std::string>& mro_chain,
                                        const hr::HierarchyMap& hierarchy) {
    std::vector<SuperCall> out;
    const auto tree = hr::cached_parse(file_path);
    if (!tree) return out;
    const python::Node* cls = nullptr;
    // The first class with the name is taken when the file defines it more than once.
    for (const python::Node* candidate : hr::class_definitions(*tree))
        if (ast::ClassDef(candidate).name(*tree) == class_name) {
            cls = candidate;
            break;
        }
    if (!cls) return out;
    const python::Node* method = hr::find_method_in_class(*tree, cls, method_name);
    if (!method) return out;
    const auto calls = find_super_calls_in_method(*tree, method);
    const auto at = std::find(mro_chain.begin(), mro_chain.end(), class_name);
    if (calls.empty() || at == mro_chain.end()) return out;
    // The first definer of each name after the class, found in one pass over
    // the chain rather than one per call.
    std::unordered_map<std::string_view, std::pair<const std::string*, const hr::ClassInfo*>> definers;
    // Starting one past the class keeps its own definition out, and try_emplace keeps the nearest
    // definer. For C, B, A with run in C and A only, a call from C lands in A.
    for (auto it = at + 1; it != mro_chain.end(); ++it)
        if (const hr::ClassInfo* entry = hierarchy.find(*it))
            for (const auto& name : entry->methods) definers.try_emplace(name, &*it, entry);
    // Calls whose name no later class in the hierarchy defines are left out, such as those
    // answered by a builtin base. The rest keep the order of the tree walk, which need not be line
    // order.
    for (const auto& [line, called] : calls)
        if (const auto found = definers.find(called); found != definers.end())
            out.push_back({line, called, *found->second.first, found->second.second->file, found->second.second->line});
    return out;
}

}  // namespace vantel::method_analysis
