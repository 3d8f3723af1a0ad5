// The per-root-class caches of the descendant walk, shared by every request.
#pragma once

#include <string>
#include <unordered_map>

#include "method_analysis/descendant_records.h"

namespace vantel::method_analysis {

// Key: workspace root, root class name and root class file ("" when none).
struct DescendantKey {
    std::string workspace_root;
    std::string class_name;
    std::string class_file;
    friend bool operator==(const DescendantKey&, const DescendantKey&) = default;
};

struct DescendantKeyHash {
    std::size_t operator()(const DescendantKey& k) const {
        const std::hash<std::string> h;
        return h(k.workspace_root) ^ (h(k.class_name) * 31) ^ (h(k.class_file) * 1009);
    }
};

struct DescendantCaches {
    std::unordered_map<DescendantKey, DescendantMethodMap, DescendantKeyHash> production;
    std::unordered_map<DescendantKey, TestDescendantMap, DescendantKeyHash> tests;
};

DescendantCaches& descendant_caches();

// Both caches, for an invalidated workspace.
void drop_descendant_caches(const std::string& workspace_root);
// The production cache only, when one file of the workspace is re-indexed.
void drop_production_descendants(const std::string& workspace_root);

}  // namespace vantel::method_analysis
