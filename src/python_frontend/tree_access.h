// Reading particular fields of syntax-tree nodes by name, and the
// statement-level breadth-first walk that orders class definitions.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "python_frontend/syntax_tree.h"
#include "python_frontend/tree_walk.h"

namespace vantel::python {

inline NodeRange nodes(const Node* node, std::string_view name) {
    const Slot* s = field(node, name);
    return NodeRange(s ? s->list : nullptr);
}

inline const Node* node_field(const Node* node, std::string_view name) {
    const Slot* s = field(node, name);
    return s ? s->node : nullptr;
}

// An identifier field's text, or nothing when the field is empty (None).
inline std::optional<std::string_view> opt_ident(const Tree& tree, const Node* node, std::string_view name) {
    const Slot* s = field(node, name);
    if (!s || s->text.is_none()) return std::nullopt;
    return tree.text(s->text);
}

inline std::string_view ident(const Tree& tree, const Node* node, std::string_view name) {
    return opt_ident(tree, node, name).value_or(std::string_view());
}

inline std::int64_t int_field(const Node* node, std::string_view name) {
    const Slot* s = field(node, name);
    return s ? s->integer : 0;
}

inline bool is_function_def(const Node* node) {
    return node && (node->kind == NodeKind::FunctionDef || node->kind == NodeKind::AsyncFunctionDef);
}

inline bool is_name(const Tree& tree, const Node* node, std::string_view id) {
    return node && node->kind == NodeKind::Name && ident(tree, node, "id") == id;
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
