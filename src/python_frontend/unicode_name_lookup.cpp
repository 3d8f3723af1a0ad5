// \N{...} names resolved the way CPython 3.12's unicodedata (_getcode) does.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "python_frontend/unicode_data.h"
#include "python_frontend/unicode_names.h"

namespace vantel::python {

namespace {

using namespace unicode_data;

// Short names of the Hangul jamo (Jamo.txt), in CPython's order.
const char* const kJamoL[] = {"G", "GG", "N", "D", "DD", "R", "M", "B", "BB", "S",
                              "SS", "", "J", "JJ", "C", "K", "T", "P", "H"};
const char* const kJamoV[] = {"A", "AE", "YA", "YAE", "EO", "E", "YEO", "YE", "O", "WA", "WAE",
                              "OE", "YO", "U", "WEO", "WE", "WI", "YU", "EU", "YI", "I"};
const char* const kJamoT[] = {"", "G", "GG", "GS", "N", "NJ", "NH", "D", "L", "LG",
                              "LM", "LB", "LS", "LT", "LP", "LH", "M", "B", "BS", "S",
                              "SS", "NG", "J", "C", "K", "T", "P", "H"};

// The longest jamo name at the start of s (case-sensitive), as CPython's
// find_syllable: its index, or -1; len gets its length.
template <std::size_t N>
int find_jamo(std::string_view s, const char* const (&table)[N], std::size_t& len) {
    int found = -1;
    std::size_t best = 0;
    for (std::size_t i = 0; i < N; ++i) {
        std::string_view j(table[i]);
        if (found >= 0 && j.size() <= best) continue;
        if (s.substr(0, j.size()) == j) {
            found = static_cast<int>(i);
            best = j.size();
        }
    }
    len = best;
    return found;
}

std::optional<char32_t> hangul_syllable(std::string_view rest) {
    std::size_t len = 0;
    int l = find_jamo(rest, kJamoL, len);
    rest.remove_prefix(len);
    int v = find_jamo(rest, kJamoV, len);
    rest.remove_prefix(len);
    int t = find_jamo(rest, kJamoT, len);
    rest.remove_prefix(len);
    if (l < 0 || v < 0 || t < 0 || !rest.empty()) return std::nullopt;
    return static_cast<char32_t>(0xAC00 + (l * 21 + v) * 28 + t);
}

std::optional<char32_t> unified_ideograph(std::string_view hex) {
    if (hex.size() != 4 && hex.size() != 5) return std::nullopt;
    char32_t v = 0;
    for (char ch : hex) {
        if (ch >= '0' && ch <= '9') v = v * 16 + static_cast<char32_t>(ch - '0');
        else if (ch >= 'A' && ch <= 'F') v = v * 16 + static_cast<char32_t>(ch - 'A' + 10);
        else return std::nullopt;
    }
    for (const auto& r : kUnifiedIdeographs)
        if (v >= r.first && v <= r.last) return v;
    return std::nullopt;
}

std::optional<char32_t> find_name(std::span<const NamedCodePoint> table, std::string_view upper) {
    auto it = std::lower_bound(table.begin(), table.end(), upper, [](const NamedCodePoint& p, std::string_view key) {
        return std::string_view(kNameText + p.name) < key;
    });
    if (it != table.end() && std::string_view(kNameText + it->name) == upper) return it->cp;
    return std::nullopt;
}

}  // namespace

std::optional<char32_t> lookup_unicode_name(std::string_view name) {
    // Both algorithmic forms are recognised by an exact (case-sensitive) prefix,
    // and a name with that prefix is never looked up otherwise.
    constexpr std::string_view kHangul = "HANGUL SYLLABLE ";
    constexpr std::string_view kUnified = "CJK UNIFIED IDEOGRAPH-";
    if (name.starts_with(kHangul)) return hangul_syllable(name.substr(kHangul.size()));
    if (name.starts_with(kUnified)) return unified_ideograph(name.substr(kUnified.size()));

    // The other names compare with the name upper-cased (ASCII only, as Py_TOUPPER).
    if (name.empty() || name.size() > 256) return std::nullopt;
    char buffer[256];
    for (std::size_t i = 0; i < name.size(); ++i) {
        char ch = name[i];
        buffer[i] = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    }
    std::string_view upper(buffer, name.size());
    if (auto cp = find_name(kNames, upper)) return cp;
    if (auto cp = find_name(kAliases, upper)) return cp;
    for (const auto& range : kHexNamed) {
        std::string_view prefix(range.prefix);
        if (!upper.starts_with(prefix)) continue;
        std::string_view hex = upper.substr(prefix.size());
        if (hex.size() < 4 || hex.size() > 6) continue;
        char32_t v = 0;
        bool ok = true;
        for (char ch : hex) {
            if (ch >= '0' && ch <= '9') v = v * 16 + static_cast<char32_t>(ch - '0');
            else if (ch >= 'A' && ch <= 'F') v = v * 16 + static_cast<char32_t>(ch - 'A' + 10);
            else ok = false;
        }
        if (!ok || v < range.first || v > range.last) continue;
        // The name is the canonical spelling only: no extra leading zeros.
        char canonical[16];
        std::snprintf(canonical, sizeof canonical, "%04X", static_cast<unsigned>(v));
        if (hex == canonical) return v;
    }
    return std::nullopt;
}

}  // namespace vantel::python
