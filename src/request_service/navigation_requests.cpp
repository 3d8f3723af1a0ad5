// The descendants, super_analysis, search and call_chain requests.
#include <algorithm>
#include <exception>

#include "call_graph/call_chain.h"
#include "hierarchy_resolution/file_catalogue.h"
#include "method_analysis/super_calls.h"
#include "platform/failure.h"
#include "platform/file_reading.h"
#include "platform/text.h"
#include "python_frontend/parser.h"
#include "python_frontend/tree_access.h"
#include "request_service/handlers.h"
#include "request_service/record_serializers.h"
#include "request_service/request_members.h"
#include "workspace/class_analysis.h"
#include "workspace/navigation.h"

namespace vantel::request_service {

namespace hr = hierarchy_resolution;

namespace {

// The bases of the first class of that name in the file, as the index keeps them.
std::vector<std::string> base_names_in(const python::Tree& tree, const std::string& class_name) {
    // The search stops at the first match in the order class_definitions gives, so a later class
    // of the same name has no influence on the result.
    for (const python::Node* cls : hr::class_definitions(tree))
        if (python::ast::ClassDef(cls).name(tree) == class_name) return hr::class_base_names(tree, cls);
    // A name that the file does not define gives the same empty list as a class without bases;
    // callers cannot tell the two apart from this result.
    return {};
}

}  // namespace

// Both members are checked before the session is looked up, so a malformed request fails without
// touching any workspace. A failure here or in the lookup leaves as an exception.
json::Value process_descendants_request(workspace::WorkspaceSessions& sessions, const json::Value& request) {
    const std::string class_name = require_string(request, "class_name");
    const std::string workspace_root = require_path(request, "workspace_root");
    json::Array descendants;
    for (const auto& entry : workspace::collect_descendant_entries(sessions.session(workspace_root), class_name))
        descendants.push_back(to_json(entry));
    return json::Object{
        {"type", "descendants"}, {"class_name", class_name}, {"descendants", std::move(descendants)}, {"error", nullptr}};
}

// The file is parsed first, only to learn the bases the class declares. Those names feed
// analyse_class, whose MRO chain and class table then let find_super_calls work out where each
// super call in the method leads.
json::Value process_super_analysis_request(workspace::WorkspaceSessions& sessions, const json::Value& request) {
    const std::string file_path = require_path(request, "file_path");
    const std::string class_name = require_string(request, "class_name");
    const std::string method_name = require_string(request, "method_name");
    const std::string workspace_root = require_path(request, "workspace_root");
    std::vector<std::string> base_names;
    try {
        // The tree is held by a temporary that lives until the end of this statement. That is long
        // enough, because base_names_in returns strings of its own and no pointer into the tree is
        // kept.
        base_names = base_names_in(*hr::cached_parse_or_throw(file_path), class_name);
    } catch (const std::exception& failure) {
        // A file that cannot be read or parsed is answered in the super_analysis shape with an
        // empty list. Failures after this point are thrown instead and get the generic error
        // response.
        return json::Object{{"type", "super_analysis"}, {"super_calls", json::Array{}}, {"error", failure.what()}};
    }
    auto& session = sessions.session(workspace_root);
    const auto analysis =
        workspace::analyse_class(session, class_name, base_names, file_path, std::nullopt, std::nullopt);
    // analyse_class hands back an MRO failure as a stored exception. It has to be rethrown before
    // mro_chain is used, and rethrowing the original keeps its type for the error category.
    if (analysis.mro_failure) std::rethrow_exception(analysis.mro_failure);
    json::Array calls;
    for (const auto& call : method_analysis::find_super_calls(file_path, class_name, method_name, analysis.mro_chain,
                                                              analysis.hierarchy.classes))
        calls.push_back(to_json(call));
    return json::Object{{"type", "super_analysis"}, {"super_calls", std::move(calls)}, {"error", nullptr}};
}

json::Value process_search_request(workspace::WorkspaceSessions& sessions, const json::Value& request) {
    const std::string query = lower_ascii(optional_string(request, "query"));
    const std::string workspace_root = optional_path(request, "workspace_root");
    std::vector<std::string> status_filter;
    // A null filter counts as absent. The whole array is checked before the search starts, so one
    // element that is not a string fails the request instead of being skipped.
    if (const json::Value* filter = request.find("status_filter"); filter && !filter->is_null()) {
        if (!filter->is_array()) throw Failure(FailureKind::InvalidMember, "request member 'status_filter' must be an array");
        for (const auto& word : filter->as_array()) {
            if (!word.is_string())
                throw Failure(FailureKind::InvalidMember, "request member 'status_filter' must hold strings");
            status_filter.push_back(word.as_string());
        }
    }
    json::Array results;
    // Without a workspace, or with nothing to match on, the answer is an empty list and no session
    // is looked up. An empty query together with one status word still searches.
    if (workspace_root.empty() || (query.empty() && status_filter.empty()))
        return json::Object{{"type", "search"}, {"results", std::move(results)}, {"error", nullptr}};
    try {
        for (const auto& result : workspace::search_workspace(sessions.session(workspace_root), query, status_filter))
            results.push_back(to_json(result));
    } catch (const std::exception& failure) {
        // A new empty array is sent rather than results, so records gathered before the failure
        // are not passed off as a full answer.
        return json::Object{{"type", "search"},
                            {"results", json::Array{}},
                            {"error", failure.what()},
                            {"error_type", std::string(error_type_name(failure))}};
    }
    return json::Object{{"type", "search"}, {"results", std::move(results)}, {"error", nullptr}};
}

json::Value process_call_chain_request(workspace::WorkspaceSessions& sessions, const json::Value& request) {
    const std::string file_path = require_path(request, "file_path");
    const std::string workspace_root = require_path(request, "workspace_root");
    int max_depth = call_graph::CALL_CHAIN_DEFAULT_DEPTH;
    // The clamp runs on the 64-bit value before it is narrowed to int. Narrowing first could turn
    // 4294967297 into 1; this way it becomes the maximum depth. Anything below -1, such as -5,
    // becomes -1.
    if (const json::Value* depth = request.find("max_depth"); depth && !depth->is_null())
        max_depth = static_cast<int>(std::clamp<std::int64_t>(require_integer(request, "max_depth"), -1, call_graph::CALL_CHAIN_MAX_DEPTH));
    const std::string function_name = optional_string(request, "function_name");
    const json::Value* function_member = request.find("function_name");
    const std::string class_member = optional_string(request, "class_name");
    // Function mode needs a function_name that is present and not null, and a class_name that is
    // absent, null or empty. If both names are given the class wins, and method_name is then
    // required.
    const bool function_mode = function_member && !function_member->is_null() && class_member.empty();
    std::string class_name, method_name;
    if (!function_mode) {
        class_name = require_string(request, "class_name");
        method_name = require_string(request, "method_name");
    }
    const auto failure_record = [](const std::exception& failure) {
        return json::Value(json::Object{{"type", "call_chain"}, {"calls", json::Array{}}, {"error", failure.what()}});
    };
    std::shared_ptr<const python::Tree> tree;
    try {
        // Both modes parse the file here, so an unparsable file gets the call_chain error record
        // whichever mode was asked for. Class mode also takes the base names from this tree.
        tree = hr::cached_parse_or_throw(file_path);
    } catch (const std::exception& failure) {
        return failure_record(failure);
    }
    auto& session = sessions.session(workspace_root);
    std::vector<call_graph::CallChainNode> calls;
    if (function_mode) {
        try {
            calls = call_graph::build_function_call_chain(file_path, function_name, session.index(), workspace_root,
                                                          max_depth);
        } catch (const Failure& failure) {
            // Only failures to reach a file become a call_chain record. Other kinds are rethrown
            // unchanged, and exceptions that are not a Failure pass this handler by; both end in
            // the generic error response.
            if (failure.kind() != FailureKind::OsError && failure.kind() != FailureKind::FileNotFound) throw;
            return failure_record(failure);
        }
    } else {
        const auto analysis = workspace::analyse_class(session, class_name, base_names_in(*tree, class_name), file_path,
                                                       std::nullopt, std::nullopt);
        // The chain is built from mro_chain, so a stored MRO failure has to surface before that
        // call.
        if (analysis.mro_failure) std::rethrow_exception(analysis.mro_failure);
        calls = call_graph::build_call_chain(file_path, class_name, method_name, analysis.mro_chain,
                                             analysis.hierarchy.classes, session.index(), workspace_root, max_depth);
    }
    json::Array nodes;
    for (const auto& node : calls) nodes.push_back(to_json(node));
    return json::Object{{"type", "call_chain"}, {"calls", std::move(nodes)}, {"error", nullptr}};
}

}  // namespace vantel::request_service
