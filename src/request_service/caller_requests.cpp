// The callers and caller_counts requests: answered from the caller index of
// the request's workspace alone, in whatever state it is (nothing is built
// or refreshed here).
#include <exception>

#include "call_graph/caller_index.h"
#include "platform/failure.h"
#include "request_service/record_serializers.h"
#include "request_service/handlers.h"
#include "request_service/request_members.h"

namespace vantel::request_service {

namespace {

// The caller index the request asks: its root's, when it names one (empty
// until that root is indexed); else that of the root indexed last, which
// is all a client that never names roots can mean. It answers at least for
// the called `names`.
const call_graph::CallerIndex& caller_index_for(workspace::WorkspaceSessions& sessions, const json::Value& request,
                                                const std::vector<std::string_view>& names) {
    // Returned by reference when there is no session to ask, so it has static storage: a local
    // index would be gone before the caller could query it.
    static const call_graph::CallerIndex kNoCallers;
    const json::Value* root = request.find("workspace_root");
    workspace::WorkspaceSession* session = nullptr;
    // A root that is absent, not a string or empty counts as not named and falls through to the
    // root indexed last. require_path therefore runs only on a non-empty string.
    if (root && root->is_string() && !root->as_string().empty()) session = sessions.find(require_path(request, "workspace_root"));
    else session = sessions.last_indexed();
    // Both lookups may yield null, and the caller then gets an empty index, so a workspace that
    // was not indexed looks the same as one without callers.
    return session ? session->callers_for(names) : kNoCallers;
}

// Turns the targets array into lookup keys, in request order and with duplicates kept. The first
// malformed entry throws, so no partial list is returned.
std::vector<call_graph::CallerTarget> read_targets(const json::Value& targets) {
    if (!targets.is_array()) throw Failure(FailureKind::InvalidMember, "targets must be an array");
    std::vector<call_graph::CallerTarget> out;
    for (const auto& target : targets.as_array()) {
        const json::Value* method = target.find("method_name");
        if (!target.is_object() || !method) throw Failure(FailureKind::MissingMember, "a target has no 'method_name'");
        if (!method->is_string()) throw Failure(FailureKind::InvalidMember, "a target's 'method_name' must be a string");
        const json::Value* class_member = target.find("class_name");
        std::optional<std::string> target_class;
        // An absent class_name and an explicit null both leave the class unset, while an empty
        // string is kept as a class that is set.
        if (class_member && !class_member->is_null()) {
            if (!class_member->is_string())
                throw Failure(FailureKind::InvalidMember, "a target's 'class_name' must be a string or null");
            target_class = class_member->as_string();
        }
        out.push_back({std::move(target_class), method->as_string()});
    }
    return out;
}

}  // namespace

// The two target members are checked before the try block, so a malformed one throws to whoever
// called the handler. Failures of the index lookup or of serializing are instead reported in the
// response's error member.
json::Value process_callers_request(workspace::WorkspaceSessions& sessions, const json::Value& request) {
    std::optional<std::string> target_class;
    if (const json::Value* member = request.find("target_class"); member && !member->is_null()) {
        if (!member->is_string()) throw Failure(FailureKind::InvalidMember, "request member 'target_class' must be a string");
        target_class = member->as_string();
    }
    const std::string target_method = require_string(request, "target_method");
    json::Value response(json::Object{{"type", "callers"}});
    try {
        // Filled locally and added only when complete: if an entry fails to serialize, the partial
        // list is dropped and the catch block answers with an empty one.
        json::Array callers;
        const auto& index = caller_index_for(sessions, request, {target_method});
        for (const auto& entry : index.get_callers(target_class, target_method))
            callers.push_back(to_json(entry));
        response.add("callers", std::move(callers));
        response.add("error", nullptr);
    } catch (const std::exception& failure) {
        response.add("callers", json::Array{});
        response.add("error", failure.what());
    }
    return response;
}

json::Value process_caller_counts_request(workspace::WorkspaceSessions& sessions, const json::Value& request) {
    json::Value response(json::Object{{"type", "caller_counts"}});
    try {
        const json::Value* targets = request.find("targets");
        // Read inside the try block, so a malformed target is answered through the error member
        // here, unlike the members of the callers request. A request without targets counts as an
        // empty list.
        const auto wanted = read_targets(targets ? *targets : json::Value(json::Array{}));
        std::vector<std::string_view> names;
        // The names are views into the strings held by wanted, which must stay alive and unchanged
        // until the counts are fetched.
        for (const auto& target : wanted) names.push_back(target.method_name);
        json::Object counts;
        for (const auto& [key, count] : caller_index_for(sessions, request, names).get_caller_counts(wanted))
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
