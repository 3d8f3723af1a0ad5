// The wire form of the call graph's records.
#pragma once

#include "call_graph/call_classification.h"
#include "call_graph/caller_entry.h"
#include "platform/json/json_value.h"

namespace vantel::request_service {

json::Value to_json(const call_graph::CallRecord& record);
json::Value to_json(const call_graph::CallerEntry& entry);

}  // namespace vantel::request_service
