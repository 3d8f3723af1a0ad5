/*
 * Runs the Python parser over files named on the command line, either to print what it produced or
 * to measure it. Both commands first gather their options and paths, then read and parse one file
 * at a time, so an option applies to the whole run wherever it stands. A file that cannot be read
 * or parsed does not stop the run or change the exit status: the dump prints an ERROR line for it,
 * and the benchmark skips it or counts it as a failure.
 */
#include "cli/python_commands.h"

#include <ctime>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "python_frontend/dump.h"
#include "python_frontend/docstring.h"
#include "python_frontend/literals.h"
#include "python_frontend/parser.h"
#include "platform/file_reading.h"
#include "python_frontend/tree_walk.h"
#include "python_frontend/unparse.h"

namespace vantel::cli {

int run_dump_ast(const std::vector<std::string_view>& args) {
    // The modes are not checked against each other. The branches below settle it: walk and
    // docstrings come first, then unparse, then status, and the plain dump is last. Attributes
    // affect only the plain dump.
    bool attributes = false, status_only = false, unparse = false, walk_kinds = false, docstrings = false;
    std::vector<std::string> files;
    for (auto arg : args) {
        if (arg == "--attributes") attributes = true;
        else if (arg == "--status") status_only = true;
        else if (arg == "--unparse") unparse = true;
        else if (arg == "--walk") walk_kinds = true;
        else if (arg == "--docstrings") docstrings = true;
        else files.emplace_back(arg);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: vantel dump-ast [--attributes | --status | --unparse | --walk | --docstrings] FILE...\n");
        return 2;
    }
    for (const auto& path : files) {
        // An unreadable file still gets its line, with 0 for the line number, so output stays
        // matched to the arguments.
        auto bytes = try_read_file_bytes(path);
        std::string line;
        if (!bytes) {
            line = "ERROR OSError 0";
        } else {
            python::ParseResult r = python::parse_module_bytes(std::move(*bytes));
            if (r.ok()) {
                if (walk_kinds || docstrings) {
                    // Node kinds in walk order, or the cleaned docstring of every definition.
                    line = "[";
                    bool first = true;
                    for (const python::Node* n : python::walk(r.tree->root)) {
                        bool definition = n->kind == python::NodeKind::Module || n->kind == python::NodeKind::ClassDef ||
                                          n->kind == python::NodeKind::FunctionDef ||
                                          n->kind == python::NodeKind::AsyncFunctionDef;
                        // Applies with --walk too: given both options, the kinds of definitions
                        // alone are printed.
                        if (docstrings && !definition) continue;
                        if (!first) line += ", ";
                        first = false;
                        if (walk_kinds) {
                            line += python::kind_name(n->kind);
                        } else {
                            // A definition without a docstring prints None unquoted, which sets it
                            // apart from a docstring whose text is "None", since that is printed
                            // quoted.
                            auto doc = python::get_docstring(*r.tree, n, true);
                            line += doc ? python::repr_str(*doc) : "None";
                        }
                    }
                    line += "]";
                } else if (unparse) {
                    // Every expression, in walk order, printed back as source (a developer check).
                    line = "[";
                    bool first = true;
                    for (const python::Node* n : python::walk(r.tree->root)) {
                        // Statements and other nodes are passed over, as only expressions are
                        // unparsed.
                        if (!python::is_expression(n->kind)) continue;
                        if (!first) line += ", ";
                        first = false;
                        line += python::repr_str(python::unparse_expression(*r.tree, n));
                    }
                    line += "]";
                } else if (status_only) {
                    line = "OK";
                } else {
                    // Streamed: the dump of a large file is many times the size of its tree.
                    python::dump_to(stdout, *r.tree, r.tree->root, attributes);
                }
            } else {
                // A syntax error (indentation and tab errors included) with its
                // column, end line and end column, counted as CPython's
                // offsets are, and message.
                line = "ERROR " + std::string(python::error_kind_name(r.error.kind)) + " " + std::to_string(r.error.lineno);
                const auto kind = r.error.kind;
                // Other kinds of error print just their kind and line. The parser's columns count
                // from 0, so a col of 4 is printed as 5.
                if (kind == python::ErrorKind::Syntax || kind == python::ErrorKind::Indentation ||
                    kind == python::ErrorKind::Tab)
                    line += " " + std::to_string(r.error.col + 1) + " " + std::to_string(r.error.end_lineno) + " " +
                            std::to_string(r.error.end_col + 1) + " " + r.error.message;
            }
        }
        // After a streamed dump the line is still empty, so this writes just the newline that ends
        // it. Both go through stdout's buffer, which keeps them in order.
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    // Only a failed flush gives status 1; ERROR lines leave it at 0.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int run_parse_bench(const std::vector<std::string_view>& args) {
    std::size_t source_bytes = 0, tree_bytes = 0, used_bytes = 0, files = 0, failures = 0;
    double seconds = 0;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Takes the next argument as a file of paths, one per line, blank lines skipped. A list
        // that cannot be opened adds nothing, and a final --list with no argument after it is
        // taken as a path.
        if (args[i] == "--list" && i + 1 < args.size()) {
            std::ifstream list{std::string(args[++i])};
            for (std::string line; std::getline(list, line);)
                if (!line.empty()) paths.push_back(line);
        } else {
            paths.emplace_back(args[i]);
        }
    }
    for (const auto& path : paths) {
        auto read = try_read_file_bytes(path);
        // Unreadable files appear in no total, not even the failures.
        if (!read) continue;
        std::string bytes = std::move(*read);
        // Processor time of the whole process: the parse runs on a helper thread, and other
        // load on the machine must not count.
        timespec t0{}, t1{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
        // Taken before the move below hands the bytes to the parser.
        std::size_t size = bytes.size();
        python::ParseResult r = python::parse_module_bytes(std::move(bytes));
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
        // The nanosecond part may be negative and the sum still holds: from 1.9 s to 2.1 s it is 1
        // - 0.8 = 0.2.
        seconds += static_cast<double>(t1.tv_sec - t0.tv_sec) + static_cast<double>(t1.tv_nsec - t0.tv_nsec) * 1e-9;
        // Files that fail to parse count here and in the seconds, but not in the byte totals
        // below, so failures skew a bytes-per-second figure.
        ++files;
        if (!r.ok()) {
            ++failures;
            continue;
        }
        source_bytes += size;
        tree_bytes += r.tree->retained_bytes();
        // What the tree's arena and side storage actually use, reported next to the bytes it
        // retains.
        used_bytes += r.tree->arena.bytes_used() + r.tree->side.size();
    }
    std::printf("files %zu failures %zu source_bytes %zu seconds %.6f tree_bytes %zu used_bytes %zu\n", files, failures,
                source_bytes, seconds, tree_bytes, used_bytes);
    return 0;
}

}  // namespace vantel::cli
