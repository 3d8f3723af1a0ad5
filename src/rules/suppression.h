// Inline suppression comments: "# noqa: VTN001" and "# vantel-ignore: VTN005".
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace vantel::rules {

// The rule codes that the comment markers on one line suppress.
std::unordered_set<std::string> suppressed_rules_in_line(std::string_view line_text);

// The same for a 1-based line of a file; nothing when the file cannot be
// read as UTF-8 or the line is out of range.
std::unordered_set<std::string> get_suppressed_rules(const std::string& file_path, long long line);

}  // namespace vantel::rules
