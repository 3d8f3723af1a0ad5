#include "call_graph/call_classification.h"

#include "python_frontend/tree_access.h"
#include "python_frontend/tree_walk.h"
#include "python_frontend/unparse.h"

namespace vantel::call_graph {

using python::NodeKind;

json::Value to_json(const CallRecord& r) {
    return json::Object{{"type", r.type},
                        {"name", r.name},
                        {"target", r.target ? json::Value(*r.target) : json::Value(nullptr)},
                        {"line", r.line}};
}

std::optional<CallRecord> classify_call(const python::Tree& tree, const python::Node* call) {
    const python::Node* callee = python::node_field(call, "func");
    const int line = static_cast<int>(call->lineno);
    if (!callee) return std::nullopt;
    if (callee->kind == NodeKind::Name)
        return CallRecord{"function_call", std::string(python::ident(tree, callee, "id")), std::nullopt, line};
    if (callee->kind != NodeKind::Attribute) return std::nullopt;
    const std::string name(python::ident(tree, callee, "attr"));
    const python::Node* object = python::node_field(callee, "value");
    if (object->kind == NodeKind::Call && python::is_name(tree, python::node_field(object, "func"), "super"))
        return CallRecord{"super_call", name, std::string("super"), line};
    if (object->kind == NodeKind::Name) {
        const std::string target(python::ident(tree, object, "id"));
        return CallRecord{target == "self" ? "self_call" : "class_call", name, target, line};
    }
    if (object->kind == NodeKind::Attribute) return CallRecord{"class_call", name, python::unparse_expression(tree, object), line};
    return std::nullopt;
}

std::vector<const python::Node*> calls_in_function(const python::Node* function) {
    std::vector<const python::Node*> calls;
    for (const python::Node* node : python::walk(const_cast<python::Node*>(function)))
        if (node->kind == NodeKind::Call) calls.push_back(node);
    return calls;
}

}  // namespace vantel::call_graph
