// Warm-start cost of the index cache file: writes a synthetic document of
// realistic shape (the caller snapshot dominating, as in a large workspace)
// and reads it back several ways. Everything is reported against the
// baseline of merely reading the file's bytes, measured in the same run.
//
//   vantel_index_store_bench [target MB, default 50] [repetitions, default 5]

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "workspace/index_store.h"
#include "platform/json/json_reader.h"

namespace {

using namespace vantel::workspace;
using vantel::call_graph::CallerEntry;
using vantel::call_graph::CallerSnapshot;

// The stored head with the caller index as plain data.
struct SyntheticIndex : PersistedIndex {
    // Kept apart from the base part so that main can rebuild a caller index from it and, after
    // loading, compare the base and the callers separately.
    CallerSnapshot callers;
};
namespace fs = std::filesystem;

// Builds the same document for the same size on every run, since everything is derived from
// counters and nothing is random. The file and class part has a fixed size; only the number of
// caller entries follows target_mb.
SyntheticIndex synthetic_index(double target_mb) {
    SyntheticIndex index;
    const std::size_t files = 20000;
    const char* kinds[] = {"self_call", "class_call", "function_call", "super_call"};
    for (std::size_t f = 0; f < files; ++f) {
        const std::string path = "src/package_" + std::to_string(f % 250) + "/module_" + std::to_string(f) + ".py";
        // The fractional step gives the doubles long decimal forms, so number writing and reading
        // get realistic work.
        index.files.emplace_back(path, 1700000000.0 + static_cast<double>(f) * 0.123456789);
        for (int c = 0; c < 2; ++c) {
            const std::string name = "Class" + std::to_string(f) + "_" + std::to_string(c);
            const ClassLocation loc{path, static_cast<std::int64_t>(10 + 40 * c)};
            index.index.emplace_back(name, loc);
            index.all_locs.emplace_back(name, std::vector<ClassLocation>{loc});
        }
        index.child_index.push_back(
            {"Class" + std::to_string(f / 2) + "_0", path,
             {{"Class" + std::to_string(f) + "_1", path, 50, {"Class" + std::to_string(f / 2) + "_0", "mixins.Logged"}}}});
    }
    // Caller entries fill the rest (about 290 bytes each when written).
    const auto entries = static_cast<std::size_t>(std::max(0.0, target_mb * 1e6 - 9e6) / 290.0);
    // The remaining 9e6 bytes stand for the part built above: a 50 MB target leaves 41e6 / 290, or
    // 141379 entries, and a target of 9 MB or less leaves none.
    const std::size_t names = 30000;
    // Names are created up front so that entries can be added by position; a name that no entry
    // reaches keeps an empty list.
    index.callers.callers.resize(names);
    for (std::size_t n = 0; n < names; ++n) index.callers.callers[n].first = "method_name_" + std::to_string(n);
    std::vector<std::vector<std::string>> contributed(files);
    for (std::size_t e = 0; e < entries; ++e) {
        // Neither multiplier shares a factor with its modulus, so entries scatter over the files
        // and names and each is visited once before any repeats. Files go 0, 7919, 15838, 3757 and
        // so on.
        const std::size_t f = (e * 7919) % files;
        const std::size_t n = (e * 104729) % names;
        // One entry in five is a call from outside any class, and is then always a function_call.
        const bool in_class = e % 5 != 0;
        const std::string file = index.files[f].first;
        CallerEntry entry;
        if (in_class) entry.caller_class = "Class" + std::to_string(f) + "_" + std::to_string(e % 2);
        entry.caller_method = "caller_method_" + std::to_string(e % 5000);
        if (in_class) entry.caller_class_bases = {"BaseModel", "mixins.Logged"};
        entry.file = file;
        entry.line = static_cast<std::int64_t>(e % 3000 + 1);
        // Entry 8 is a self_call with target "self", entry 7 a super_call with target
        // "SomeHelperClass"; entries 6 and 10 are function_calls and carry no target.
        entry.call_type = in_class ? kinds[e % 4] : "function_call";
        entry.call_name = index.callers.callers[n].first;
        if (entry.call_type != "function_call") entry.call_target = e % 4 == 0 ? "self" : "SomeHelperClass";
        index.callers.callers[n].second.push_back(std::move(entry));
        // The name is read from the index, not from the entry, which has just been moved from.
        contributed[f].push_back(index.callers.callers[n].first);
    }
    // The pair of file and name repeats every 60000 entries (entries 0 and 60000 both give file 0
    // and name 0), so a list can hold a name twice until it is sorted and made unique.
    for (std::size_t f = 0; f < files; ++f) {
        auto& list = contributed[f];
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        index.callers.contributions.emplace_back(index.files[f].first, std::move(list));
    }
    return index;
}

// Median of `repetitions` timings of `run`, in seconds; `untimed` runs after
// each, outside the clock (a warm start keeps what it loaded, so freeing it
// is no part of the cost).
double median_seconds(int repetitions, const std::function<void()>& run, const std::function<void()>& untimed = [] {}) {
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        untimed();
    }
    std::sort(times.begin(), times.end());
    // For an even number of runs this is the upper of the two middle values: index 2, the third
    // smallest, of four.
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const double target_mb = argc > 1 ? std::atof(argv[1]) : 50.0;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;

    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/vantel-index-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const fs::path base = pattern;
    const fs::path root = base / "workspace";
    fs::create_directories(root);
    // Must come before anything is saved or looked up, so that the cache file lands under the
    // temporary base and goes away with it at the end.
    set_cache_dir((base / "cache").string());

    const SyntheticIndex index = synthetic_index(target_mb);
    // Built outside the clock, so the save time covers only save_index.
    const auto callers = vantel::call_graph::CallerIndex::from_snapshot(index.callers);
    const double save_s = median_seconds(1, [&] {
        if (!save_index(root.string(), index, callers)) std::fprintf(stderr, "save failed\n"), std::exit(1);
    });
    const std::string path = cache_path_for(root.string());
    const double mb = static_cast<double>(fs::file_size(path)) / 1e6;
    std::size_t caller_entries = 0;
    for (const auto& [name, list] : index.callers.callers) caller_entries += list.size();

    // Collects the byte counts of the reads and feeds the exit status, so that their results count
    // as used.
    std::size_t sink = 0;
    // Allocating and zero-filling the string is inside the clock, so the baseline includes that as
    // well as the read.
    const double read_s = median_seconds(repetitions, [&] {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        sink += bytes.size();
    });
    // Loading the file is timed along with the parse. simdjson needs spare bytes after the text,
    // which padded_string provides. The parser is new in each run and, being local, is also freed
    // before the clock stops, unlike the results of the load runs below.
    const double dom_s = median_seconds(repetitions, [&] {
        simdjson::padded_string text;
        if (simdjson::padded_string::load(path).get(text) != simdjson::SUCCESS) std::exit(1);
        simdjson::dom::parser parser;
        simdjson::dom::element doc;
        if (parser.parse(text).get(doc) != simdjson::SUCCESS) std::exit(1);
        sink += text.size();
    });
    // Declared outside the timed lambda so that the loaded index outlives it and is checked and
    // freed off the clock.
    std::optional<StoredIndex> loaded;
    const double load_s = median_seconds(
        repetitions,
        [&] {
            loaded = load_index(root.string());
            if (!loaded) std::fprintf(stderr, "load failed\n"), std::exit(1);
        },
        [&] {
            // The cast limits the first comparison to the base part; the callers are compared
            // through a snapshot, so their order must survive the round trip too.
            if (!(loaded->index == static_cast<const PersistedIndex&>(index)) ||
                !(loaded->callers.snapshot() == index.callers))
                std::fprintf(stderr, "loaded index differs\n"), std::exit(1);
            loaded.reset();
        });
    // What a warm start waits for: everything but the caller snapshot, which
    // it reads on another thread.
    std::optional<LoadedIndex> deferred;
    // Only success is checked here; the contents are not compared as they are for load_index.
    const double deferred_s = median_seconds(
        repetitions,
        [&] {
            deferred = load_index_deferring_callers(root.string());
            if (!deferred) std::fprintf(stderr, "deferred load failed\n"), std::exit(1);
        },
        [&] { deferred.reset(); });
    vantel::json::Value value;
    // Reads the file the same way as the baseline does, so the difference between the two is the
    // parse. Assigning nullptr afterwards drops the value tree off the clock.
    const double value_s = median_seconds(
        repetitions,
        [&] {
            std::ifstream in(path, std::ios::binary);
            std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            value = vantel::json::parse(bytes);
        },
        [&] { value = nullptr; });

    std::printf("document: %.1f MB, %zu caller entries, %zu classes, %zu files; save %.3f s (%.0f MB/s)\n", mb,
                caller_entries, index.index.size(), index.files.size(), save_s, mb / save_s);
    std::printf("%-44s %9s %10s %14s\n", "read path (median of runs)", "seconds", "MB/s", "x read bytes");
    // The last column is time relative to the baseline: a 0.05 s load against a 0.01 s read prints
    // 5.00, and the closing throughput line prints the inverse, 0.20.
    auto row = [&](const char* label, double s) {
        std::printf("%-44s %9.4f %10.0f %14.2f\n", label, s, mb / s, s / read_s);
    };
    row("baseline: read the file's bytes", read_s);
    row("simdjson DOM parse only", dom_s);
    row("load_index (DOM -> validated records)", load_s);
    row("load_index_deferring_callers (warm start)", deferred_s);
    row("json::parse into json::Value (not used)", value_s);
    std::printf("load_index throughput is %.2f of the byte-read baseline's\n", read_s / load_s);

    fs::remove_all(base);
    return sink == 0;
}
