// Process-wide state of the tree-sitter front end: the grammars, one parser
// per language, the class records of every file read so far, and the parse
// trees of the few files last asked about at a cursor. An entry is replaced
// when its file's modification time changes. One thread uses it, without locks.
#pragma once

#include <chrono>
#include <deque>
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

struct CachedClasses {
    double mtime = 0;
    std::vector<TreeSitterClass> classes;
};

// Trees are the bulk of what tree-sitter reads (tens of bytes per source
// byte), so only the files last asked about at a cursor keep theirs; every
// other reader needs the class records alone.
inline constexpr std::size_t TREE_CACHE_FILES = 8;
inline constexpr std::size_t OVER_BUDGET_FILES = 64;

struct TreeSitterState {
    // LANGUAGES: all nine grammars with their extractors, loaded together.
    std::unordered_map<std::string_view, LoadedLanguage> languages;
    // PARSERS: created on a language's first parse.
    std::unordered_map<std::string_view, std::unique_ptr<TSParser, ParserDeleter>> parsers;
    // Both keyed by the path text exactly as callers pass it.
    std::unordered_map<std::string, CachedClasses> class_cache;
    std::unordered_map<std::string, CachedTree> tree_cache;  // at most TREE_CACHE_FILES entries
    std::deque<std::string> tree_order;                      // tree_cache's keys, oldest first
    // Files whose last parse ran past its budget, with their modification
    // time and the failure's text: asked again unchanged, they fail at once
    // instead of spending the budget again.
    std::unordered_map<std::string, std::pair<double, std::string>> over_budget;  // at most OVER_BUDGET_FILES entries
    std::deque<std::string> over_budget_order;
    // When not 0, the memory budget of every parse instead of
    // tree_sitter_parse_budget's: lets tests reach it with a small file.
    std::size_t parse_memory_budget = 0;
    // The same for the time budget (5 s and 1 s per MB otherwise).
    std::chrono::milliseconds parse_time_budget{0};
};

TreeSitterState& tree_sitter_state();

// What the tree-sitter runtime holds (trees, parser stacks), counted at every
// allocation from the first grammar load on, and the most it held since the
// peak was last reset.
struct TreeSitterMemory {
    std::size_t held = 0, peak = 0;
};
TreeSitterMemory tree_sitter_memory();
void reset_tree_sitter_peak();

// The most a parse of `bytes` source bytes may hold before the file counts as
// one that does not parse. Trees of real code take 11 to 69 bytes per source
// byte; text of nothing but the shortest tokens takes over 200.
std::size_t tree_sitter_parse_budget(std::size_t bytes);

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
// otherwise a fresh parse of its bytes, which then replaces the entry (and
// the oldest entry goes when the cache is full). Throws Failure when the file
// cannot be stat'ed or read.
ParsedFile parse_file(const std::string& path, std::string_view language);

// The class records of the file, from the class cache when its modification
// time is unchanged, else from the cached tree or a parse that is not kept.
const std::vector<TreeSitterClass>& file_classes(const std::string& path, std::string_view language);

}  // namespace vantel::source_models
