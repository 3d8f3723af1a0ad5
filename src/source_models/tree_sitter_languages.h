// The grammar table: which compiled-in tree-sitter grammar and which
// extractor serve each language identifier.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "source_models/tree_sitter_extractor.h"

namespace vantel::source_models {

struct GrammarEntry {
    std::string_view language;  // identifier of the language registry
    const TSLanguage* (*load)();
    // The walk extractor's grammar, or null for Go's own extractor.
    const WalkGrammar* walk;
};

// The nine languages with an extractor (EXTRACTORS); Python has none.
const std::vector<GrammarEntry>& grammar_entries();
const GrammarEntry* find_grammar_entry(std::string_view language);

// Every node type name the language's extractor reads.
std::vector<std::string_view> extractor_node_types(const GrammarEntry& entry);

std::unique_ptr<ClassExtractor> make_extractor(const GrammarEntry& entry, const TSLanguage* language);

}  // namespace vantel::source_models
