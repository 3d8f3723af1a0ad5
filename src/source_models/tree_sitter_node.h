// Small helpers over tree-sitter nodes shared by the extractors: node types
// resolved to small integers once per grammar, line numbers, node text, and
// child iteration on a tree cursor (no recursion over the tree itself).
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "source_models/tree_sitter_records.h"

namespace vantel::source_models {

// The node type names one extractor reads, resolved against one grammar.
// A node's type id is the index of its type name in the list the table was
// built from, matched by name as ts_node_type would give it (named and
// anonymous symbols of the same name alike), or NO_TYPE.
class NodeTypes {
public:
    using Id = std::uint8_t;
    static constexpr Id NO_TYPE = 0xFF;

    NodeTypes(const TSLanguage* language, std::span<const std::string_view> names);

    Id of(TSNode node) const {
        const TSSymbol symbol = ts_node_symbol(node);
        return symbol < by_symbol_.size() ? by_symbol_[symbol] : NO_TYPE;
    }
    Id of_cursor(const TSTreeCursor& cursor) const { return of(ts_tree_cursor_current_node(&cursor)); }

private:
    std::vector<Id> by_symbol_;
};

inline int first_line(TSNode node) { return static_cast<int>(ts_node_start_point(node).row) + 1; }
inline int last_line(TSNode node) { return static_cast<int>(ts_node_end_point(node).row) + 1; }
inline LineRange lines_of(TSNode node) { return {first_line(node), last_line(node)}; }

// The node's bytes of the source, which must be valid UTF-8: otherwise throws
// Failure(UndecodableText), failing the extraction of the whole file.
std::string node_text(TSNode node, std::string_view source);
// The same bytes, unchecked; only for bytes that node_text accepted already.
inline std::string_view node_bytes(TSNode node, std::string_view source) {
    const std::uint32_t start = ts_node_start_byte(node);
    const std::uint32_t end = ts_node_end_byte(node);
    if (start >= source.size() || end <= start) return {};
    return source.substr(start, std::min<std::size_t>(end, source.size()) - start);
}

// The first direct child of the given type, or a null node.
TSNode first_child_of_type(TSNode node, const NodeTypes& types, NodeTypes::Id type);

// Calls visit() with the cursor on each child of its current node in source
// order, then puts the cursor back on that node. visit() may move the cursor
// as long as it returns it to the child it was given.
template <typename Visit>
void for_each_child(TSTreeCursor& cursor, Visit&& visit) {
    if (!ts_tree_cursor_goto_first_child(&cursor)) return;
    do {
        visit();
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
    ts_tree_cursor_goto_parent(&cursor);
}

// An owned tree cursor.
class TreeCursor {
public:
    explicit TreeCursor(TSNode node) : cursor_(ts_tree_cursor_new(node)) {}
    ~TreeCursor() { ts_tree_cursor_delete(&cursor_); }
    TreeCursor(const TreeCursor&) = delete;
    TreeCursor& operator=(const TreeCursor&) = delete;
    TSTreeCursor& get() { return cursor_; }

private:
    TSTreeCursor cursor_;
};

}  // namespace vantel::source_models
