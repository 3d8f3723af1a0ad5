/*
 * Turns call-graph records into JSON objects, one overload per record type, writing an absent
 * optional string as null so that its key is still present.
 */
#include "request_service/call_serializers.h"

namespace vantel::request_service {

namespace {

json::Value string_or_null(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

}  // namespace

json::Value to_json(const call_graph::CallRecord& r) {
    return json::Object{{"type", r.type}, {"name", r.name}, {"target", string_or_null(r.target)}, {"line", r.line}};
}

// The base class names are copied into a new array, which is empty and not null when there are
// none.
json::Value to_json(const call_graph::CallerEntry& e) {
    return json::Object{
        {"caller_class", string_or_null(e.caller_class)},
        {"caller_method", e.caller_method},
        {"caller_class_bases", json::Array(e.caller_class_bases.begin(), e.caller_class_bases.end())},
        {"file", e.file},
        {"line", static_cast<long long>(e.line)},
        {"call_type", e.call_type},
        {"call_name", e.call_name},
        {"call_target", string_or_null(e.call_target)},
    };
}

}  // namespace vantel::request_service
