/*
 * Ties each language identifier to its linked-in grammar and to the extractor that reads its
 * trees. The walk pointer of an entry decides both which node type names are listed and which
 * extractor is made, so the two stay in step.
 */
#include "source_models/tree_sitter_languages.h"

#include "source_models/go_extractor.h"

extern "C" {
// These need C linkage, since the grammars' generated parsers export them under unmangled names.
const TSLanguage* tree_sitter_java();
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_javascript();
const TSLanguage* tree_sitter_cpp();
const TSLanguage* tree_sitter_go();
const TSLanguage* tree_sitter_kotlin();
const TSLanguage* tree_sitter_c_sharp();
const TSLanguage* tree_sitter_ruby();
const TSLanguage* tree_sitter_scala();
}

namespace vantel::source_models {

// The walk pointers lead into the static table behind find_walk_grammar, which is built during the
// first call here at the latest.
const std::vector<GrammarEntry>& grammar_entries() {
    // .ts and .tsx both map to "typescript" and so both use the TypeScript
    // grammar; the TSX grammar is not linked in.
    static const std::vector<GrammarEntry> entries = {
        {"java", tree_sitter_java, find_walk_grammar("java")},
        {"typescript", tree_sitter_typescript, find_walk_grammar("typescript")},
        {"javascript", tree_sitter_javascript, find_walk_grammar("javascript")},
        {"cpp", tree_sitter_cpp, find_walk_grammar("cpp")},
        {"go", tree_sitter_go, nullptr},
        {"kotlin", tree_sitter_kotlin, find_walk_grammar("kotlin")},
        {"csharp", tree_sitter_c_sharp, find_walk_grammar("csharp")},
        {"ruby", tree_sitter_ruby, find_walk_grammar("ruby")},
        {"scala", tree_sitter_scala, find_walk_grammar("scala")},
    };
    return entries;
}

const GrammarEntry* find_grammar_entry(std::string_view language) {
    for (const auto& entry : grammar_entries())
        if (entry.language == language) return &entry;
    return nullptr;
}

std::vector<std::string_view> extractor_node_types(const GrammarEntry& entry) {
    // Null means Go, so an entry whose name find_walk_grammar does not know would be given Go's
    // node types and extractor.
    return entry.walk ? node_type_names(*entry.walk) : go_node_type_names();
}

std::unique_ptr<ClassExtractor> make_extractor(const GrammarEntry& entry, const TSLanguage* language) {
    return entry.walk ? make_walk_extractor(*entry.walk, language) : make_go_extractor(language);
}

}  // namespace vantel::source_models
