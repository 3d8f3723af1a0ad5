// Walks over a syntax tree in the orders of Python's ast module.
#pragma once

#include <vector>

#include "python_frontend/syntax_tree.h"

namespace vantel::python {

// Direct child nodes in field order (ast.iter_child_nodes, without the
// operator and context singletons, which this tree does not store as nodes).
std::vector<Node*> child_nodes(const Node* node);

// Every node breadth-first from root, in the order of ast.walk.
std::vector<Node*> walk(Node* root);

// Calls fn(child) for each direct child node in field order.
template <typename Fn>
void for_each_child(const Node* node, Fn&& fn) {
    const KindInfo& info = kind_info(node->kind);
    // Field order: node and list fields interleave, so walk the fields, not the slot groups.
    for (std::size_t i = 0; i < info.fields.size(); ++i) {
        int s = info.slot_of[i];
        switch (info.fields[i].type) {
            case FieldType::Node:
            case FieldType::OptNode:
                if (node->slot(s).node) fn(node->slot(s).node);
                break;
            case FieldType::NodeList: {
                const NodeList* l = node->slot(s).list;
                for (std::size_t k = 0; k < list_size(l); ++k)
                    if (l->items()[k].node) fn(l->items()[k].node);
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace vantel::python
