// The index and invalidate requests: build or restore a workspace's class
// index ahead of use, and forget what a change made stale.
#include <exception>

#include "hierarchy_resolution/index_store.h"
#include "hierarchy_resolution/workspace_index.h"
#include "method_analysis/descendant_caches.h"
#include "request_service/envelope.h"
#include "request_service/handlers.h"
#include "request_service/request_members.h"
#include "rules/rule_config.h"

namespace vantel::request_service {

namespace hr = hierarchy_resolution;

json::Value process_index_request(const json::Value& request) {
    const std::string workspace_root = require_string(request, "workspace_root");
    try {
        const std::string cache_dir = optional_string(request, "cache_dir");
        if (!cache_dir.empty()) hr::set_cache_dir(cache_dir);
        const auto& index = hr::build_workspace_index(workspace_root);
        const auto& infos = hr::workspace_index_state().build_info;
        const auto info = infos.count(workspace_root) ? infos.at(workspace_root) : hr::IndexBuildInfo{};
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

json::Value process_invalidate(const json::Value& request) {
    const std::string file = optional_string(request, "file");
    const std::string workspace_root = optional_string(request, "workspace_root");
    if (!file.empty() && !workspace_root.empty()) hr::invalidate_file(file, workspace_root);
    else if (!workspace_root.empty()) hr::invalidate_workspace_index(workspace_root);
    method_analysis::drop_descendant_caches(workspace_root);
    rules::rules_state().config_cache.erase(workspace_root);
    return json::Object{{"type", "invalidate"}, {"error", nullptr}};
}

}  // namespace vantel::request_service
