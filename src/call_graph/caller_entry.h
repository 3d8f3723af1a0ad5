// One call site as the caller index records it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_value.h"

namespace vantel::call_graph {

// Fields in record order. caller_class and call_target are absent (null)
// for module-level functions and plain function calls.
struct CallerEntry {
    std::optional<std::string> caller_class;
    std::string caller_method;
    std::vector<std::string> caller_class_bases;
    std::string file;
    std::int64_t line = 0;
    std::string call_type;  // "self_call", "class_call", "function_call" or "super_call"
    std::string call_name;
    std::optional<std::string> call_target;
    friend bool operator==(const CallerEntry&, const CallerEntry&) = default;
};

json::Value to_json(const CallerEntry& entry);

}  // namespace vantel::call_graph
