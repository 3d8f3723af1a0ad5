// Extraction throughput of the tree-sitter front end per language, on real
// source trees: parse time and walk time (record building included) are
// measured apart, the walk reported against the parse of the same bytes, and
// the heap held by the parse cache per source byte.
//
// usage: vantel_tree_sitter_bench [--max-mb N] LANGUAGE=PATH...
// Each PATH (file or directory, walked recursively) contributes the files
// whose extension the language registry maps to LANGUAGE, up to N MB (32).
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "source_models/language_registry.h"
#include "source_models/tree_sitter_cache.h"
#include "source_models/tree_sitter_languages.h"

namespace fs = std::filesystem;
using namespace vantel::source_models;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Corpus {
    std::vector<std::string> files;
    std::size_t bytes = 0;
};

void collect(const fs::path& root, std::string_view language, std::size_t limit, Corpus& corpus) {
    auto consider = [&](const fs::path& file) {
        if (corpus.bytes >= limit) return;
        const auto found = detect_language(file.string());
        if (!found || *found != language) return;
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        if (ec || size == 0) return;
        corpus.files.push_back(file.string());
        corpus.bytes += size;
    };
    std::error_code ec;
    if (fs::is_regular_file(root, ec)) return consider(root);
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file(ec)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());  // the same corpus on every run
    for (const auto& file : files) consider(file);
}

}  // namespace

bool read_whole(const std::string& path, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return out.size() <= 0xffffffffu;
}

int main(int argc, char** argv) {
    std::size_t max_mb = 32;
    std::map<std::string, Corpus> corpora;
    std::vector<std::string> order;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--max-mb" && i + 1 < argc) {
            max_mb = std::strtoul(argv[++i], nullptr, 10);
            continue;
        }
        const auto eq = arg.find('=');
        if (eq == std::string::npos || !find_grammar_entry(arg.substr(0, eq))) {
            std::fprintf(stderr, "usage: %s [--max-mb N] LANGUAGE=PATH...\n", argv[0]);
            return 2;
        }
        const std::string language = arg.substr(0, eq);
        if (!corpora.contains(language)) order.push_back(language);
        const std::string_view key = find_grammar_entry(language)->language;
        collect(arg.substr(eq + 1), key, max_mb << 20, corpora[language]);
    }

    init_languages();
    // trees B/B: bytes the trees and the copies of the files take per source
    // byte with the whole corpus held (what keeping every tree would cost);
    // peak B/B: the most the runtime held at any time during the parses,
    // plus the copies.
    std::printf("%-11s %6s %8s %10s %10s %12s %10s %9s %10s %10s\n", "language", "files", "MB", "parse MB/s",
                "walk MB/s", "extract MB/s", "walk/parse", "classes", "trees B/B", "peak B/B");
    for (const auto& language : order) {
        const Corpus& corpus = corpora[language];
        if (corpus.files.empty()) continue;
        TSParser* parser = get_parser(language);
        const ClassExtractor& extractor = *loaded_language(language).extractor;

        const std::size_t ts_before = tree_sitter_memory().held;
        reset_tree_sitter_peak();
        double parse_seconds = 0;
        struct Held {
            std::unique_ptr<TSTree, TreeDeleter> tree;
            std::string source;
            TSNode root;
        };
        std::vector<Held> parsed;
        std::size_t bytes = 0;
        for (const auto& file : corpus.files) {
            Held held;
            if (!read_whole(file, held.source)) continue;
            const double start = now();
            held.tree.reset(ts_parser_parse_string_encoding(parser, nullptr, held.source.data(),
                                                            static_cast<std::uint32_t>(held.source.size()),
                                                            TSInputEncodingUTF8));
            parse_seconds += now() - start;
            if (!held.tree) continue;
            held.root = ts_tree_root_node(held.tree.get());
            bytes += held.source.size();
            parsed.push_back(std::move(held));
        }
        const double held = static_cast<double>(tree_sitter_memory().held - ts_before + bytes) / static_cast<double>(bytes);
        const double peak = static_cast<double>(tree_sitter_memory().peak - ts_before + bytes) / static_cast<double>(bytes);

        // Walks are short: repeat them until the total is measurable, and
        // keep the fastest round.
        double walk_seconds = 1e30;
        std::size_t classes = 0, undecodable = 0;
        for (int round = 0; round < 5; ++round) {
            classes = undecodable = 0;
            const double start = now();
            for (const auto& file : parsed) {
                try {
                    classes += extractor.extract(file.root, file.source).size();
                } catch (const vantel::Failure&) {
                    ++undecodable;
                }
            }
            walk_seconds = std::min(walk_seconds, now() - start);
        }
        const double mb = static_cast<double>(bytes) / (1 << 20);
        std::printf("%-11s %6zu %8.2f %10.2f %10.1f %12.2f %10.4f %9zu %10.2f %10.2f\n", language.c_str(), parsed.size(),
                    mb, mb / parse_seconds, mb / walk_seconds, mb / (parse_seconds + walk_seconds),
                    walk_seconds / parse_seconds, classes, held, peak);
        if (undecodable) std::printf("  (%zu files with undecodable names)\n", undecodable);
        std::fflush(stdout);
    }
    return 0;
}
