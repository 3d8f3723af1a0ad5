// Reading members of a request object; a missing required member or one of
// the wrong JSON type is a request failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/json_value.h"

namespace vantel::request_service {

const json::Value& require_member(const json::Value& request, std::string_view name);
std::string require_string(const json::Value& request, std::string_view name);
std::int64_t require_integer(const json::Value& request, std::string_view name);

// The member's string, or `fallback` when it is absent or null.
std::string optional_string(const json::Value& request, std::string_view name, std::string_view fallback = "");

// Path members: strings, and never holding a NUL, which no path can (the
// operating system would read the path only up to it).
std::string require_path(const json::Value& request, std::string_view name);
std::string optional_path(const json::Value& request, std::string_view name);

}  // namespace vantel::request_service
