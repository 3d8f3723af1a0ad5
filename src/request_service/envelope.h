// The members every response shares: the generic error response, the error
// categories, the empty cursor response, and stage timing.
#pragma once

#include <exception>
#include <string_view>

#include "platform/failure.h"
#include "platform/json/json_value.h"

namespace vantel::request_service {

// "file_missing", "parse_transient" or "internal".
std::string_view classify_error(const std::exception& failure);


json::Value build_error_response(const std::exception& failure);

json::Value build_empty_response(json::Value file_path = nullptr, json::Value cursor_function = nullptr);

// Milliseconds since `start`, a monotonic_seconds() reading.
double elapsed_ms(double start);

}  // namespace vantel::request_service
