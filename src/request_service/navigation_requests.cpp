// The descendants, super_analysis and search requests.
#include <exception>

#include "hierarchy_resolution/file_catalogue.h"
#include "method_analysis/super_calls.h"
#include "platform/failure.h"
#include "platform/file_reading.h"
#include "python_frontend/parser.h"
#include "python_frontend/tree_access.h"
#include "request_service/handlers.h"
#include "request_service/record_serializers.h"
#include "request_service/request_members.h"
#include "workspace/class_analysis.h"
#include "workspace/navigation.h"

namespace vantel::request_service {

namespace hr = hierarchy_resolution;

json::Value process_descendants_request(workspace::WorkspaceSessions& sessions, const json::Value& request) {
    const std::string class_name = require_string(request, "class_name");
    const std::string workspace_root = require_string(request, "workspace_root");
    json::Array descendants;
    for (const auto& entry : workspace::collect_descendant_entries(sessions.session(workspace_root), class_name))
        descendants.push_back(to_json(entry));
    return json::Object{
        {"type", "descendants"}, {"class_name", class_name}, {"descendants", std::move(descendants)}, {"error", nullptr}};
}

json::Value process_super_analysis_request(workspace::WorkspaceSessions& sessions, const json::Value& request) {
    const std::string file_path = require_string(request, "file_path");
    const std::string class_name = require_string(request, "class_name");
    const std::string method_name = require_string(request, "method_name");
    const std::string workspace_root = require_string(request, "workspace_root");
    std::vector<std::string> base_names;
    try {
        // Read afresh: a file that does not parse answers with its failure.
        const auto tree = python::parse_module_or_throw(read_file_bytes(file_path), file_path);
        for (const python::Node* cls : hr::class_definitions(*tree))
            if (python::ident(*tree, cls, "name") == class_name) {
                base_names = hr::class_base_names(*tree, cls);
                break;
            }
    } catch (const std::exception& failure) {
        return json::Object{{"type", "super_analysis"}, {"super_calls", json::Array{}}, {"error", failure.what()}};
    }
    auto& session = sessions.session(workspace_root);
    const auto analysis =
        workspace::analyse_class(session, class_name, base_names, file_path, std::nullopt, std::nullopt);
    if (analysis.mro_failure) std::rethrow_exception(analysis.mro_failure);
    json::Array calls;
    for (const auto& call : method_analysis::find_super_calls(file_path, class_name, method_name, analysis.mro_chain,
                                                              analysis.hierarchy.classes))
        calls.push_back(to_json(call));
    return json::Object{{"type", "super_analysis"}, {"super_calls", std::move(calls)}, {"error", nullptr}};
}

json::Value process_search_request(workspace::WorkspaceSessions& sessions, const json::Value& request) {
    std::string query = optional_string(request, "query");
    for (char& c : query)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::string workspace_root = optional_string(request, "workspace_root");
    std::vector<std::string> status_filter;
    if (const json::Value* filter = request.find("status_filter"); filter && !filter->is_null()) {
        if (!filter->is_array()) throw Failure(FailureKind::InvalidMember, "request member 'status_filter' must be an array");
        for (const auto& word : filter->as_array()) {
            if (!word.is_string())
                throw Failure(FailureKind::InvalidMember, "request member 'status_filter' must hold strings");
            status_filter.push_back(word.as_string());
        }
    }
    json::Array results;
    if (workspace_root.empty() || (query.empty() && status_filter.empty()))
        return json::Object{{"type", "search"}, {"results", std::move(results)}, {"error", nullptr}};
    try {
        for (const auto& result : workspace::search_workspace(sessions.session(workspace_root), query, status_filter))
            results.push_back(to_json(result));
    } catch (const std::exception& failure) {
        return json::Object{{"type", "search"},
                            {"results", json::Array{}},
                            {"error", failure.what()},
                            {"error_type", std::string(error_type_name(failure))}};
    }
    return json::Object{{"type", "search"}, {"results", std::move(results)}, {"error", nullptr}};
}

}  // namespace vantel::request_service
