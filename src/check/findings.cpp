/*
 * Turns a workspace session into a sorted list of findings. The command line's rule selection is
 * laid over a copy of the session's configuration, the indexed Python files are filtered by path
 * and sorted, and then they are parsed and analysed one at a time. A file that fails to parse
 * yields at most one parse-error finding; otherwise class results are deduplicated, collected, and
 * given a relative name and column once the file's analysis is over. Suppressed results stay in
 * the list, marked, so that the report can decide what to do with them.
 */
#include "check/findings.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "hierarchy_resolution/file_catalogue.h"
#include "platform/failure.h"
#include "platform/file_reading.h"
#include "platform/path_text.h"
#include "python_frontend/parser.h"
#include "rules/rule_catalogue.h"
#include "source_models/language_registry.h"
#include "workspace/class_analysis.h"

namespace vantel::check {

namespace {

// The workspace's configuration with the command line's selection over it:
// --select keeps only its rules (and turns on those the file switched off),
// --ignore drops more.
rules::RuleConfig configured(const rules::RuleConfig& workspace, const CheckOptions& options) {
    // Works on a copy, so the session's own configuration stays as it was. The selection is
    // applied before the ignores, so a code named in both ends up ignored.
    rules::RuleConfig config = workspace;
    if (options.select) {
        for (const auto& rule : rules::RULES) {
            const std::string code(rule.code);
            const bool selected = std::find(options.select->begin(), options.select->end(), code) != options.select->end();
            if (!selected) {
                config.ignore.insert(code);
                continue;
            }
            // An explicit selection beats an ignore in the workspace's configuration.
            config.ignore.erase(code);
            if (const auto* settings = config.per_rule.find(code)) {
                const auto* severity = settings->find("severity");
                // The rule's whole entry goes, not just its severity, so other settings beside
                // "off" are dropped with it.
                if (severity && severity->is_string() && severity->as_string() == "off") config.per_rule.erase(code);
            }
        }
    }
    for (const auto& code : options.ignore) config.ignore.insert(code);
    return config;
}

// Where each line's text begins, 1-based in characters (leading blanks are
// ASCII), read from the parsed text (its line ends made "\n").
class LineStarts {
public:
    explicit LineStarts(std::string_view text) {
        // The bound is inclusive so that the empty line after a final "\n" gets an entry too:
        // "a\n" gives two columns, and empty text gives one.
        for (std::size_t at = 0; at <= text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            const std::size_t first = text.find_first_not_of(" \t\f", at);
            // On a blank line the search stops at the "\n" or runs past it, so first >= end and
            // the column is 1. For "    x = 1" the offset is 4 and the column 5.
            columns_.push_back(first >= end ? 1 : static_cast<int>(first - at) + 1);
            at = end + 1;
        }
    }
    int column(int line) const {
        // A line outside the text falls back to column 1 rather than reading past the vector.
        return line >= 1 && static_cast<std::size_t>(line) <= columns_.size() ? columns_[line - 1] : 1;
    }

private:
    std::vector<int> columns_;
};

// The finding of a file that does not parse (CPython's error, where it says),
// or cannot be read.
Finding parse_failure(const std::string& path, std::string relative) {
    Finding finding;
    finding.file = std::move(relative);
    finding.rule = std::string(kParseErrorRule);
    finding.severity = "error";
    finding.level = Level::Error;
    // The recorded problem's column counts from 0, hence the + 1; both positions are clamped to at
    // least 1, as Finding promises.
    if (const auto problem = hierarchy_resolution::cached_syntax_problem(path)) {
        finding.line = std::max(problem->lineno, 1);
        finding.column = std::max(problem->col + 1, 1);
        finding.message = std::string(python::error_kind_name(problem->kind)) + ": " + problem->message;
        return finding;
    }
    // No syntax problem is recorded, so the file is read again just to learn why: a failing read
    // supplies the message, a successful one leaves the general text.
    try {
        (void)read_file_bytes(path);
        finding.message = "the file could not be analysed";
    } catch (const std::exception& failure) {
        finding.message = std::string("cannot be read: ") + failure.what();
    }
    return finding;
}

}  // namespace

CheckResults collect_findings(workspace::WorkspaceSession& session, const CheckOptions& options,
                              const std::function<void(std::size_t, std::size_t)>& progress) {
    const auto& index = session.index();
    std::vector<std::string> files;
    for (const auto& entry : index.file_times) {
        const std::string& path = entry.first;
        if (!source_models::is_python(path)) continue;
        if (!options.paths.empty() &&
            std::none_of(options.paths.begin(), options.paths.end(), [&](const std::string& p) { return path_is_within(path, p); }))
            continue;
        files.push_back(path);
    }
    // A fixed order makes progress and the order of equal findings repeatable between runs.
    std::sort(files.begin(), files.end());
    const rules::RuleConfig config = configured(session.rule_config(), options);
    // Every rule, the name-collision rule included, as the cursor request evaluates a class.
    const workspace::FileRuleOptions rule_options{&config, true, true};

    CheckResults results;
    // Several classes of a file can yield the same result; the first one is kept, with its class
    // name. The suppressed flag is part of the key, so a suppressed and an active copy both
    // survive.
    std::set<std::tuple<std::string, int, std::string, std::string, std::string, bool>> seen;
    const auto relative = [&](const std::string& path) {
        // With root "/w", "/w/a.py" loses three characters and becomes "a.py"; with root "/" only
        // the slash goes. A path outside the root stays absolute.
        return path_is_within(path, options.root) && path.size() > options.root.size()
                   ? path.substr(options.root == "/" ? 1 : options.root.size() + 1)
                   : path;
    };
    for (std::size_t done = 0; done < files.size(); ++done) {
        const std::string& path = files[done];
        progress(done, files.size());
        // Counted before parsing, so files that fail are included in the total.
        ++results.files_checked;
        std::shared_ptr<const python::Tree> tree;
        try {
            tree = hierarchy_resolution::cached_parse_or_throw(path);
        } catch (const std::exception&) {
            // Only --ignore silences parse errors; --select does not, since this check looks at
            // options.ignore alone.
            if (std::find(options.ignore.begin(), options.ignore.end(), kParseErrorRule) == options.ignore.end())
                results.findings.push_back(parse_failure(path, relative(path)));
            continue;
        }
        std::vector<Finding> found;
        workspace::analyse_file_classes(session, path, *tree, rule_options, [&](workspace::FileClassResults& cls) {
            for (auto* list : {&cls.diagnostics, &cls.suppressed})
                for (auto& d : *list) {
                    const bool suppressed = list == &cls.suppressed;
                    // Must come before the moves below, which empty the method and message that
                    // the key copies.
                    if (!seen.emplace(path, d.line, d.rule, d.method, d.message, suppressed).second) continue;
                    Finding finding;
                    finding.line = std::max(d.line, 1);
                    finding.rule = d.rule;
                    // Reads d.severity, so it has to run before the next line moves it away. A
                    // word that names no level ranks as Info.
                    finding.level = level_named(rules::severity_word(d.rule, d.severity)).value_or(Level::Info);
                    finding.severity = std::move(d.severity);
                    finding.message = std::move(d.message);
                    finding.class_name = cls.name;
                    finding.method = std::move(d.method);
                    finding.suppressed = suppressed;
                    found.push_back(std::move(finding));
                }
        });
        if (found.empty()) continue;
        // Built only for files with findings, as it scans the whole source.
        const LineStarts starts(tree->source);
        const std::string file = relative(path);
        for (auto& finding : found) {
            finding.file = file;
            finding.column = starts.column(finding.line);
            results.findings.push_back(std::move(finding));
        }
    }
    progress(files.size(), files.size());
    // Stable, so findings that tie on file, line and rule keep the order in which the analysis
    // gave them.
    std::stable_sort(results.findings.begin(), results.findings.end(), [](const Finding& a, const Finding& b) {
        return std::tie(a.file, a.line, a.rule) < std::tie(b.file, b.line, b.rule);
    });
    return results;
}

}  // namespace vantel::check
