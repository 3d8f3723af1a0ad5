/*
 * Gathers nodes into vectors through for_each_child, which skips null children, so callers get no
 * null entries.
 */
#include "python_frontend/tree_walk.h"

namespace vantel::python {

std::vector<Node*> child_nodes(const Node* node) {
    std::vector<Node*> out;
    for_each_child(node, [&](Node* c) { out.push_back(c); });
    return out;
}

std::vector<Node*> walk(Node* root) {
    std::vector<Node*> order;
    if (!root) return order;
    order.push_back(root);
    // The vector is also the queue; indexing stays valid when push_back reallocates, where
    // iterators would not.
    for (std::size_t i = 0; i < order.size(); ++i) for_each_child(order[i], [&](Node* c) { order.push_back(c); });
    return order;
}

}  // namespace vantel::python
