/*
 * Serves the callers' questions about a file by way of the caches, once its path has given a
 * language with an extractor. Listing classes uses the cached records, while a cursor query takes
 * the parsed tree and extracts again, because an extractor's cursor_context may read the tree
 * itself.
 */
#include "source_models/tree_sitter_frontend.h"

#include "platform/failure.h"
#include "source_models/language_registry.h"
#include "source_models/tree_sitter_cache.h"
#include "source_models/tree_sitter_languages.h"

namespace vantel::source_models {

namespace {

// The language of a file that has an extractor.
std::optional<std::string_view> extractor_language(const std::string& file_path) {
    const auto language = detect_language(file_path);
    // A detected language is not enough: Python has no grammar entry.
    if (!language || !find_grammar_entry(*language)) return std::nullopt;
    return language;
}

}  // namespace

bool tree_sitter_available() {
    try {
        init_languages();
        return true;
    } catch (const Failure&) {
        return false;
    }
}

std::vector<TreeSitterClass> extract_classes_from_file(const std::string& file_path) {
    const auto language = extractor_language(file_path);
    if (!language) return {};
    return file_classes(file_path, *language);
}

std::optional<CursorContext> find_cursor_context(const std::string& file_path, int cursor_line, int) {
    const auto language = extractor_language(file_path);
    if (!language) return std::nullopt;
    const ParsedFile parsed = parse_file(file_path, *language);
    const ClassExtractor& extractor = *loaded_language(*language).extractor;
    // Root and source belong to the cache entry, so no other file may be parsed before
    // cursor_context has returned.
    const auto classes = extractor.extract(parsed.root, parsed.source);
    if (classes.empty()) return std::nullopt;
    return extractor.cursor_context(parsed.root, parsed.source, classes, cursor_line);
}

}  // namespace vantel::source_models
