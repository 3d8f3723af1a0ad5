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

// Records the caches may hold before they start over: every class of a deep
// chain has every class below it as a descendant, which grows with the square
// of the chain.
inline constexpr std::size_t DESCENDANT_CACHE_MAX_RECORDS = 2'000'000;

struct DescendantCaches {
    std::unordered_map<DescendantKey, DescendantMethodMap, DescendantKeyHash> production;
    std::unordered_map<DescendantKey, TestDescendantMap, DescendantKeyHash> tests;
    std::size_t records = 0;  // descendant records held by both maps
    std::size_t max_records = DESCENDANT_CACHE_MAX_RECORDS;

    // The production cache only, when one file of the workspace changed.
    void drop_production() {
        production.clear();
        records = 0;
        for (const auto& [key, map] : tests)
            for (const auto& [method, list] : map) records += list.size();
    }
};

}  // namespace vantel::method_analysis
