// The front end of a build without tree-sitter: it never finds anything, and
// says so, so that callers fall back to treating the languages as unsupported.
#include "source_models/tree_sitter_frontend.h"

namespace vantel::source_models {

bool tree_sitter_available() { return false; }

std::vector<TreeSitterClass> extract_classes_from_file(const std::string&) { return {}; }

std::optional<CursorContext> find_cursor_context(const std::string&, int, int) { return std::nullopt; }

void forget_tree_sitter_file(const std::string&) {}
void forget_tree_sitter_files_under(const std::string&) {}

}  // namespace vantel::source_models
