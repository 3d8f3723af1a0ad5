#include "source_models/tree_sitter_cache.h"

#include "platform/file_system.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>

#include "platform/failure.h"
#include "platform/file_reading.h"
#include "source_models/tree_sitter_languages.h"

namespace vantel::source_models {

TreeSitterState& tree_sitter_state() {
    static TreeSitterState state;
    return state;
}

void init_languages() {
    auto& state = tree_sitter_state();
    if (!state.languages.empty()) return;
    std::unordered_map<std::string_view, LoadedLanguage> loaded;
    for (const auto& entry : grammar_entries()) {
        const TSLanguage* language = entry.load();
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

struct FreshParse {
    std::unique_ptr<TSTree, TreeDeleter> tree;
    std::string bytes;
};

struct Deadline {
    std::chrono::steady_clock::time_point at;
};

bool past_deadline(TSParseState* state) {
    return std::chrono::steady_clock::now() > static_cast<const Deadline*>(state->payload)->at;
}

const char* read_text(void* payload, std::uint32_t byte, TSPoint, std::uint32_t* bytes_read) {
    const auto* text = static_cast<const std::string*>(payload);
    if (byte >= text->size()) {
        *bytes_read = 0;
        return "";
    }
    *bytes_read = static_cast<std::uint32_t>(text->size() - byte);
    return text->data() + byte;
}

FreshParse parse_bytes(const std::string& path, std::string_view language) {
    TSParser* parser = get_parser(language);
    FreshParse out;
    out.bytes = read_file_bytes(path);
    if (out.bytes.size() > std::numeric_limits<std::uint32_t>::max())
        throw Failure(FailureKind::OsError, path + ": file too large for the tree-sitter parser");
    // Some grammars' parses grow without bound on some text (found by
    // fuzzing: a 530-byte Kotlin file ran past 20 s); a parse gets a time
    // budget after which the file counts as one that does not parse.
    const auto budget = std::chrono::seconds(5) + std::chrono::microseconds(out.bytes.size());
    Deadline deadline{std::chrono::steady_clock::now() + budget};
    const TSInput input{&out.bytes, read_text, TSInputEncodingUTF8, nullptr};
    out.tree.reset(ts_parser_parse_with_options(parser, nullptr, input, TSParseOptions{&deadline, past_deadline}));
    if (!out.tree) {
        ts_parser_reset(parser);  // else the next parse would resume this one
        throw Failure(FailureKind::Internal, path + ": tree-sitter gave no tree within its time budget");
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
    const double mtime = current_mtime(path);
    auto& state = tree_sitter_state();
    auto& cache = state.tree_cache;
    if (const auto found = cache.find(path); found != cache.end() && found->second.mtime == mtime)
        return {ts_tree_root_node(found->second.tree.get()), found->second.bytes};

    FreshParse fresh = parse_bytes(path, language);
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
        const FreshParse fresh = parse_bytes(path, language);
        classes = extractor.extract(ts_tree_root_node(fresh.tree.get()), fresh.bytes);
    }
    CachedClasses& entry = state.class_cache[path];
    entry.mtime = mtime;
    entry.classes = std::move(classes);
    return entry.classes;
}

}  // namespace vantel::source_models
