/*
 * Finds which VTN codes the comment markers on a source line switch off. suppressed_rules_in_line
 * does the text work for both ways in: get_suppressed_rules reads the file on each call, while
 * SuppressionComments reads it once and remembers the answer per line. A file that cannot be read
 * or is not UTF-8 suppresses nothing.
 */
#include "rules/suppression.h"

#include <array>

#include "platform/file_reading.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace vantel::rules {

namespace {

// A linter's code: letters, then digits ("VTN005", "E501", "W0221").
bool is_code(std::string_view word) {
    // Counts the leading ASCII letters; at least one letter and one digit are required, so "VTN",
    // "005" and the empty word all fail.
    std::size_t letters = 0;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    while (letters < word.size() && letter(word[letters])) ++letters;
    if (letters == 0 || letters == word.size()) return false;
    for (std::size_t i = letters; i < word.size(); ++i)
        if (word[i] < '0' || word[i] > '9') return false;
    return true;
}

bool is_separator(char c) { return c == ',' || c == ' ' || c == '\t'; }

// The codes after one marker, as Python linters read them: separated by
// commas or blanks, up to the first word that is not a code.
void add_codes_after(std::string_view rest, std::unordered_set<std::string>& codes) {
    std::size_t at = 0;
    for (;;) {
        while (at < rest.size() && is_separator(rest[at])) ++at;
        std::size_t end = at;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        const std::string_view word = rest.substr(at, end - at);
        // At the end of the text the word is empty and fails is_code, which also ends the loop.
        if (!is_code(word)) return;
        std::string code = upper_ascii(word);
        // Codes of other linters are stepped over, not treated as an end: " E501, vtn005 because"
        // yields VTN005 and stops at "because".
        if (code.rfind("VTN", 0) == 0) codes.insert(std::move(code));
        at = end;
    }
}

}  // namespace

std::unordered_set<std::string> suppressed_rules_in_line(std::string_view line_text) {
    // The colon is part of each marker, so a bare "# noqa" suppresses nothing.
    constexpr std::array<std::string_view, 2> kMarkers = {"# noqa:", "# vantel-ignore:"};
    std::unordered_set<std::string> codes;
    for (auto marker : kMarkers)
        for (auto at = line_text.find(marker); at != std::string_view::npos; at = line_text.find(marker, at + 1))
            add_codes_after(line_text.substr(at + marker.size()), codes);
    return codes;
}

std::unordered_set<std::string> get_suppressed_rules(const std::string& file_path, long long line) {
    const auto bytes = try_read_file_bytes(file_path);
    if (!bytes || !is_valid_utf8(*bytes)) return {};
    const auto lines = split_lines(*bytes);
    // The range is checked on the wide type before the cast, so a zero, negative or huge line
    // cannot become an index.
    if (line < 1 || line > static_cast<long long>(lines.size())) return {};
    return suppressed_rules_in_line(lines[static_cast<std::size_t>(line - 1)]);
}

bool SuppressionComments::suppresses(int line, const std::string& code) {
    if (!loaded_) {
        // Set before the read, so a file that fails is not tried again on later calls.
        loaded_ = true;
        text_ = try_read_file_bytes(file_);
        // The lines are views into text_, which must stay unchanged while they are in use.
        if (text_ && is_valid_utf8(*text_)) lines_ = split_lines(*text_);
    }
    if (line < 1 || static_cast<std::size_t>(line) > lines_.size()) return false;
    // Each line is scanned at most once; an empty set is kept too.
    auto it = by_line_.find(line);
    if (it == by_line_.end())
        it = by_line_.emplace(line, suppressed_rules_in_line(lines_[static_cast<std::size_t>(line - 1)])).first;
    return it->second.count(code) > 0;
}

}  // namespace vantel::rules
