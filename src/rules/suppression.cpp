#include "rules/suppression.h"

#include <array>

#include "platform/file_reading.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace vantel::rules {

std::unordered_set<std::string> suppressed_rules_in_line(std::string_view line_text) {
    constexpr std::array<std::string_view, 2> kMarkers = {"# noqa:", "# vantel-ignore:"};
    std::unordered_set<std::string> codes;
    for (auto marker : kMarkers) {
        const auto at = line_text.find(marker);
        if (at == std::string_view::npos) continue;
        for (auto piece : split_path(trim(line_text.substr(at + marker.size())), ',')) {
            std::string code = upper_ascii(trim(piece));
            if (code.rfind("VTN", 0) == 0) codes.insert(std::move(code));
        }
    }
    return codes;
}

std::unordered_set<std::string> get_suppressed_rules(const std::string& file_path, long long line) {
    const auto bytes = try_read_file_bytes(file_path);
    if (!bytes || !is_valid_utf8(*bytes)) return {};
    const auto lines = split_lines(*bytes);
    if (line < 1 || line > static_cast<long long>(lines.size())) return {};
    return suppressed_rules_in_line(lines[static_cast<std::size_t>(line - 1)]);
}

}  // namespace vantel::rules
