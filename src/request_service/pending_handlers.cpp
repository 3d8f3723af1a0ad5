// Request types whose analyses this build does not have yet. Each answers
// through the generic error path until its own handler file replaces it.
#include <string>

#include "platform/failure.h"
#include "request_service/handlers.h"

namespace vantel::request_service {

namespace {

[[noreturn]] void not_available(const char* type) {
    throw Failure(FailureKind::NotImplemented, std::string("request type '") + type + "' is not available in this build");
}

}  // namespace

json::Value process_workspace_scan(workspace::WorkspaceSessions&, const json::Value&) { not_available("workspace_scan"); }

}  // namespace vantel::request_service
