// The callers and caller_counts requests: answered from the caller index
// alone, in whatever state it is (nothing is built or refreshed here).
#include <exception>

#include "call_graph/caller_index.h"
#include "platform/failure.h"
#include "request_service/handlers.h"
#include "request_service/request_members.h"

namespace vantel::request_service {

json::Value process_callers_request(const json::Value& request) {
    std::optional<std::string> target_class;
    if (const json::Value* member = request.find("target_class"); member && !member->is_null()) {
        if (!member->is_string()) throw Failure(FailureKind::InvalidMember, "request member 'target_class' must be a string");
        target_class = member->as_string();
    }
    const std::string target_method = require_string(request, "target_method");
    json::Value response(json::Object{{"type", "callers"}});
    try {
        json::Array callers;
        for (const auto& entry : call_graph::get_callers(target_class, target_method))
            callers.push_back(call_graph::to_json(entry));
        response.add("callers", std::move(callers));
        response.add("error", nullptr);
    } catch (const std::exception& failure) {
        response.add("callers", json::Array{});
        response.add("error", failure.what());
    }
    return response;
}

json::Value process_caller_counts_request(const json::Value& request) {
    json::Value response(json::Object{{"type", "caller_counts"}});
    try {
        const json::Value* targets = request.find("targets");
        json::Object counts;
        for (const auto& [key, count] : call_graph::get_caller_counts(targets ? *targets : json::Value(json::Array{})))
            counts.emplace_back(key, static_cast<long long>(count));
        response.add("counts", std::move(counts));
        response.add("error", nullptr);
    } catch (const std::exception& failure) {
        response.add("counts", json::Object{});
        response.add("error", failure.what());
    }
    return response;
}

}  // namespace vantel::request_service
