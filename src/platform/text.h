// Small text helpers on byte strings.
#pragma once

#include <string>
#include <string_view>

namespace vantel {

// The text without the given characters at either end.
inline std::string_view trim(std::string_view text, std::string_view characters = " \t\n\r\f\v") {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

// ASCII letters upper-cased; every other byte unchanged.
inline std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

inline std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace vantel
