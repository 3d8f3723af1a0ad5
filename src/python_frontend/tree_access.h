// Small questions asked of syntax-tree nodes, the typed node views, and the
// statement-level breadth-first walk that orders class definitions.
#pragma once

#include <deque>
#include <string_view>

#include "python_frontend/generated/syntax_nodes.h"
#include "python_frontend/syntax_tree.h"
#include "python_frontend/tree_walk.h"

namespace vantel::python {

inline bool is_function_def(const Node* node) {
    return node && (node->kind == NodeKind::FunctionDef || node->kind == NodeKind::AsyncFunctionDef);
}

inline bool is_name(const Tree& tree, const Node* node, std::string_view id) {
    return node && node->kind == NodeKind::Name && ast::Name(node).id(tree) == id;
}

// Statements, except handlers and match cases breadth-first from `root`, in
// the order ast.walk meets them (expressions hold no statements, so leaving
// them out keeps the order).
template <typename Fn>
void walk_statements(const Node* root, Fn&& visit) {
    std::deque<const Node*> queue{root};
    while (!queue.empty()) {
        const Node* node = queue.front();
        queue.pop_front();
        visit(node);
        for_each_child(node, [&](const Node* child) {
            if (is_statement(child->kind) || child->kind == NodeKind::ExceptHandler || child->kind == NodeKind::match_case)
                queue.push_back(child);
        });
    }
}

}  // namespace vantel::python
