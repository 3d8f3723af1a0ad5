/*
 * Builds the table that makes a node type test a single array read, and copies names out of the
 * source only once they pass as UTF-8.
 */
#include "source_models/tree_sitter_node.h"

#include <cstring>

#include <simdjson.h>

#include "platform/failure.h"

namespace vantel::source_models {

NodeTypes::NodeTypes(const TSLanguage* language, std::span<const std::string_view> names) {
    const std::uint32_t count = ts_language_symbol_count(language);
    by_symbol_.assign(count, NO_TYPE);
    // Goes through the symbols rather than looking up each name, because several symbols can share
    // one: Ruby's class keyword and class node must both get the id.
    for (std::uint32_t symbol = 0; symbol < count; ++symbol) {
        const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(symbol));
        if (!name) continue;
        const std::string_view symbol_name(name, std::strlen(name));
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == symbol_name) {
                by_symbol_[symbol] = static_cast<Id>(i);
                break;
            }
    }
}

std::string node_text(TSNode node, std::string_view source) {
    const std::string_view bytes = node_bytes(node, source);
    // An empty range passes and gives an empty string.
    if (!simdjson::validate_utf8(bytes.data(), bytes.size()))
        throw Failure(FailureKind::UndecodableText,
                      "'utf-8' codec can't decode the name at byte offset " +
                          std::to_string(ts_node_start_byte(node)) + ": invalid UTF-8");
    return std::string(bytes);
}

TSNode first_child_of_type(TSNode node, const NodeTypes& types, NodeTypes::Id type) {
    const std::uint32_t count = ts_node_child_count(node);
    for (std::uint32_t i = 0; i < count; ++i) {
        const TSNode child = ts_node_child(node, i);
        if (types.of(child) == type) return child;
    }
    // A zeroed node has a null id, which is what ts_node_is_null tests.
    return TSNode{};
}

}  // namespace vantel::source_models
