// The cursor request: the class and method under the editor's cursor.
#pragma once

#include "platform/json/json_value.h"

namespace vantel::request_service {

// May throw; process_request (handlers.h) wraps it.
json::Value process_request_unguarded(const json::Value& request);

}  // namespace vantel::request_service
