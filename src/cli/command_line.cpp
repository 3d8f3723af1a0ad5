#include "cli/command_line.h"

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string_view>
#include <vector>

#include "check/check_command.h"
#include "cli/python_commands.h"
#include "lsp/server.h"
#include "hierarchy_resolution/python_environment.h"
#include "platform/failure.h"
#include "platform/json/json_writer.h"
#include "request_service/record_serializers.h"
#include "request_service/request_loop.h"
#include "source_models/tree_sitter_frontend.h"

namespace vantel::cli {

namespace {

struct Subcommand {
    std::string_view name;
    std::string_view usage;
    int (*run)(const std::vector<std::string_view>& args);
};

int run_backend(const std::vector<std::string_view>&) {
    workspace::WorkspaceSessions sessions;
    const int status = request_service::run_request_loop(sessions, stdin, stdout);
    // Saves run after their answers: each is let finish. Then nothing is left
    // to do but let go: the system reclaims the sessions far faster than
    // their destructors would, and a restore still running is simply dropped.
    sessions.wait_for_saves();
    hierarchy_resolution::python_environment().stop();
    std::fflush(nullptr);
    std::_Exit(status);
}

int run_lsp(const std::vector<std::string_view>&) {
    const int status = lsp::serve_lsp(stdin, stdout);
    hierarchy_resolution::python_environment().stop();
    std::fflush(nullptr);
    std::_Exit(status);  // the sessions' saves are not waited for: the editor is closing
}

// One JSON line per file: {"file", "classes": [class records]}, or
// {"file", "error", "error_type"} when the file could not be read.
int run_list_classes(const std::vector<std::string_view>& args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: vantel list-classes FILE...\n");
        return 2;
    }
    if (!source_models::tree_sitter_available()) {
        std::fprintf(stderr, "vantel: this build has no tree-sitter front end\n");
        return 1;
    }
    int status = 0;
    for (const auto arg : args) {
        const std::string path(arg);
        json::Object line{{"file", path}};
        try {
            json::Array classes;
            for (const auto& record : source_models::extract_classes_from_file(path))
                classes.push_back(request_service::to_json(record));
            line.emplace_back("classes", std::move(classes));
        } catch (const Failure& failure) {
            line.emplace_back("error", failure.what());
            line.emplace_back("error_type", failure_kind_name(failure.kind()));
            status = 1;
        }
        const std::string text = json::to_string(json::Value(std::move(line))) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    return std::fflush(stdout) == 0 ? status : 1;
}

const std::vector<Subcommand>& subcommands() {
    static const std::vector<Subcommand> table = {
        {"serve", "serve                  the JSON-lines backend on stdin/stdout (the default)", run_backend},
        {"check", "check [OPTIONS] [PATH...]  the inheritance rules over the workspace, for CI (check --help)",
         check::run_check},
        {"lsp", "lsp                    a Language Server Protocol server on stdin/stdout", run_lsp},
        {"list-classes", "list-classes FILE...   the tree-sitter class records of each file, one JSON line per file",
         run_list_classes},
        {"dump-ast", "dump-ast [--attributes] FILE...  print each file's Python syntax tree (or ERROR <Kind> <line>)",
         run_dump_ast},
        {"parse-bench", "parse-bench [--list F] FILE...  parse Python files; report bytes, time and tree memory", run_parse_bench},
    };
    return table;
}

int usage(std::FILE* to, int status) {
    std::fprintf(to, "usage: vantel [SUBCOMMAND [ARGS...]]\n\nWith no subcommand, serves JSON-lines requests on stdin/stdout.\n\nSubcommands:\n");
    for (const auto& sub : subcommands()) std::fprintf(to, "  %.*s\n", static_cast<int>(sub.usage.size()), sub.usage.data());
    return status;
}

}  // namespace

int run_command_line(int argc, char** argv) {
    // A reader that closes our output must not kill us mid-write; writes fail instead.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) return run_backend(args);
    if (args[0] == "-h" || args[0] == "--help") return usage(stdout, 0);
    for (const auto& sub : subcommands())
        if (sub.name == args[0]) return sub.run(std::vector<std::string_view>(args.begin() + 1, args.end()));
    std::fprintf(stderr, "vantel: unknown subcommand '%.*s'\n", static_cast<int>(args[0].size()), args[0].data());
    return usage(stderr, 2);
}

}  // namespace vantel::cli
