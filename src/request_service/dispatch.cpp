/*
 * Routes a request to its handler by comparing its type with the rows of a fixed table, and hands
 * it to the cursor handler when no row matches.
 */
#include "request_service/dispatch.h"

#include "request_service/handlers.h"

namespace vantel::request_service {

const std::array<RequestType, 10> REQUEST_TYPES = {{
    {"decorations", process_decorations_request},
    {"workspace_scan", process_workspace_scan},
    {"super_analysis", process_super_analysis_request},
    {"descendants", process_descendants_request},
    {"call_chain", process_call_chain_request},
    {"callers", process_callers_request},
    {"caller_counts", process_caller_counts_request},
    {"invalidate", process_invalidate},
    {"index", process_index_request},
    {"search", process_search_request},
}};

// Exceptions are not caught here: what a handler throws reaches the caller.
json::Value dispatch_request(workspace::WorkspaceSessions& sessions, const json::Value& request) {
    const json::Value* type = request.find("type");
    // A missing type or one that is not a string skips the table.
    if (type && type->is_string()) {
        for (const auto& row : REQUEST_TYPES)
            if (row.word == type->as_string()) return row.handler(sessions, request);
    }
    return process_request(sessions, request);
}

}  // namespace vantel::request_service
