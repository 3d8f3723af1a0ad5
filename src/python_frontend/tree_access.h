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

// The nodes of a list field, for range-for loops (empty when absent).
class NodeRange {
public:
    explicit NodeRange(const NodeList* list) : list_(list) {}
    class iterator {
    public:
        iterator(const NodeList* list, std::uint32_t i) : list_(list), i_(i) {}
        const Node* operator*() const { return list_->items()[i_].node; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const iterator& other) const { return i_ != other.i_; }

    private:
        const NodeList* list_;
        std::uint32_t i_;
    };
    iterator begin() const { return iterator(list_, 0); }
    iterator end() const { return iterator(list_, list_ ? list_->size : 0); }
    std::size_t size() const { return list_ ? list_->size : 0; }
    bool empty() const { return size() == 0; }
    const Node* back() const { return list_->items()[list_->size - 1].node; }
    const Node* front() const { return list_->items()[0].node; }

private:
    const NodeList* list_;
};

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
