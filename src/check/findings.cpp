#include "check/findings.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "hierarchy_resolution/file_catalogue.h"
#include "platform/failure.h"
#include "platform/file_reading.h"
#include "python_frontend/parser.h"
#include "rules/rule_catalogue.h"
#include "source_models/language_registry.h"
#include "workspace/class_analysis.h"

namespace vantel::check {

namespace {

bool under(const std::string& path, const std::string& dir) {
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                           (dir == "/" || path[dir.size()] == '/'));
}

// The workspace's configuration with the command line's selection over it:
// --select keeps only its rules (and turns on those the file switched off),
// --ignore drops more.
rules::RuleConfig configured(const rules::RuleConfig& workspace, const CheckOptions& options) {
    rules::RuleConfig config = workspace;
    if (options.select) {
        for (const auto& rule : rules::RULES) {
            const std::string code(rule.code);
            const bool selected = std::find(options.select->begin(), options.select->end(), code) != options.select->end();
            if (!selected) {
                config.ignore.insert(code);
                continue;
            }
            config.ignore.erase(code);
            if (const auto* settings = config.per_rule.find(code)) {
                const auto* severity = settings->find("severity");
                if (severity && severity->is_string() && severity->as_string() == "off") config.per_rule.erase(code);
            }
        }
    }
    for (const auto& code : options.ignore) config.ignore.insert(code);
    return config;
}

Level level_of(const std::string& rule, const rules::SettingValue& severity) {
    if (severity.is_string())
        if (const auto level = level_named(severity.as_string())) return *level;
    if (const auto* known = rules::find_rule(rule))
        if (const auto level = level_named(known->default_severity)) return *level;
    return Level::Error;
}

// Where each line's text begins, 1-based in characters (leading blanks are ASCII).
class LineStarts {
public:
    explicit LineStarts(const std::string& path) {
        const auto bytes = try_read_file_bytes(path);
        if (!bytes) return;
        std::size_t at = 0;
        while (at <= bytes->size()) {
            std::size_t end = bytes->find_first_of("\r\n", at);
            if (end == std::string::npos) end = bytes->size();
            std::size_t first = at;
            while (first < end && ((*bytes)[first] == ' ' || (*bytes)[first] == '\t' || (*bytes)[first] == '\f')) ++first;
            columns_.push_back(first == end ? 1 : static_cast<int>(first - at) + 1);
            if (end == bytes->size()) break;
            at = end + ((*bytes)[end] == '\r' && end + 1 < bytes->size() && (*bytes)[end + 1] == '\n' ? 2 : 1);
        }
    }
    int column(int line) const {
        return line >= 1 && static_cast<std::size_t>(line) <= columns_.size() ? columns_[line - 1] : 1;
    }

private:
    std::vector<int> columns_;
};

// The finding of a file that does not parse: CPython's error, where it says.
Finding parse_failure(const std::string& path, std::string relative) {
    Finding finding;
    finding.file = std::move(relative);
    finding.rule = std::string(kParseErrorRule);
    finding.severity = "error";
    finding.level = Level::Error;
    try {
        const python::ParseResult parsed = python::parse_module_bytes(read_file_bytes(path));
        if (parsed.ok()) {
            finding.message = "the file could not be analysed";
        } else {
            const python::SyntaxProblem& error = parsed.error;
            finding.line = std::max(error.lineno, 1);
            finding.column = std::max(error.col + 1, 1);
            finding.message = std::string(python::error_kind_name(error.kind)) + ": " + error.message;
        }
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
            std::none_of(options.paths.begin(), options.paths.end(), [&](const std::string& p) { return under(path, p); }))
            continue;
        files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    const rules::RuleConfig config = configured(session.rule_config(), options);
    // Every rule, the name-collision rule included, as the cursor request evaluates a class.
    const workspace::FileRuleOptions rule_options{&config, true, true};

    CheckResults results;
    std::set<std::tuple<std::string, int, std::string, std::string, std::string, bool>> seen;
    const auto relative = [&](const std::string& path) {
        return under(path, options.root) && path.size() > options.root.size()
                   ? path.substr(options.root == "/" ? 1 : options.root.size() + 1)
                   : path;
    };
    for (std::size_t done = 0; done < files.size(); ++done) {
        const std::string& path = files[done];
        progress(done, files.size());
        ++results.files_checked;
        std::shared_ptr<const python::Tree> tree;
        try {
            tree = hierarchy_resolution::cached_parse_or_throw(path);
        } catch (const std::exception&) {
            if (std::find(options.ignore.begin(), options.ignore.end(), kParseErrorRule) == options.ignore.end())
                results.findings.push_back(parse_failure(path, relative(path)));
            continue;
        }
        std::vector<Finding> found;
        workspace::analyse_file_classes(session, path, *tree, rule_options, [&](workspace::FileClassResults& cls) {
            for (auto* list : {&cls.diagnostics, &cls.suppressed})
                for (auto& d : *list) {
                    const bool suppressed = list == &cls.suppressed;
                    if (!seen.emplace(path, d.line, d.rule, d.method, d.message, suppressed).second) continue;
                    Finding finding;
                    finding.line = std::max(d.line, 1);
                    finding.rule = d.rule;
                    finding.level = level_of(d.rule, d.severity);
                    finding.severity = std::move(d.severity);
                    finding.message = std::move(d.message);
                    finding.class_name = cls.name;
                    finding.method = std::move(d.method);
                    finding.suppressed = suppressed;
                    found.push_back(std::move(finding));
                }
        });
        if (found.empty()) continue;
        const LineStarts starts(path);
        const std::string file = relative(path);
        for (auto& finding : found) {
            finding.file = file;
            finding.column = starts.column(finding.line);
            results.findings.push_back(std::move(finding));
        }
    }
    progress(files.size(), files.size());
    std::stable_sort(results.findings.begin(), results.findings.end(), [](const Finding& a, const Finding& b) {
        return std::tie(a.file, a.line, a.rule) < std::tie(b.file, b.line, b.rule);
    });
    return results;
}

}  // namespace vantel::check
