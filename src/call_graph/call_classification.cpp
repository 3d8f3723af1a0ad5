/*
 * Collects the Call nodes under a function and sorts each by the syntax of its callee alone, with
 * no lookup of what a name refers to. calls_in_function finds the nodes, classify_call_site
 * describes one with views, and classify_call turns that into a record owning its texts.
 */
#include "call_graph/call_classification.h"

#include "python_frontend/tree_access.h"
#include "python_frontend/tree_walk.h"
#include "python_frontend/unparse.h"

namespace vantel::call_graph {

using python::NodeKind;
namespace ast = python::ast;

std::optional<CallSite> classify_call_site(const python::Tree& tree, const python::Node* call, std::string& scratch) {
    const python::Node* callee = ast::Call(call).func();
    const int line = static_cast<int>(call->lineno);
    if (!callee) return std::nullopt;
    if (callee->kind == NodeKind::Name) return CallSite{"function_call", ast::Name(callee).id(tree), std::nullopt, line};
    if (callee->kind != NodeKind::Attribute) return std::nullopt;
    const ast::Attribute attribute(callee);
    const std::string_view name = attribute.attr(tree);
    const python::Node* object = attribute.value();
    // Arguments of super do not matter: super().run() and super(C, self).run() both land here.
    if (object->kind == NodeKind::Call) {
        const python::Node* inner = ast::Call(object).func();
        if (inner && inner->kind == NodeKind::Name && ast::Name(inner).id(tree) == "super")
            return CallSite{"super_call", name, std::string_view("super"), line};
    }
    if (object->kind == NodeKind::Name) {
        const std::string_view target = ast::Name(object).id(tree);
        // Any name but self counts as a class, modules and variables included: os.getcwd() becomes
        // a class_call with target "os".
        return CallSite{target == "self" ? "self_call" : "class_call", name, target, line};
    }
    if (object->kind == NodeKind::Attribute) {
        // self.items.append(x) gives the target "self.items", so it is a class_call and not a
        // self_call.
        scratch = python::unparse_expression(tree, object);
        return CallSite{"class_call", name, std::string_view(scratch), line};
    }
    // Calls on other expressions, such as get().run() or items[0].run(), are left out.
    return std::nullopt;
}

std::optional<CallRecord> classify_call(const python::Tree& tree, const python::Node* call) {
    std::string scratch;
    const auto site = classify_call_site(tree, call, scratch);
    if (!site) return std::nullopt;
    // The texts are copied because a target may point into scratch, which ends with this function.
    return CallRecord{std::string(site->type), std::string(site->name),
                      site->target ? std::optional<std::string>(std::string(*site->target)) : std::nullopt, site->line};
}

void calls_in_function(const python::Node* function, std::vector<const python::Node*>& calls,
                       std::vector<const python::Node*>& queue) {
    calls.clear();
    queue.clear();
    queue.push_back(function);
    // Indexed, because the pushes below may reallocate the queue and would invalidate iterators.
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const python::Node* node = queue[i];
        if (node->kind == NodeKind::Call) calls.push_back(node);
        python::for_each_child(node, [&](const python::Node* child) { queue.push_back(child); });
    }
}

std::vector<const python::Node*> calls_in_function(const python::Node* function) {
    std::vector<const python::Node*> calls, queue;
    calls_in_function(function, calls, queue);
    return calls;
}

}  // namespace vantel::call_graph
