// Unicode character names (\N{...} escapes in string literals) and the NFKC
// normalisation of identifiers, as CPython 3.12 does them (Unicode 15.0.0).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantel::python {

// The code point that \N{name} stands for in a str literal, if any: the names
// of UnicodeData.txt and the formal name aliases, compared case-insensitively,
// except "HANGUL SYLLABLE ..." and "CJK UNIFIED IDEOGRAPH-XXXX", which CPython
// matches case-sensitively (upper-case hex digits, 4 or 5 of them). Named
// sequences are refused, as in CPython's literals.
std::optional<char32_t> lookup_unicode_name(std::string_view name);

// unicodedata.normalize('NFKC', text) of UTF-8 text: full compatibility
// decomposition, canonical ordering, canonical composition. Bytes that are not
// valid UTF-8 are kept as they are and act as starters that never compose.
std::string nfkc_normalize(std::string_view text);

// True when text certainly is its own NFKC: all ASCII, or every character has
// NFKC_Quick_Check=Yes and the combining classes are in canonical order. False
// says nothing (nfkc_normalize may still return text unchanged).
bool is_nfkc_quick_check(std::string_view text);

// An identifier as CPython stores it: one with a non-ASCII character is NFKC
// normalised (after tokenising; positions stay those of the source).
std::string normalize_identifier(std::string_view identifier);

}  // namespace vantel::python
