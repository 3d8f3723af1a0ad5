// The request-type table and dispatch on a request's `type`.
#pragma once

#include <array>
#include <string_view>

#include "platform/json/json_value.h"
#include "workspace/workspace_session.h"

namespace vantel::request_service {

using Handler = json::Value (*)(workspace::WorkspaceSessions& sessions, const json::Value& request);

struct RequestType {
    std::string_view word;
    Handler handler;
};

// Compared in this order for exact equality; no match selects the cursor handler.
extern const std::array<RequestType, 10> REQUEST_TYPES;

json::Value dispatch_request(workspace::WorkspaceSessions& sessions, const json::Value& request);

}  // namespace vantel::request_service
