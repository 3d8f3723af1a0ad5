// One handler per request type. Each takes the request object and returns
// its response object, or throws; the request loop answers a throw with the
// generic error response. process_request (the cursor handler) never throws.
#pragma once

#include "platform/json/json_value.h"

namespace vantel::request_service {

json::Value process_request(const json::Value& request);  // cursor
json::Value process_decorations_request(const json::Value& request);
json::Value process_workspace_scan(const json::Value& request);
json::Value process_super_analysis_request(const json::Value& request);
json::Value process_descendants_request(const json::Value& request);
json::Value process_call_chain_request(const json::Value& request);
json::Value process_callers_request(const json::Value& request);
json::Value process_caller_counts_request(const json::Value& request);
json::Value process_invalidate(const json::Value& request);
json::Value process_index_request(const json::Value& request);
json::Value process_search_request(const json::Value& request);

}  // namespace vantel::request_service
