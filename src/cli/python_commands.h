// Developer subcommands over the Python front end.
#pragma once

#include <string_view>
#include <vector>

namespace vantel::cli {

// dump-ast [--attributes | --status] FILE...: one line per file, the module's dump (or just "OK"
// with --status) or "ERROR <Kind> <line>".
int run_dump_ast(const std::vector<std::string_view>& args);

// parse-bench FILE...: parses every file and reports bytes, seconds and retained tree bytes.
int run_parse_bench(const std::vector<std::string_view>& args);

}  // namespace vantel::cli
