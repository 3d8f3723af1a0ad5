// Picking the class and method under a cursor line from a file's class
// records. Independent of the parser, so it is built with or without the
// tree-sitter front end.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "source_models/cursor_context.h"
#include "source_models/tree_sitter_records.h"

namespace vantel::source_models {

// The record whose lines contain the cursor with the smallest span; on equal
// spans the earlier record. Null when no record contains the line.
const TreeSitterClass* find_containing_class(const std::vector<TreeSitterClass>& classes, int cursor_line);

// The first name, in method_ranges order, whose range contains the line.
// A repeated name only has the range of its last definition.
std::optional<std::string> find_cursor_method(const TreeSitterClass& record, int cursor_line);

CursorContext cursor_context_of(const TreeSitterClass& record, std::optional<std::string> cursor_method);

}  // namespace vantel::source_models
