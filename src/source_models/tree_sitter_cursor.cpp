/*
 * Answers cursor queries from finished class records by comparing line numbers alone: first the
 * narrowest enclosing record, then a method of it, then a context that joins both.
 */
#include "source_models/tree_sitter_cursor.h"

namespace vantel::source_models {

const TreeSitterClass* find_containing_class(const std::vector<TreeSitterClass>& classes, int cursor_line) {
    const TreeSitterClass* best = nullptr;
    for (const auto& record : classes) {
        if (record.class_line > cursor_line || cursor_line > record.class_end_line) continue;
        if (!best || record.class_end_line - record.class_line < best->class_end_line - best->class_line)
            best = &record;
    }
    return best;
}

std::optional<std::string> find_cursor_method(const TreeSitterClass& record, int cursor_line) {
    for (const auto& [name, range] : record.method_ranges)
        if (range.first <= cursor_line && cursor_line <= range.last) return name;
    return std::nullopt;
}

CursorContext cursor_context_of(const TreeSitterClass& record, std::optional<std::string> cursor_method) {
    return CursorContext{record.class_name, record.class_line, record.base_names, record.methods,
                         std::move(cursor_method)};
}

}  // namespace vantel::source_models
