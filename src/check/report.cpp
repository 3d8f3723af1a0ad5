/*
 * Renders collected findings as text in one of five formats, chosen by format_report. The concise,
 * JSON and GitHub forms leave suppressed findings out, while SARIF keeps them and marks them as
 * suppressed. The formatters build and return a string and do no output themselves. They rely on
 * the findings arriving sorted by file, which the concise summary needs for its file count and
 * SARIF for repeatable fingerprint numbering.
 */
#include "check/report.h"

#include <map>

#include "platform/digest.h"
#include "platform/path_text.h"
#include "platform/json/json_value.h"
#include "platform/json/json_writer.h"
#include "request_service/record_serializers.h"
#include "rules/rule_catalogue.h"

namespace vantel::check {

namespace {

// The rule's short name, for titles ("VTN005 super-chain-break").
std::string rule_title(const std::string& code) {
    // A code that the catalogue does not know serves as its own title.
    if (const auto* rule = rules::find_rule(code)) return code + " " + std::string(rule->name);
    return code;
}

// Shared by both JSON formats. The severity is written as configured, while the ranked level and
// the suppressed flag are left out; callers skip suppressed findings first.
json::Value record(const Finding& f) {
    return json::Object{{"file", f.file},         {"line", f.line},
                        {"column", f.column},     {"rule", f.rule},
                        {"severity", request_service::to_json(f.severity)}, {"message", f.message},
                        {"class", f.class_name},  {"method", f.method}};
}

std::string concise(const CheckResults& results, const CheckOptions& options) {
    std::string out;
    // Keyed by level, so the map is in rising order and the summary walks it backwards to name
    // errors first, as in "1 error, 2 warning".
    std::map<Level, std::size_t> by_level;
    std::size_t shown = 0, suppressed = 0, failing = 0;
    std::string last_file;
    std::size_t files = 0;
    for (const auto& f : results.findings) {
        if (f.suppressed) {
            ++suppressed;
            continue;
        }
        ++shown;
        ++by_level[f.level];
        // Adds 1 when the finding would fail the run, else 0.
        failing += fails_run(f, options.threshold);
        // Counts changes of file name, which equals the number of files only because findings are
        // sorted by file: a.py, a.py, b.py gives 2.
        if (f.file != last_file) ++files, last_file = f.file;
        out += f.file + ":" + std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.rule + " " +
               f.message + "\n";
    }
    if (shown == 0) {
        out += "No findings in " + std::to_string(results.files_checked) +
               (results.files_checked == 1 ? " file" : " files");
    } else {
        out += "Found " + std::to_string(shown) + (shown == 1 ? " finding" : " findings") + " in " +
               std::to_string(files) + (files == 1 ? " file" : " files") + " of " +
               std::to_string(results.files_checked) + " (";
        bool first = true;
        for (auto it = by_level.rbegin(); it != by_level.rend(); ++it) {
            if (!first) out += ", ";
            first = false;
            out += std::to_string(it->second) + " " + std::string(names_of(it->first).word);
        }
        out += ")";
        // Explains why a run that lists findings can still pass the threshold.
        if (failing == 0) out += "; none at or above " + std::string(names_of(options.threshold).word);
    }
    // Follows either summary, for example "No findings in 3 files; 2 suppressed in the source."
    if (suppressed) out += "; " + std::to_string(suppressed) + " suppressed in the source";
    return out + ".\n";
}

std::string json_array(const CheckResults& results) {
    std::string out = "[";
    bool first = true;
    for (const auto& f : results.findings) {
        if (f.suppressed) continue;
        // The separator goes before the record, so there is no trailing comma. With no record
        // written, the flag stays true and the result is "[]".
        out += first ? "\n  " : ",\n  ";
        first = false;
        out += json::to_string(record(f), json::kSpacedSeparators);
    }
    return out + (first ? "]\n" : "\n]\n");
}

// One object per line without an enclosing array, so no findings gives an empty string.
std::string json_lines(const CheckResults& results) {
    std::string out;
    for (const auto& f : results.findings)
        if (!f.suppressed) out += json::to_string(record(f)) + "\n";
    return out;
}

std::string github(const CheckResults& results) {
    std::string out;
    for (const auto& f : results.findings) {
        if (f.suppressed) continue;
        // File and title are properties, where ":" and "," are delimiters and need escaping as
        // well; the message after the second "::" needs only the data escapes.
        out += "::" + std::string(names_of(f.level).github) + " file=" + github_escape_property(f.file) +
               ",line=" + std::to_string(f.line) + ",col=" + std::to_string(f.column) +
               ",title=" + github_escape_property(rule_title(f.rule)) + "::" + github_escape_data(f.message) + "\n";
    }
    return out;
}

// Stable across runs: what the finding says and where, but not its line,
// so that an edit above it keeps it the same finding.
std::string fingerprint(const Finding& f, std::map<std::string, int>& seen) {
    // The NUL separators keep neighbouring fields apart: class "A" with method "bc" and class "Ab"
    // with method "c" would otherwise give the same key.
    std::string key = f.rule + '\0' + f.file + '\0' + f.class_name + '\0' + f.method + '\0' + f.message;
    // Identical keys are numbered in report order, so the first gets ":1" and the second ":2". The
    // map must therefore be shared by the whole report.
    const int occurrence = seen[key]++;
    return sha256_hex(key).substr(0, 32) + ":" + std::to_string(occurrence + 1);
}

json::Value sarif_rule(std::string_view id, std::string_view name, std::string_view title,
                       std::string_view description, Level level) {
    return json::Object{{"id", std::string(id)},
                        {"name", std::string(name)},
                        {"shortDescription", json::Object{{"text", std::string(title)}}},
                        {"fullDescription", json::Object{{"text", std::string(description)}}},
                        {"defaultConfiguration", json::Object{{"level", std::string(names_of(level).sarif)}}}};
}

std::string sarif(const CheckResults& results, const CheckOptions& options) {
    json::Array rules;
    // Maps a code to its position in the rules array. The index is taken from the size before the
    // push, so the two statements must stay in this order.
    std::map<std::string, int> rule_index;
    for (const auto& rule : rules::RULES) {
        rule_index[std::string(rule.code)] = static_cast<int>(rules.size());
        rules.push_back(sarif_rule(rule.code, rule.name, rule.title, rule.description,
                                   level_named(rule.default_severity).value_or(Level::Info)));
    }
    // Parse failures have no entry from the loop above, so their rule is added by hand; without it
    // the lookup for such a finding would throw.
    rule_index[std::string(kParseErrorRule)] = static_cast<int>(rules.size());
    rules.push_back(sarif_rule(kParseErrorRule, "unparsable-file", "File does not parse",
                               "The file is not Python that CPython 3.12 parses, or cannot be read; "
                               "its classes are not checked.",
                               Level::Error));

    json::Array items;
    std::map<std::string, int> seen;
    for (const auto& f : results.findings) {
        json::Object location{
            {"physicalLocation",
             json::Object{{"artifactLocation", json::Object{{"uri", uri_escape_path(f.file)}, {"uriBaseId", "%SRCROOT%"}}},
                          {"region", json::Object{{"startLine", f.line}, {"startColumn", f.column}}}}}};
        // A parse failure has no class and so gets no logical location. Otherwise method "m" of
        // class "A" is named "A.m" with kind "function", and a class-level finding is "A" with
        // kind "type".
        if (!f.class_name.empty()) {
            const std::string name = f.method.empty() ? f.class_name : f.class_name + "." + f.method;
            location.emplace_back("logicalLocations",
                                  json::Array{json::Object{{"fullyQualifiedName", name},
                                                           {"kind", f.method.empty() ? "type" : "function"}}});
        }
        // The lookup throws for a rule that is neither in the catalogue nor the parse-error rule,
        // so a new kind of finding needs an entry in the rules array first.
        json::Object result{{"ruleId", f.rule},
                            {"ruleIndex", rule_index.at(f.rule)},
                            {"level", std::string(names_of(f.level).sarif)},
                            {"message", json::Object{{"text", f.message}}},
                            {"locations", json::Array{std::move(location)}},
                            {"partialFingerprints", json::Object{{"vantelFinding/v1", fingerprint(f, seen)}}}};
        // Suppressed findings are reported here with their origin, so a SARIF reader can tell them
        // from active ones.
        if (f.suppressed) result.emplace_back("suppressions", json::Array{json::Object{{"kind", "inSource"}}});
        items.push_back(std::move(result));
    }
    std::string root_uri = file_uri(options.root);
    // A base URI without the final slash would lose its last segment when a relative file URI is
    // resolved against it.
    if (root_uri.back() != '/') root_uri += '/';
    const json::Value log = json::Object{
        {"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
        {"version", "2.1.0"},
        {"runs", json::Array{json::Object{
                     {"tool", json::Object{{"driver", json::Object{{"name", "vantel"},
                                                                   {"semanticVersion", "0.1.0"},
                                                                   {"rules", std::move(rules)}}}}},
                     {"originalUriBaseIds", json::Object{{"%SRCROOT%", json::Object{{"uri", root_uri}}}}},
                     {"results", std::move(items)},
                     {"columnKind", "unicodeCodePoints"}}}}};
    return json::to_string(log, json::kSpacedSeparators) + "\n";
}

}  // namespace

// Relies on Level being declared in rising order: with threshold Warning, Warning and Error fail
// the run, Info and Hint do not.
bool fails_run(const Finding& finding, Level threshold) { return !finding.suppressed && finding.level >= threshold; }

// Replaces in a single pass, so the "%" of an escape just written is not escaped again: "50%" and
// a line feed become "50%25%0A".
std::string github_escape_data(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '%') out += "%25";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

// The data escapes come first. In the reverse order the "%" of "%3A" would itself turn into "%25".
// "a:b,c" becomes "a%3Ab%2Cc".
std::string github_escape_property(std::string_view text) {
    std::string out;
    for (const char c : github_escape_data(text)) {
        if (c == ':') out += "%3A";
        else if (c == ',') out += "%2C";
        else out += c;
    }
    return out;
}

std::string format_report(const CheckResults& results, const CheckOptions& options) {
    switch (options.format) {
        case OutputFormat::Concise: return concise(results, options);
        case OutputFormat::Json: return json_array(results);
        case OutputFormat::JsonLines: return json_lines(results);
        case OutputFormat::Github: return github(results);
        case OutputFormat::Sarif: return sarif(results, options);
    }
    // Each enumerator returns above, so only a value outside the enumeration reaches this.
    return {};
}

}  // namespace vantel::check
