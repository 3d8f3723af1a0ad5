// Fingerprints of the Python front end's results, for checking that a change
// to the tokenizer or parser alters no output: one line per file with a hash
// of ast.dump(include_attributes=True) (or the dump itself with --full), or
// the complete error (kind, line, column, message) when parsing fails.
//
//   vantel_python_parse_check [--full] [--list FILE] FILE...

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "python_frontend/dump.h"
#include "python_frontend/parser.h"

namespace {

std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vantel::python;
    bool full = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--full") {
            full = true;
        } else if (arg == "--list" && i + 1 < argc) {
            std::ifstream list(argv[++i]);
            for (std::string line; std::getline(list, line);)
                if (!line.empty()) paths.push_back(line);
        } else {
            paths.emplace_back(arg);
        }
    }
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        ParseResult r = parse_module_bytes(ss.str());
        std::string line = path + " ";
        if (r.ok()) {
            std::string d = dump(*r.tree, r.tree->root, true);
            if (full) {
                line += d;
            } else {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%016llx %zu", static_cast<unsigned long long>(fnv1a(d)), d.size());
                line += buf;
            }
        } else {
            line += "ERROR " + std::string(error_kind_name(r.error.kind)) + " " + std::to_string(r.error.lineno) + " " +
                    std::to_string(r.error.col) + " " + r.error.message;
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return 0;
}
