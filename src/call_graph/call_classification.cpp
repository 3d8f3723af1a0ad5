#include "call_graph/call_classification.h"

#include "python_frontend/tree_access.h"
#include "python_frontend/tree_walk.h"
#include "python_frontend/unparse.h"

namespace vantel::call_graph {

using python::NodeKind;

namespace {

// Where the fields read for every call are, looked up by name once: a lookup
// by name for each call cost more than the rest of its classification.
struct CallSlots {
    int call_func = python::field_slot(NodeKind::Call, "func");
    int name_id = python::field_slot(NodeKind::Name, "id");
    int attribute_value = python::field_slot(NodeKind::Attribute, "value");
    int attribute_attr = python::field_slot(NodeKind::Attribute, "attr");
};

const CallSlots& call_slots() {
    static const CallSlots slots;
    return slots;
}

}  // namespace

std::optional<CallSite> classify_call_site(const python::Tree& tree, const python::Node* call, std::string& scratch) {
    const CallSlots& at = call_slots();
    const python::Node* callee = call->slot(at.call_func).node;
    const int line = static_cast<int>(call->lineno);
    if (!callee) return std::nullopt;
    if (callee->kind == NodeKind::Name)
        return CallSite{"function_call", tree.text(callee->slot(at.name_id).text), std::nullopt, line};
    if (callee->kind != NodeKind::Attribute) return std::nullopt;
    const std::string_view name = tree.text(callee->slot(at.attribute_attr).text);
    const python::Node* object = callee->slot(at.attribute_value).node;
    if (object->kind == NodeKind::Call) {
        const python::Node* inner = object->slot(at.call_func).node;
        if (inner && inner->kind == NodeKind::Name && tree.text(inner->slot(at.name_id).text) == "super")
            return CallSite{"super_call", name, std::string_view("super"), line};
    }
    if (object->kind == NodeKind::Name) {
        const std::string_view target = tree.text(object->slot(at.name_id).text);
        return CallSite{target == "self" ? "self_call" : "class_call", name, target, line};
    }
    if (object->kind == NodeKind::Attribute) {
        scratch = python::unparse_expression(tree, object);
        return CallSite{"class_call", name, std::string_view(scratch), line};
    }
    return std::nullopt;
}

std::optional<CallRecord> classify_call(const python::Tree& tree, const python::Node* call) {
    std::string scratch;
    const auto site = classify_call_site(tree, call, scratch);
    if (!site) return std::nullopt;
    return CallRecord{std::string(site->type), std::string(site->name),
                      site->target ? std::optional<std::string>(std::string(*site->target)) : std::nullopt, site->line};
}

void calls_in_function(const python::Node* function, std::vector<const python::Node*>& calls,
                       std::vector<const python::Node*>& queue) {
    calls.clear();
    queue.clear();
    queue.push_back(function);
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
