/*
 * Parses files with tree-sitter and keeps the trees and the class lists taken from them, both
 * keyed by path and valid while the file's modification time is unchanged. parse_file and
 * file_classes read that time, try their cache, and otherwise go through parse_bytes, which stops
 * a parse that takes too long or too much memory. The memory limit works because init_languages
 * routes the runtime's allocations through counting functions. Languages, parsers, caches and the
 * record of refused files all sit in the one object that tree_sitter_state returns.
 */
#include "source_models/tree_sitter_cache.h"

#include "platform/file_system.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <limits>

#include "platform/failure.h"
#include "platform/file_reading.h"
#include "platform/path_text.h"
#include "source_models/tree_sitter_frontend.h"
#include "source_models/tree_sitter_languages.h"

namespace vantel::source_models {

namespace {

// Both count usable block sizes, which may exceed what was asked for. The same measure is used
// when a block is given back, so the sums balance.
std::atomic<std::size_t> held_bytes{0}, peak_bytes{0};

// Needs a live block: call it after an allocation and before a free, since it asks the allocator
// for the size.
void note(void* p, bool allocated) {
    if (!p) return;
    const std::size_t size = malloc_usable_size(p);
    if (!allocated) {
        held_bytes.fetch_sub(size, std::memory_order_relaxed);
        return;
    }
    const std::size_t now = held_bytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t peak = peak_bytes.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once this value is stored or another thread
    // has recorded one at least as high.
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
void* counted_malloc(std::size_t n) {
    void* p = std::malloc(n);
    note(p, true);
    return p;
}
void* counted_calloc(std::size_t n, std::size_t size) {
    void* p = std::calloc(n, size);
    note(p, true);
    return p;
}
void* counted_realloc(void* old, std::size_t n) {
    // Taken before the call, because realloc may release the old block and its size can't be asked
    // for afterwards.
    const std::size_t before = old ? malloc_usable_size(old) : 0;
    void* p = std::realloc(old, n);
    if (!p) return p;  // the old block stays, as counted
    held_bytes.fetch_sub(before, std::memory_order_relaxed);
    note(p, true);
    return p;
}
void counted_free(void* p) {
    note(p, false);
    std::free(p);
}

}  // namespace

TreeSitterMemory tree_sitter_memory() {
    return {held_bytes.load(std::memory_order_relaxed), peak_bytes.load(std::memory_order_relaxed)};
}

// Starts again from what is held now, not from zero, because trees still alive are part of any
// later peak.
void reset_tree_sitter_peak() { peak_bytes.store(held_bytes.load(std::memory_order_relaxed), std::memory_order_relaxed); }

// Grants 256 MiB plus 64 bytes for each byte of source, up to 1 GiB. A file of 1 MiB gets 320 MiB,
// and from 12 MiB on the ceiling applies.
std::size_t tree_sitter_parse_budget(std::size_t bytes) {
    constexpr std::size_t kFloor = std::size_t{256} << 20, kCeiling = std::size_t{1} << 30;
    return std::min(kCeiling, kFloor + 64 * bytes);
}

TreeSitterState& tree_sitter_state() {
    static TreeSitterState state;
    return state;
}

void init_languages() {
    // Before the runtime allocates anything, so that every block it frees was counted.
    static const bool counting = (ts_set_allocator(counted_malloc, counted_calloc, counted_realloc, counted_free), true);
    (void)counting;
    auto& state = tree_sitter_state();
    // A filled table marks the work as done. It is assigned only after every grammar has loaded,
    // so a failure part way leaves it empty and the next call starts over.
    if (!state.languages.empty()) return;
    std::unordered_map<std::string_view, LoadedLanguage> loaded;
    for (const auto& entry : grammar_entries()) {
        const TSLanguage* language = entry.load();
        // A grammar that failed to load counts as version 0, which is below the supported range
        // and ends in the same failure.
        const std::uint32_t abi = language ? ts_language_abi_version(language) : 0;
        if (abi < TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION || abi > TREE_SITTER_LANGUAGE_VERSION)
            throw Failure(FailureKind::Internal, "the " + std::string(entry.language) + " grammar has ABI version " +
                                                     std::to_string(abi) + ", which this tree-sitter runtime cannot load");
        loaded.emplace(entry.language, LoadedLanguage{language, make_extractor(entry, language)});
    }
    state.languages = std::move(loaded);
}

const LoadedLanguage& loaded_language(std::string_view language) {
    init_languages();
    const auto& languages = tree_sitter_state().languages;
    const auto found = languages.find(language);
    if (found == languages.end())
        throw Failure(FailureKind::Internal, "no tree-sitter grammar for language " + std::string(language));
    return found->second;
}

// Creates one parser per language on first request and reuses it afterwards. The state owns it, so
// callers must not delete it.
TSParser* get_parser(std::string_view language) {
    const LoadedLanguage& loaded = loaded_language(language);
    auto& parsers = tree_sitter_state().parsers;
    auto found = parsers.find(language);
    if (found != parsers.end()) return found->second.get();
    std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
    if (!ts_parser_set_language(parser.get(), loaded.language))
        throw Failure(FailureKind::Internal, "tree-sitter refused the " + std::string(language) + " grammar");
    // Key by the registry's identifier, which outlives the map.
    const std::string_view key = find_grammar_entry(language)->language;
    return parsers.emplace(key, std::move(parser)).first->second.get();
}

namespace {

// Keeps tree and text together because tree-sitter nodes hold byte offsets, not text; reading a
// name from a node needs the very bytes that were parsed.
struct FreshParse {
    std::unique_ptr<TSTree, TreeDeleter> tree;
    std::string bytes;
};

struct Budget {
    std::chrono::steady_clock::time_point deadline;
    std::size_t most_held;  // what the runtime may hold, this parse included
    bool out_of_time = false, out_of_memory = false;
};

// Progress callback of the parser: returning true makes it give up. Both flags are refreshed on
// each call, so after a stop they tell parse_bytes which limit was hit.
bool past_budget(TSParseState* state) {
    auto& budget = *static_cast<Budget*>(state->payload);
    budget.out_of_memory = held_bytes.load(std::memory_order_relaxed) > budget.most_held;
    budget.out_of_time = std::chrono::steady_clock::now() > budget.deadline;
    return budget.out_of_memory || budget.out_of_time;
}

// Hands over everything from the requested offset in one piece; a length of zero tells the parser
// that the text has ended. The narrowing to 32 bits holds because parse_bytes turns larger files
// away first.
const char* read_text(void* payload, std::uint32_t byte, TSPoint, std::uint32_t* bytes_read) {
    const auto* text = static_cast<const std::string*>(payload);
    if (byte >= text->size()) {
        *bytes_read = 0;
        return "";
    }
    *bytes_read = static_cast<std::uint32_t>(text->size() - byte);
    return text->data() + byte;
}

FreshParse parse_bytes(const std::string& path, std::string_view language, double mtime) {
    auto& state = tree_sitter_state();
    if (const auto failed = state.over_budget.find(path); failed != state.over_budget.end()) {
        // An unchanged file that ran out of budget before fails at once with the same message,
        // without spending the budget again. A new modification time lets it be tried afresh.
        if (failed->second.first == mtime) throw Failure(FailureKind::Internal, failed->second.second);
    }
    TSParser* parser = get_parser(language);
    FreshParse out;
    out.bytes = read_file_bytes(path);
    if (out.bytes.size() > std::numeric_limits<std::uint32_t>::max())
        throw Failure(FailureKind::OsError, path + ": file too large for the tree-sitter parser");
    // Some grammars' parses grow without bound on some text (found by
    // fuzzing: a 530-byte Kotlin file ran past 20 s), and a large file of
    // short tokens makes a tree of gigabytes: a parse gets a time and a
    // memory budget, past which the file counts as one that does not parse.
    const std::chrono::microseconds time = state.parse_time_budget.count() > 0
                                               ? std::chrono::microseconds(state.parse_time_budget)
                                               : std::chrono::seconds(5) + std::chrono::microseconds(out.bytes.size());
    // Without a configured limit the time is 5 seconds plus a microsecond per byte, so 2,000,000
    // bytes get 7 seconds. The memory limit is added to what is already held, otherwise cached
    // trees would use up the allowance of a new parse.
    Budget budget{std::chrono::steady_clock::now() + time,
                  tree_sitter_memory().held + (state.parse_memory_budget ? state.parse_memory_budget
                                                                         : tree_sitter_parse_budget(out.bytes.size()))};
    const TSInput input{&out.bytes, read_text, TSInputEncodingUTF8, nullptr};
    out.tree.reset(ts_parser_parse_with_options(parser, nullptr, input, TSParseOptions{&budget, past_budget}));
    if (!out.tree) {
        ts_parser_reset(parser);  // else the next parse would resume this one, and its memory is given back
        std::string message =
            path + ": tree-sitter gave no tree within its " + (budget.out_of_memory ? "memory" : "time") + " budget";
        // Only a path not yet recorded joins the queue, so each appears there once and the entry
        // at the front is the oldest to drop. A repeated failure just replaces time and message.
        if (!state.over_budget.contains(path)) {
            if (state.over_budget.size() >= OVER_BUDGET_FILES) {
                state.over_budget.erase(state.over_budget_order.front());
                state.over_budget_order.pop_front();
            }
            state.over_budget_order.push_back(path);
        }
        state.over_budget[path] = {mtime, message};
        throw Failure(FailureKind::Internal, std::move(message));
    }
    return out;
}

double current_mtime(const std::string& path) {
    const auto stat_time = file_mtime(path);
    if (!stat_time) throw os_failure(errno, path);  // errno as stat left it
    return *stat_time;
}

}  // namespace

ParsedFile parse_file(const std::string& path, std::string_view language) {
    // Read before the contents. If the file is written in between, the new text is stored under
    // the old time and the next call parses again; the other order could keep old text under the
    // new time.
    const double mtime = current_mtime(path);
    auto& state = tree_sitter_state();
    auto& cache = state.tree_cache;
    if (const auto found = cache.find(path); found != cache.end() && found->second.mtime == mtime)
        return {ts_tree_root_node(found->second.tree.get()), found->second.bytes};

    FreshParse fresh = parse_bytes(path, language, mtime);
    // Eviction follows first insertion, not last use. A path already cached is replaced in place
    // and keeps its turn, which keeps tree_order and the keys of tree_cache in step. The returned
    // node points into the cached tree, so it is good only until that entry is replaced, evicted
    // or forgotten.
    if (!cache.contains(path)) {
        if (cache.size() >= TREE_CACHE_FILES) {
            cache.erase(state.tree_order.front());
            state.tree_order.pop_front();
        }
        state.tree_order.push_back(path);
    }
    CachedTree& entry = cache[path];
    entry.mtime = mtime;
    entry.tree = std::move(fresh.tree);
    entry.bytes = std::move(fresh.bytes);
    return {ts_tree_root_node(entry.tree.get()), entry.bytes};
}

// Borrows a current tree from tree_cache when there is one, but a tree parsed here is dropped
// after extraction and does not push out the trees parse_file keeps. The returned reference lasts
// until the path is extracted again or forgotten.
const std::vector<TreeSitterClass>& file_classes(const std::string& path, std::string_view language) {
    const double mtime = current_mtime(path);
    auto& state = tree_sitter_state();
    if (const auto found = state.class_cache.find(path); found != state.class_cache.end() && found->second.mtime == mtime)
        return found->second.classes;
    const ClassExtractor& extractor = *loaded_language(language).extractor;
    std::vector<TreeSitterClass> classes;
    if (const auto tree = state.tree_cache.find(path); tree != state.tree_cache.end() && tree->second.mtime == mtime) {
        classes = extractor.extract(ts_tree_root_node(tree->second.tree.get()), tree->second.bytes);
    } else {
        const FreshParse fresh = parse_bytes(path, language, mtime);
        classes = extractor.extract(ts_tree_root_node(fresh.tree.get()), fresh.bytes);
    }
    // The entry is created only after extraction has succeeded, so a failure leaves the class
    // cache as it was.
    CachedClasses& entry = state.class_cache[path];
    entry.mtime = mtime;
    entry.classes = std::move(classes);
    return entry.classes;
}

namespace {

// Trees and their queue must be pruned together, or a later eviction would spend its turn on a
// path that is no longer cached. Records of refused files stay, as they are tied to a modification
// time.
template <typename Drop>
void forget_tree_sitter_paths(Drop drop) {
    auto& state = tree_sitter_state();
    std::erase_if(state.class_cache, [&](const auto& entry) { return drop(entry.first); });
    std::erase_if(state.tree_cache, [&](const auto& entry) { return drop(entry.first); });
    std::erase_if(state.tree_order, drop);
}

}  // namespace

// Compares the path exactly as it was passed when cached, without normalising either side.
void forget_tree_sitter_file(const std::string& file_path) {
    forget_tree_sitter_paths([&](const std::string& path) { return path == file_path; });
}

// Normalises each stored path and compares the start as plain text: "/w/app/" covers that
// directory, while "/w/app" also covers "/w/apple.py".
void forget_tree_sitter_files_under(const std::string& normalised_prefix) {
    forget_tree_sitter_paths(
        [&](const std::string& path) { return normalize_path(path).rfind(normalised_prefix, 0) == 0; });
}

}  // namespace vantel::source_models
