/*
 * Answers two kinds of question about a workspace's classes: what lies below a class, and which
 * classes or methods match a query. Both get their status words from analyse_class, keeping only
 * the records whose defining class is the one asked about, so inherited methods do not appear. The
 * descendant walk analyses each child inside its callback, while the search goes through the
 * session's class index and calls compute_class_statuses for each class whose record it finds. A
 * class whose analysis throws does not end either operation.
 */
#include "workspace/navigation.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "hierarchy_resolution/file_catalogue.h"
#include "hierarchy_resolution/test_locations.h"
#include "platform/failure.h"
#include "platform/text.h"
#include "workspace/class_analysis.h"

namespace vantel::workspace {

namespace hr = hierarchy_resolution;
namespace ma = method_analysis;

std::vector<DescendantEntry> collect_descendant_entries(WorkspaceSession& session, const std::string& class_name) {
    std::vector<DescendantEntry> entries;
    std::unordered_set<std::string> seen;  // the requested class is not: a namesake below is listed
    const auto& index = session.index();
    hr::for_each_descendant(
        index, class_name, std::nullopt,
        [&](const hr::ChildEntry& child, const std::string& parent) {
            // A name met again under another parent keeps its first entry and first parent. If B
            // and C both derive from A, and D from both, D is listed once, with parent B when B's
            // children come first.
            if (!seen.insert(child.name).second) return hr::DescendantStep::Pass;
            DescendantEntry entry;
            entry.name = child.name;
            entry.file = child.file;
            entry.line = child.line;
            entry.parent = parent;
            entry.is_test = hr::is_test_file(child.file, session.root());
            try {
                const auto analysis = analyse_class(session, child.name, child.bases, child.file,
                                                    static_cast<int>(child.line), std::nullopt);
                if (const hr::ClassInfo* own = analysis.hierarchy.classes.find(child.name)) {
                    entry.methods = own->methods;
                    entry.method_lines = own->method_lines;
                }
                // Without an MRO the entry still carries its methods and lines, only no statuses.
                if (!analysis.mro_error)
                    for (const auto& record : analysis.methods)
                        if (record.defined_in == child.name)
                            entry.method_statuses.set(record.name, std::string(ma::status_word(record.status)));
            } catch (const std::exception&) {
                // A descendant whose statuses fail is still listed, with what its file says.
                if (auto own = hr::parse_class_info_at(child.file, child.name, static_cast<int>(child.line))) {
                    entry.methods = own->methods;
                    entry.method_lines = own->method_lines;
                }
            }
            entries.push_back(std::move(entry));
            return hr::DescendantStep::Descend;
        },
        hr::ChildKeys::NameOnly);
    return entries;
}

OrderedMap<std::string> compute_class_statuses(WorkspaceSession& session, const std::string& class_name,
                                               const std::string& file_path, const hr::ClassInfo& class_info) {
    OrderedMap<std::string> statuses;
    if (class_info.methods.empty()) return statuses;
    try {
        const auto analysis =
            analyse_class(session, class_name, class_info.bases, file_path, std::nullopt, std::nullopt);
        // An MRO failure comes back inside the result instead of being thrown. Rethrowing it sends
        // it through the handler below, so it is logged and gives an empty map like any other
        // failure.
        if (analysis.mro_failure) std::rethrow_exception(analysis.mro_failure);
        for (const auto& record : analysis.methods)
            if (record.defined_in == class_name) statuses.set(record.name, std::string(ma::status_word(record.status)));
        // Methods in the given record that the analysis did not report for this class still get a
        // status, placed after the reported ones.
        for (const auto& method : class_info.methods)
            if (!statuses.contains(method)) statuses.set(method, "owns");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "[VANTEL] _compute_class_statuses failed for %s in %s: %s: %s\n", class_name.c_str(),
                     file_path.c_str(), std::string(error_type_name(failure)).c_str(), failure.what());
        std::fflush(stderr);
        // Statuses already collected are dropped, so callers get a full map or an empty one.
        return {};
    }
    return statuses;
}

std::vector<SearchResult> search_workspace(WorkspaceSession& session, const std::string& query,
                                           const std::vector<std::string>& status_filter) {
    std::vector<SearchResult> results;
    const auto wanted = [&](const std::string& status) {
        return status_filter.empty() || std::find(status_filter.begin(), status_filter.end(), status) != status_filter.end();
    };
    for (const auto& [name, location] : session.index().class_index) {
        // Only the name is lowered here, so the query must arrive in lower case. An empty query
        // matches every class.
        const bool name_matches = query.empty() || lower_ascii(name).find(query) != std::string::npos;
        const auto catalogue = hr::ensure_file_classes(location.file);
        const hr::ClassInfo* record = catalogue ? catalogue->find(name) : nullptr;
        if (!record) {
            // Without a record there are no methods to list, so the class stands alone, counted as
            // "owns", and only for a non-empty query that its name matches.
            if (name_matches && !query.empty() && wanted("owns"))
                results.push_back({name, "", location.file, location.line, "owns"});
            continue;
        }
        const auto statuses = compute_class_statuses(session, name, location.file, *record);
        // Also passes over a class that has no methods, even when its name matches.
        if (statuses.empty()) continue;
        for (const auto& method : record->methods) {
            // A matching class name brings in all its methods. With query "save", class Saver
            // lists both open and save_all, while class Store lists only save_all.
            if (!name_matches && lower_ascii(method).find(query) == std::string::npos) continue;
            const std::string* status = statuses.find(method);
            if (!status || !wanted(*status)) continue;
            const int* line = record->method_lines.find(method);
            // A method without a recorded line is shown at the line of its class.
            results.push_back({name, method, location.file, line ? *line : record->line, *status});
        }
    }
    return results;
}

}  // namespace vantel::workspace
