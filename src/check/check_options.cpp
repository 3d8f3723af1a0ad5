/*
 * Reads the arguments into CheckOptions in two stages. The loop in parse_check_options takes
 * options and paths in any order and only gathers the paths and the root as typed; after it, the
 * root is made absolute and checked, then each path is checked against it. This split lets --root
 * follow the paths it governs. The first problem stops the parse with its message in the error
 * field and the options left unset, which is how a caller tells failure from success.
 */
#include "check/check_options.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/path_text.h"
#include "platform/text.h"
#include "rules/rule_catalogue.h"

namespace vantel::check {

namespace {

namespace fs = std::filesystem;

// Works on the text alone: symbolic links are not resolved, and "a/../b/" under "/w" becomes
// "/w/b". Trailing slashes go so that one directory has one spelling; the size test keeps "/"
// itself from becoming empty.
std::string normal_absolute(std::string_view path, const std::string& current_directory) {
    fs::path p(path);
    if (p.is_relative()) p = fs::path(current_directory) / p;
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// "VTN001,vtn005" to upper-case codes; an unknown code is an error.
bool read_codes(std::string_view list, std::vector<std::string>& codes, std::string& error) {
    std::size_t start = 0;
    // The bound includes the list's size so that the piece after the last comma is also read.
    // "VTN001," gives the code at 0 and an empty piece at 7, which is skipped; start then becomes
    // 8 and the loop ends.
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        std::string code = upper_ascii(trim(list.substr(start, comma - start)));
        start = comma + 1;
        if (code.empty()) continue;
        // Upper-casing has changed this one code too, so it is put back into its lower-case form
        // before the comparison below.
        if (code == "PARSE-ERROR") code = "parse-error";  // the files that do not parse
        if (code != "parse-error" && !rules::find_rule(code)) {
            error = "unknown rule code '" + code + "'";
            return false;
        }
        codes.push_back(std::move(code));
    }
    return true;
}

}  // namespace

std::optional<Level> level_named(std::string_view name) {
    // The position in kLevelNames becomes the enum value, so the table must keep the order of
    // Level. The match is exact: "Error" names no level.
    for (int i = 0; i < static_cast<int>(std::size(kLevelNames)); ++i)
        if (kLevelNames[i].word == name) return static_cast<Level>(i);
    return std::nullopt;
}

std::string_view check_usage() {
    return "usage: vantel check [OPTIONS] [PATH...]\n"
           "\n"
           "Evaluates the inheritance rules for every class of every Python file of the\n"
           "workspace root and reports the findings in PATHs (default: the whole root).\n"
           "\n"
           "  --root DIR                  the workspace root (default: the current directory)\n"
           "  --select CODES              report only these rules (comma-separated, e.g. VTN004,VTN005);\n"
           "                              files that do not parse are reported whatever is selected\n"
           "  --ignore CODES              never report these rules (parse-error: nor files that do not parse)\n"
           "  --severity-threshold LEVEL  hint, info (default), warning or error: the least\n"
           "                              severity that makes the run fail\n"
           "  --output-format FORMAT      concise (default), json, json-lines, github or sarif\n"
           "  --output-file FILE          write the report to FILE instead of standard output\n"
           "  --exit-zero                 exit 0 even when findings are reported\n"
           "  -h, --help                  this text\n"
           "\n"
           "Exit status: 0 nothing at or above the threshold, 1 findings at or above it,\n"
           "2 a usage error, an unreadable root or configuration, or an internal failure.\n";
}

ParsedOptions parse_check_options(const std::vector<std::string_view>& args, const std::string& current_directory) {
    ParsedOptions parsed;
    CheckOptions options;
    std::vector<std::string_view> paths;
    std::optional<std::string_view> root;
    const auto fail = [&](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string_view> inline_value;
        // Splits at the first "=", so "--output-file=a=b" yields the value "a=b". A bare "--" is
        // too short to enter here, and a path containing "=" is left whole. The value is cut out
        // before arg is shortened, since both steps search arg.
        if (arg.size() > 2 && arg.substr(0, 2) == "--" && arg.find('=') != std::string_view::npos) {
            inline_value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
        }
        const auto value = [&]() -> std::optional<std::string_view> {
            if (inline_value) return inline_value;
            // Moves the outer loop's index past the value, so this may be called only once per
            // option. The next argument is taken whatever it looks like: "--select --exit-zero"
            // reads "--exit-zero" as a rule code and fails.
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        const auto takes_value = arg == "--root" || arg == "--select" || arg == "--ignore" ||
                                 arg == "--severity-threshold" || arg == "--output-format" || arg == "--output-file";
        if (takes_value) {
            const auto given = value();
            if (!given) return fail("option " + std::string(arg) + " needs a value");
            if (arg == "--root") {
                root = *given;
            } else if (arg == "--select") {
                // A repeated --select replaces the earlier list, whereas repeated --ignore lists
                // add up.
                options.select.emplace();
                if (!read_codes(*given, *options.select, parsed.error)) return parsed;
            } else if (arg == "--ignore") {
                if (!read_codes(*given, options.ignore, parsed.error)) return parsed;
            } else if (arg == "--severity-threshold") {
                const auto level = level_named(*given);
                if (!level) return fail("unknown severity '" + std::string(*given) + "' (hint, info, warning or error)");
                options.threshold = *level;
            } else if (arg == "--output-format") {
                if (*given == "concise") options.format = OutputFormat::Concise;
                else if (*given == "json") options.format = OutputFormat::Json;
                else if (*given == "json-lines") options.format = OutputFormat::JsonLines;
                else if (*given == "github") options.format = OutputFormat::Github;
                else if (*given == "sarif") options.format = OutputFormat::Sarif;
                else return fail("unknown output format '" + std::string(*given) +
                                 "' (concise, json, json-lines, github or sarif)");
            } else {
                options.output_file = normal_absolute(*given, current_directory);
            }
        } else if (inline_value) {
            return fail("option " + std::string(arg) + " takes no value");
        } else if (arg == "--exit-zero") {
            options.exit_zero = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--") {
            // Uses up the outer index as well, so everything after "--" is a path even when it
            // begins with a dash.
            for (++i; i < args.size(); ++i) paths.push_back(args[i]);
        } else if (!arg.empty() && arg[0] == '-') {
            return fail("unknown option '" + std::string(arg) + "'");
        } else {
            paths.push_back(arg);
        }
    }
    // Help is honoured only after the whole line has parsed, so a bad option elsewhere still wins.
    // It returns before the root is looked at, and thus works with an unusable one.
    if (options.help) {
        parsed.options = std::move(options);
        return parsed;
    }
    options.root = normal_absolute(root.value_or("."), current_directory);
    struct stat st {};
    // stat follows symbolic links, so a link to a directory is accepted as the root.
    if (::stat(options.root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail("the workspace root '" + options.root + "' is not a directory");
    for (const auto path : paths) {
        std::string absolute = normal_absolute(path, current_directory);
        // Only existence is required, so files and directories both pass. Messages quote the path
        // as typed, while the absolute form is what gets compared and stored.
        if (::stat(absolute.c_str(), &st) != 0) return fail("'" + std::string(path) + "' does not exist");
        if (!path_is_within(absolute, options.root))
            return fail("'" + std::string(path) + "' is outside the workspace root '" + options.root + "'");
        options.paths.push_back(std::move(absolute));
    }
    parsed.options = std::move(options);
    return parsed;
}

}  // namespace vantel::check
