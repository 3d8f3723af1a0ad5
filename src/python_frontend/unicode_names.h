// Unicode character names, for \N{...} escapes in string literals.
#pragma once

#include <optional>
#include <string_view>

namespace vantel::python {

// The code point named (case-insensitively) by name, if any.
std::optional<char32_t> lookup_unicode_name(std::string_view name);

}  // namespace vantel::python

namespace vantel::python {

// The NFKC form (UTF-8) of one identifier character when normalisation
// changes it, else null. Identifiers are stored normalised, as CPython does.
const char* nfkc_of_identifier_char(char32_t cp);

}  // namespace vantel::python
