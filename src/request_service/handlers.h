// One handler per request type. Each takes the process's workspace sessions
// and the request object and returns its response object, or throws; the request loop answers a throw with the
// generic error response. process_request (the cursor handler) never throws.
#pragma once

#include "platform/json/json_value.h"
#include "workspace/workspace_session.h"

namespace vantel::request_service {

json::Value process_request(workspace::WorkspaceSessions& sessions, const json::Value& request);  // cursor
json::Value process_decorations_request(workspace::WorkspaceSessions& sessions, const json::Value& request);
json::Value process_workspace_scan(workspace::WorkspaceSessions& sessions, const json::Value& request);
json::Value process_super_analysis_request(workspace::WorkspaceSessions& sessions, const json::Value& request);
json::Value process_descendants_request(workspace::WorkspaceSessions& sessions, const json::Value& request);
json::Value process_call_chain_request(workspace::WorkspaceSessions& sessions, const json::Value& request);
json::Value process_callers_request(workspace::WorkspaceSessions& sessions, const json::Value& request);
json::Value process_caller_counts_request(workspace::WorkspaceSessions& sessions, const json::Value& request);
json::Value process_invalidate(workspace::WorkspaceSessions& sessions, const json::Value& request);
json::Value process_index_request(workspace::WorkspaceSessions& sessions, const json::Value& request);
json::Value process_search_request(workspace::WorkspaceSessions& sessions, const json::Value& request);

}  // namespace vantel::request_service
