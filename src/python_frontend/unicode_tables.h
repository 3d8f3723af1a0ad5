// Code point classes for non-ASCII characters (identifiers, repr escaping).
#pragma once

#include <algorithm>
#include <cstddef>

namespace vantel::python {

// Both ends are inclusive, so a lone code point has first equal to last. A table must be sorted
// and free of overlaps, because in_ranges tests a single candidate.
struct CodeRange {
    char32_t first, last;
};

extern const CodeRange kIdentifierStart[];
extern const std::size_t kIdentifierStart_size;
extern const CodeRange kIdentifierContinue[];
extern const std::size_t kIdentifierContinue_size;
extern const CodeRange kNotPrintable[];
extern const std::size_t kNotPrintable_size;

inline bool in_ranges(const CodeRange* table, std::size_t size, char32_t cp) {
    const CodeRange* end = table + size;
    // Finds the first range that starts after cp, so the one before it is the sole candidate. With
    // ranges 0x10-0x12 and 0x20-0x2F, 0x15 stops at the second and fails against 0x12. An empty
    // table gives false.
    const CodeRange* it = std::upper_bound(table, end, cp, [](char32_t v, const CodeRange& r) { return v < r.first; });
    return it != table && cp <= (it - 1)->last;
}

inline bool is_identifier_start(char32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_';
    return in_ranges(kIdentifierStart, kIdentifierStart_size, cp);
}
inline bool is_identifier_continue(char32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_' || (cp >= '0' && cp <= '9');
    return in_ranges(kIdentifierContinue, kIdentifierContinue_size, cp);
}
inline bool is_printable(char32_t cp) {
    if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
    // The table lists exceptions, so a code point absent from it counts as printable.
    return !in_ranges(kNotPrintable, kNotPrintable_size, cp);
}

}  // namespace vantel::python
