// Unicode character names, for \N{...} escapes in string literals.
#pragma once

#include <optional>
#include <string_view>

namespace vantel::python {

// The code point named (case-insensitively) by name, if any.
std::optional<char32_t> lookup_unicode_name(std::string_view name);

}  // namespace vantel::python
