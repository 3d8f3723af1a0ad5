// Inline suppression comments: "# noqa: VTN001" and "# vantel-ignore: VTN005".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vantel::rules {

// The rule codes that the comment markers on one line suppress.
std::unordered_set<std::string> suppressed_rules_in_line(std::string_view line_text);

// The same for a 1-based line of a file; nothing when the file cannot be
// read as UTF-8 or the line is out of range.
std::unordered_set<std::string> get_suppressed_rules(const std::string& file_path, long long line);

// The suppression comments of one file, read when first asked and then kept:
// one evaluation, or every evaluation of one request over the same file.
class SuppressionComments {
public:
    explicit SuppressionComments(std::string file) : file_(std::move(file)) {}
    SuppressionComments(const SuppressionComments&) = delete;
    SuppressionComments& operator=(const SuppressionComments&) = delete;

    const std::string& file() const { return file_; }
    bool suppresses(int line, const std::string& code);

private:
    std::string file_;
    bool loaded_ = false;
    std::optional<std::string> text_;
    std::vector<std::string_view> lines_;
    std::unordered_map<int, std::unordered_set<std::string>> by_line_;
};

}  // namespace vantel::rules
