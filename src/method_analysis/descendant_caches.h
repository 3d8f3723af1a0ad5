// The per-class caches of the descendant walk of one workspace.
#pragma once

#include <string>
#include <unordered_map>

#include "method_analysis/descendant_records.h"

namespace vantel::method_analysis {

// Key: root class name and root class file ("" when none).
struct DescendantKey {
    std::string class_name;
    std::string class_file;
    friend bool operator==(const DescendantKey&, const DescendantKey&) = default;
};

struct DescendantKeyHash {
    std::size_t operator()(const DescendantKey& k) const {
        const std::hash<std::string> h;
        return h(k.class_name) ^ (h(k.class_file) * 1009);
    }
};

struct DescendantCaches {
    std::unordered_map<DescendantKey, DescendantMethodMap, DescendantKeyHash> production;
    std::unordered_map<DescendantKey, TestDescendantMap, DescendantKeyHash> tests;
};

}  // namespace vantel::method_analysis
