/*
 * Walks the classes below a root class and files each one under every method it defines, in a
 * production map or a test map depending on where its file lies. collect_descendant_methods does
 * the walk and stores both maps under one key; a later call with that key returns the stored
 * production map. test_descendant_map only looks up, so it has something to find only after that
 * walk.
 */
#include "method_analysis/descendant_collection.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "hierarchy_resolution/file_catalogue.h"
#include "hierarchy_resolution/test_locations.h"
#include "platform/file_system.h"

namespace vantel::method_analysis {

namespace hr = hierarchy_resolution;

// Comparing as sets makes order and repeats irrelevant: methods {run, stop} equal {stop, run,
// run}. Method bodies and line numbers are not compared.
bool are_same_class_definitions(const hr::ClassInfo& a, const hr::ClassInfo& b) {
    return std::set<std::string>(a.methods.begin(), a.methods.end()) ==
               std::set<std::string>(b.methods.begin(), b.methods.end()) &&
           std::set<std::string>(a.bases.begin(), a.bases.end()) == std::set<std::string>(b.bases.begin(), b.bases.end());
}

const TestDescendantMap& test_descendant_map(const DescendantCaches& caches, const std::string& root_class,
                                             const std::string& root_class_file) {
    // A static empty map gives the function something to return by reference when the key is
    // absent.
    static const TestDescendantMap kEmpty;
    auto it = caches.tests.find(DescendantKey{root_class, root_class_file});
    return it == caches.tests.end() ? kEmpty : it->second;
}

// The returned reference points into the cache. Later insertions leave it valid, but it dangles
// once the entry is erased or the cache cleared, which a later call for another class can do.
const DescendantMethodMap& collect_descendant_methods(DescendantCaches& caches, const hr::WorkspaceIndex& index,
                                                      const std::string& workspace_root, const std::string& root_class,
                                                      const std::optional<std::string>& root_class_file) {
    DescendantKey key{root_class, root_class_file.value_or("")};
    if (auto it = caches.production.find(key); it != caches.production.end()) return it->second;

    DescendantMethodMap production;
    TestDescendantMap tests;
    std::unordered_map<std::string, std::string> first_seen;  // class name to the file first met
    // The root is in the set from the start, so an inheritance cycle that leads back to its name
    // is not walked again.
    std::unordered_set<std::string> walked{root_class};       // each class name is walked below once
    hr::for_each_descendant(
        index, root_class, key.class_file.empty() ? std::nullopt : std::optional<std::string>(key.class_file),
        [&](const hr::ChildEntry& child, const std::string&) {
            const auto info = hr::find_class_record(child.file, child.name);
            if (!info) return hr::DescendantStep::Pass;
            // A name met before is skipped when it is the same file under another path or an equal
            // definition. A different class that shares the name goes on and gets its own records.
            if (auto seen = first_seen.find(child.name); seen != first_seen.end()) {
                if (real_path(seen->second) == real_path(child.file)) return hr::DescendantStep::Pass;
                const auto first = hr::find_class_record(seen->second, child.name);
                if (first && are_same_class_definitions(*first, *info)) return hr::DescendantStep::Pass;
            } else {
                first_seen.emplace(child.name, child.file);
            }
            // Only the first class of a name is descended into. A second, different one is still
            // recorded below, but its children are looked up by name and would repeat the first
            // walk.
            const auto step = walked.insert(child.name).second ? hr::DescendantStep::Descend : hr::DescendantStep::Pass;
            if (hr::is_test_file(child.file, workspace_root)) {
                for (const auto& method : info->methods) {
                    TestDescendantRecord record{child.name, child.file, static_cast<int>(child.line)};
                    if (auto* list = tests.find(method)) list->push_back(std::move(record));
                    else tests.set(method, {std::move(record)});
                }
                return step;
            }
            for (const auto& method : info->methods) {
                DescendantRecord record{child.name, child.file, info->calls_super_same_name(method)};
                if (auto* list = production.find(method)) list->push_back(std::move(record));
                else production.set(method, {std::move(record)});
            }
            return step;
        });
    std::size_t records = 0;
    for (const auto& [method, list] : production) records += list.size();
    for (const auto& [method, list] : tests) records += list.size();
    // The cap empties both maps before the new result goes in: with 1,999,990 records held and 20
    // new ones, the count restarts at 20. A single walk larger than the cap is still stored, since
    // the caller needs a reference to it.
    if (caches.records + records > caches.max_records) {
        caches.production.clear();
        caches.tests.clear();
        caches.records = 0;
    }
    caches.records += records;
    caches.tests[key] = std::move(tests);
    return caches.production[key] = std::move(production);
}

}  // namespace vantel::method_analysis
