// Cost of the import-cycle check on a generated workspace of packages whose
// modules form long rings, each module also importing its twin in the next
// package, so that a search wanders far before it finds its way back. A
// cold check (fresh graph) is the baseline; repeated checks of files already
// checked are reported against it, measured in the same run.
//
//   vantel_import_cycle_bench [packages, default 15] [ring length, default 200] [warm rounds, default 2000]

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "rules/import_cycle_rule.h"

namespace {

namespace fs = std::filesystem;
using vantel::monotonic_seconds;
using vantel::rules::Diagnostic;
using vantel::rules::ImportGraph;

std::string module_path(int package, int module) {
    return "pkg" + std::to_string(package) + "/m" + std::to_string(module) + ".py";
}

void generate(const fs::path& root, int packages, int ring) {
    for (int p = 0; p < packages; ++p) {
        fs::create_directories(root / ("pkg" + std::to_string(p)));
        std::ofstream(root / ("pkg" + std::to_string(p)) / "__init__.py") << "";
        for (int m = 0; m < ring; ++m) {
            std::ofstream out(root / module_path(p, m));
            out << "import os\n"
                << "from . import m" << (m + 1) % ring << " as following\n"  // the package initialiser, a dead end
                << "from .m" << (m + 1) % ring << " import value\n"
                << "import pkg" << (p + 1) % packages << ".m" << m << "\n"
                << "def late():\n    import pkg" << p << ".m0\n"
                << "class C" << m << ":\n    value = " << m << "\n";
        }
    }
}

std::string answer_text(const std::vector<Diagnostic>& records) {
    return records.empty() ? "(none)" : std::to_string(records[0].line) + " " + records[0].message.substr(0, 60) + "...";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int packages = argc > 1 ? std::atoi(argv[1]) : 15;
    const int ring = argc > 2 ? std::atoi(argv[2]) : 200;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 2000;
    if (packages < 2 || ring < 2 || rounds < 1) {
        std::fprintf(stderr, "usage: vantel_import_cycle_bench [packages >= 2] [ring length >= 2] [warm rounds >= 1]\n");
        return 2;
    }
    std::string pattern = (fs::temp_directory_path() / "vantel-import-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return std::perror("mkdtemp"), 1;
    const fs::path root = pattern;
    generate(root, packages, ring);
    const std::string root_text = root.string();
    const std::string origin = (root / module_path(0, 0)).string();
    std::printf("workspace: %d modules in %d packages, rings of %d\n", packages * ring, packages, ring);

    // The first check ever also parses every file it reaches.
    double start = monotonic_seconds();
    const auto first = ImportGraph().circular_import(origin, root_text);
    const double parse_cold_s = monotonic_seconds() - start;

    // Cold: a fresh graph over trees already parsed; the baseline.
    std::vector<double> cold_runs;
    for (int run = 0; run < 5; ++run) {
        ImportGraph fresh;
        start = monotonic_seconds();
        const auto answer = fresh.circular_import(origin, root_text);
        cold_runs.push_back(monotonic_seconds() - start);
        if (answer_text(answer) != answer_text(first)) return std::fprintf(stderr, "cold answers differ\n"), 1;
    }
    const double cold_s = median(cold_runs);

    // Several files, each checked once on the kept graph.
    ImportGraph kept;
    std::vector<std::string> checked;
    std::vector<std::string> expected;
    for (int i = 0; i < std::min(8, packages); ++i) {
        const int p = i * packages / std::min(8, packages);
        checked.push_back((root / module_path(p, (p * 37) % ring)).string());
        expected.push_back(answer_text(kept.circular_import(checked.back(), root_text)));
    }

    // The search alone over edges already known: answers dropped, edges kept.
    const std::string unrelated = (root / "not_a_module.py").string();
    std::vector<double> search_runs;
    for (int run = 0; run < 5; ++run) {
        kept.forget_file(unrelated);
        start = monotonic_seconds();
        kept.circular_import(origin, root_text);
        search_runs.push_back(monotonic_seconds() - start);
    }
    const double search_s = median(search_runs);

    for (std::size_t i = 0; i < checked.size(); ++i)
        if (answer_text(kept.circular_import(checked[i], root_text)) != expected[i])
            return std::fprintf(stderr, "warm answer differs for %s\n", checked[i].c_str()), 1;

    // Warm: repeated checks of the same files.
    start = monotonic_seconds();
    for (int round = 0; round < rounds; ++round)
        for (const auto& file : checked) kept.circular_import(file, root_text);
    const double warm_s = (monotonic_seconds() - start) / (static_cast<double>(rounds) * checked.size());

    std::printf("answer for pkg0/m0.py: %s\n", answer_text(first).c_str());
    std::printf("%-48s %12s %14s\n", "check", "seconds", "x cold check");
    std::printf("%-48s %12.6f %14.4f\n", "first check, parsing included", parse_cold_s, parse_cold_s / cold_s);
    std::printf("%-48s %12.6f %14.4f\n", "cold check, fresh graph (median of 5)", cold_s, 1.0);
    std::printf("%-48s %12.6f %14.4f\n", "search over known edges (median of 5)", search_s, search_s / cold_s);
    std::printf("%-48s %12.9f %14.6f\n", "warm check, same file again (mean)", warm_s, warm_s / cold_s);
    std::printf("warm checks of %zu files run %.0f times faster than a cold check\n", checked.size(), cold_s / warm_s);

    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
