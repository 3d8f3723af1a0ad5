// What `vantel check` is asked to do, read from its command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantel::check {

enum class OutputFormat { Concise, Json, JsonLines, Github, Sarif };

// Severities in rising order; a finding at or above the threshold fails the run.
enum class Level { Hint, Info, Warning, Error };

// What each level is called: its word, SARIF's level, GitHub's annotation command.
struct LevelNames {
    std::string_view word, sarif, github;
};
inline constexpr LevelNames kLevelNames[] = {
    {"hint", "none", "notice"}, {"info", "note", "notice"}, {"warning", "warning", "warning"}, {"error", "error", "error"}};
inline const LevelNames& names_of(Level level) { return kLevelNames[static_cast<int>(level)]; }
std::optional<Level> level_named(std::string_view name);

struct CheckOptions {
    std::string root;                // absolute and normal; the current directory unless --root
    std::vector<std::string> paths;  // absolute and normal; empty: the whole root is reported
    std::optional<std::vector<std::string>> select;  // upper-case codes; absent: every rule
    std::vector<std::string> ignore;                 // upper-case codes
    Level threshold = Level::Info;
    OutputFormat format = OutputFormat::Concise;
    std::optional<std::string> output_file;
    bool exit_zero = false;
    bool help = false;
};

// The options, or the text of a usage error. Paths are checked to exist and
// to lie inside the root; codes to name rules.
struct ParsedOptions {
    std::optional<CheckOptions> options;
    std::string error;
};
ParsedOptions parse_check_options(const std::vector<std::string_view>& args, const std::string& current_directory);

std::string_view check_usage();

}  // namespace vantel::check
