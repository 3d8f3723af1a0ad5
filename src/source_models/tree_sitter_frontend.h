// The tree-sitter front end: classes, base names and methods of Java,
// TypeScript (.ts and .tsx), JavaScript, C++, Go, Kotlin, C#, Ruby and Scala
// files. Built without tree-sitter (VANTEL_WITH_TREE_SITTER=OFF), the same
// functions exist, tree_sitter_available() is false and nothing is found.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "source_models/cursor_context.h"
#include "source_models/tree_sitter_records.h"

namespace vantel::source_models {

// True when the grammars are built in and load. Callers treat the nine
// languages as unsupported otherwise.
bool tree_sitter_available();

// The class records of the file in the order its extractor lists them; empty
// for a file whose language has no extractor (Python, unknown extensions).
// Throws Failure when the file cannot be read (FileNotFound, OsError) or a
// name in it is not valid UTF-8 (UndecodableText).
std::vector<TreeSitterClass> extract_classes_from_file(const std::string& file_path);

// The innermost class around the 1-based line and the method under it;
// absent outside every class or for a file without extractor. The column
// has no effect. Throws as extract_classes_from_file does.
std::optional<CursorContext> find_cursor_context(const std::string& file_path, int cursor_line, int cursor_col);

// Forgets the class records and the tree kept for one path, or for every
// path whose normalised text starts with the prefix: they are kept by
// modification time, so this frees memory and changes no answer.
void forget_tree_sitter_file(const std::string& file_path);
void forget_tree_sitter_files_under(const std::string& normalised_prefix);

}  // namespace vantel::source_models
