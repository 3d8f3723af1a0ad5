// Parses JSON text into an ordered Value. Invalid UTF-8, nesting deeper than
// kMaxDepth and every other malformation fail with FailureKind::MalformedJson.
#pragma once

#include <string_view>

#include "platform/json/json_value.h"

namespace vantel::json {

inline constexpr std::size_t kMaxDepth = 1024;

// Duplicate object keys keep the position of the first and the value of the
// last, as Python's json module does.
Value parse(std::string_view text);

}  // namespace vantel::json
