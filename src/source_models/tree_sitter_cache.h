// Process-wide state of the tree-sitter front end: the grammars, one parser
// per language, and the parse tree of every file parsed so far. Nothing is
// ever dropped; a file's entry is replaced when its modification time
// changes. One thread uses it, without locks.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <tree_sitter/api.h>

#include "source_models/tree_sitter_extractor.h"

namespace vantel::source_models {

struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
struct ParserDeleter {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};

struct LoadedLanguage {
    const TSLanguage* language = nullptr;
    std::unique_ptr<ClassExtractor> extractor;
};

struct CachedTree {
    double mtime = 0;  // seconds, compared for exact equality
    std::unique_ptr<TSTree, TreeDeleter> tree;
    std::string bytes;  // the tree's nodes point into these bytes by offset
};

struct TreeSitterState {
    // LANGUAGES: all nine grammars with their extractors, loaded together.
    std::unordered_map<std::string_view, LoadedLanguage> languages;
    // PARSERS: created on a language's first parse.
    std::unordered_map<std::string_view, std::unique_ptr<TSParser, ParserDeleter>> parsers;
    // tree_cache: keyed by the path text exactly as callers pass it.
    std::unordered_map<std::string, CachedTree> tree_cache;
};

TreeSitterState& tree_sitter_state();

// Loads all grammars if none is loaded yet. Throws Failure when a grammar's
// ABI version is one the runtime cannot read; nothing is kept then, so the
// next call tries again.
void init_languages();
const LoadedLanguage& loaded_language(std::string_view language);
TSParser* get_parser(std::string_view language);

struct ParsedFile {
    TSNode root;
    std::string_view source;  // valid until the file's entry is replaced
};

// The cached tree of the file when its modification time is unchanged,
// otherwise a fresh parse of its bytes, which then replaces the entry.
// Throws Failure when the file cannot be stat'ed or read.
ParsedFile parse_file(const std::string& path, std::string_view language);

}  // namespace vantel::source_models
