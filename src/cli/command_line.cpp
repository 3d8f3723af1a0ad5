#include "cli/command_line.h"

#include <csignal>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/python_commands.h"
#include "request_service/request_loop.h"

namespace vantel::cli {

namespace {

struct Subcommand {
    std::string_view name;
    std::string_view usage;
    int (*run)(const std::vector<std::string_view>& args);
};

int run_backend(const std::vector<std::string_view>&) {
    return request_service::run_request_loop(stdin, stdout);
}

const std::vector<Subcommand>& subcommands() {
    static const std::vector<Subcommand> table = {
        {"serve", "serve                  the JSON-lines backend on stdin/stdout (the default)", run_backend},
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
