#include "method_analysis/descendant_collection.h"

#include <deque>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "hierarchy_resolution/file_catalogue.h"
#include "hierarchy_resolution/workspace_index.h"
#include "method_analysis/test_files.h"
#include "platform/file_system.h"

namespace vantel::method_analysis {

namespace hr = hierarchy_resolution;

bool are_same_class_definitions(const hr::ClassInfo& a, const hr::ClassInfo& b) {
    return std::set<std::string>(a.methods.begin(), a.methods.end()) ==
               std::set<std::string>(b.methods.begin(), b.methods.end()) &&
           std::set<std::string>(a.bases.begin(), a.bases.end()) == std::set<std::string>(b.bases.begin(), b.bases.end());
}

const TestDescendantMap& test_descendant_map(const std::string& workspace_root, const std::string& root_class,
                                             const std::string& root_class_file) {
    static const TestDescendantMap kEmpty;
    const auto& tests = descendant_caches().tests;
    auto it = tests.find(DescendantKey{workspace_root, root_class, root_class_file});
    return it == tests.end() ? kEmpty : it->second;
}

const DescendantMethodMap& collect_descendant_methods(const std::string& root_class, const std::string& workspace_root,
                                                      const std::optional<std::string>& root_class_file) {
    auto& caches = descendant_caches();
    DescendantKey key{workspace_root, root_class, root_class_file.value_or("")};
    if (auto it = caches.production.find(key); it != caches.production.end()) return it->second;

    DescendantMethodMap production;
    TestDescendantMap tests;
    std::unordered_map<std::string, std::string> first_seen;  // class name to the file first met
    std::unordered_set<std::string> expanded;
    std::deque<std::pair<std::string, std::string>> queue{{root_class, key.class_file}};
    while (!queue.empty()) {
        auto [parent, parent_file] = std::move(queue.front());
        queue.pop_front();
        if (!expanded.insert(parent).second) continue;
        const auto children = hr::find_child_classes(
            parent, workspace_root, parent_file.empty() ? std::nullopt : std::optional<std::string>(parent_file));
        for (const auto& child : children) {
            const auto info = hr::parse_class_info(child.file, child.name);
            if (!info) continue;
            if (auto seen = first_seen.find(child.name); seen != first_seen.end()) {
                if (real_path(seen->second) == real_path(child.file)) continue;
                const auto first = hr::parse_class_info(seen->second, child.name);
                if (first && are_same_class_definitions(*first, *info)) continue;
            } else {
                first_seen.emplace(child.name, child.file);
            }
            queue.emplace_back(child.name, child.file);
            if (is_test_file(child.file, workspace_root)) {
                for (const auto& method : info->methods) {
                    TestDescendantRecord record{child.name, child.file, static_cast<int>(child.line)};
                    if (auto* list = tests.find(method)) list->push_back(std::move(record));
                    else tests.set(method, {std::move(record)});
                }
                continue;
            }
            for (const auto& method : info->methods) {
                DescendantRecord record{child.name, child.file, info->calls_super_same_name(method)};
                if (auto* list = production.find(method)) list->push_back(std::move(record));
                else production.set(method, {std::move(record)});
            }
        }
    }
    caches.tests[key] = std::move(tests);
    return caches.production[key] = std::move(production);
}

}  // namespace vantel::method_analysis
