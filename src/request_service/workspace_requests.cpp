// The index, invalidate and workspace_scan requests: build or restore a
// workspace's class index ahead of use, forget what a change made stale, and
// run one of the workspace-wide scans.
#include <exception>

#include "request_service/envelope.h"
#include "request_service/handlers.h"
#include "request_service/record_serializers.h"
#include "request_service/request_members.h"
#include "workspace/scans.h"
#include "workspace/index_store.h"

namespace vantel::request_service {

// A missing workspace_root fails before the try block, so it reaches the caller as an exception.
// Any std::exception raised later, while reading cache_dir or building the index, becomes a reply
// with its error set.
json::Value process_index_request(workspace::WorkspaceSessions& sessions, const json::Value& request) {
    const std::string workspace_root = require_path(request, "workspace_root");
    try {
        const std::string cache_dir = optional_path(request, "cache_dir");
        // This has to come before the index is asked for, so that the build can use the directory.
        // The call names no session, so the setting is not tied to this workspace; an absent or
        // empty cache_dir leaves it alone.
        if (!cache_dir.empty()) workspace::set_cache_dir(cache_dir);
        workspace::WorkspaceSession& session = sessions.session(workspace_root);
        const auto& index = session.index();
        // Read after index(), so that the counts describe the index just obtained.
        const auto& info = session.build_info();
        return json::Object{
            {"type", "index"},
            {"workspace_root", workspace_root},
            {"class_count", static_cast<long long>(index.class_index.size())},
            {"cache", info.cache},
            {"reused_files", static_cast<long long>(info.reused_files)},
            {"reparsed_files", static_cast<long long>(info.reparsed_files)},
            {"error", nullptr},
        };
    } catch (const std::exception& failure) {
        return json::Object{{"type", "index"}, {"error", failure.what()}, {"error_type", error_type_name(failure)}};
    }
}

// With both members given, only that file is invalidated; with workspace_root alone, the whole
// root is. The reply is the same whether or not a session was found.
json::Value process_invalidate(workspace::WorkspaceSessions& sessions, const json::Value& request) {
    const std::string file = optional_path(request, "file");
    const std::string workspace_root = optional_path(request, "workspace_root");
    if (!file.empty() && !workspace_root.empty()) sessions.invalidate_file(file, workspace_root);
    else if (!workspace_root.empty()) sessions.invalidate_root(workspace_root);
    // An edited pyproject.toml is read again, and descendants walked afresh.
    if (auto* session = sessions.find(workspace_root)) session->drop_analysis_caches();
    return json::Object{{"type", "invalidate"}, {"error", nullptr}};
}

json::Value process_workspace_scan(workspace::WorkspaceSessions& sessions, const json::Value& request) {
    const std::string workspace_root = require_path(request, "workspace_root");
    const std::string asked = optional_string(request, "scan_mode", "dead");
    auto& session = sessions.session(workspace_root);
    // Changed only for a recognised scan, so the reply names the scan that ran: a scan_mode of
    // "foo" falls to the last branch and is answered as "dead".
    std::string mode = "dead";
    json::Serialized found;
    // Each call writes a complete array into the same text, so exactly one branch may call it
    // once. No records still gives an empty array.
    const auto add_all = [&](const auto& records) {
        json::Writer writer(found.text);
        writer.begin_array();
        for (const auto& record : records) write_json(writer, record);
        writer.end_array();
    };
    if (asked == "unique") {
        mode = asked;
        add_all(workspace::scan_unique(session));
    } else if (asked == "conflicts") {
        mode = asked;
        add_all(workspace::scan_mro_conflicts(session));
    } else if (asked == "name_collisions") {
        mode = asked;
        add_all(workspace::scan_name_collisions(session));
    } else {
        add_all(workspace::scan_workspace(session));
    }
    // The records go under "dead_code" whichever scan ran; scan_mode tells the reader what they
    // are.
    return json::Object{{"type", "workspace_scan"}, {"scan_mode", mode}, {"dead_code", std::move(found)}, {"error", nullptr}};
}

}  // namespace vantel::request_service
