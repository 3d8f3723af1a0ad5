/*
 * Gives each definition of a method along an MRO chain a status. compute_method_statuses first
 * passes over the chain to learn each method's first definer and number of definers, then builds
 * one record per class and method, and finally sorts them. Position in the chain decides between
 * owning, overriding and shadowed; abstract bodies and, for the chain's first class, the
 * descendants below it can then replace that status. The small lookup functions answer the same
 * questions for a single method.
 */
#include "method_analysis/method_statuses.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vantel::method_analysis {

using hierarchy_resolution::ClassInfo;
using hierarchy_resolution::HierarchyMap;

std::string_view status_word(MethodStatusWord status) {
    switch (status) {
    case MethodStatusWord::Owns: return "owns";
    case MethodStatusWord::Overrides: return "overrides";
    case MethodStatusWord::Shadowed: return "shadowed";
    case MethodStatusWord::Abstract: return "abstract";
    case MethodStatusWord::Cooperative: return "cooperative";
    case MethodStatusWord::Overridden: return "overridden";
    }
    // Reached only by a value outside the named enumerators, such as one made by a cast.
    return "owns";
}

std::optional<std::string> find_effective_class(std::string_view method_name, const std::vector<std::string>& mro_chain,
                                                const HierarchyMap& hierarchy) {
    for (const auto& name : mro_chain) {
        const ClassInfo* info = hierarchy.find(name);
        if (info && info->defines(method_name)) return name;
    }
    return std::nullopt;
}

int count_definitions(std::string_view method_name, const std::vector<std::string>& mro_chain,
                      const HierarchyMap& hierarchy) {
    int count = 0;
    for (const auto& name : mro_chain) {
        const ClassInfo* info = hierarchy.find(name);
        if (info && info->defines(method_name)) ++count;
    }
    return count;
}

// A method with no recorded body shape counts as not abstract.
bool is_abstract_method(const ClassInfo& class_info, std::string_view method_name) {
    const auto* shape = class_info.method_body_shapes.find(method_name);
    return shape && hierarchy_resolution::is_abstract_shape(*shape);
}

std::vector<MethodStatus> compute_method_statuses(const std::vector<std::string>& mro_chain,
                                                  const HierarchyMap& hierarchy,
                                                  const std::optional<std::string>& cursor_method,
                                                  const DescendantMethodMap* descendant_method_map) {
    std::vector<MethodStatus> records;
    if (mro_chain.empty()) return records;
    // The front of the chain is the analysed class, the only one whose records take descendants
    // into account.
    const std::string& root = mro_chain.front();

    // The chain's classes, each looked up once, and for every method name
    // its first definer and how many classes define it, learnt in one pass:
    // asking every definer about every method made a long chain of classes
    // with methods, or a class with many methods, cost quadratic time.
    struct Definer {
        const std::string* name;
        const ClassInfo* info;
    };
    struct Definers {
        std::size_t first = 0;
        std::size_t last = 0;  // the latest definer counted, so a repeated name counts once per class
        int count = 0;
    };
    std::vector<Definer> definers;
    // The keys are views into the method names held by the hierarchy, so the hierarchy must stay
    // unchanged while this map is in use.
    std::unordered_map<std::string_view, Definers> by_method;
    for (const auto& name : mro_chain) {
        const ClassInfo* info = hierarchy.find(name);
        // Names missing from the hierarchy take no slot, so positions in definers can differ from
        // positions in the chain: for C, X, A with X missing, A is at 1.
        if (!info) continue;
        const std::size_t at = definers.size();
        definers.push_back({&name, info});
        for (const auto& method : info->methods) {
            // try_emplace keeps an existing entry, so first stays at the earliest definer, the one
            // that wins in MRO order.
            Definers& known = by_method.try_emplace(method, Definers{at, at, 0}).first->second;
            if (known.count > 0 && known.last == at) continue;
            known.last = at;
            ++known.count;
        }
    }

    for (const auto& definer : definers) {
        const ClassInfo& info = *definer.info;
        for (const auto& method : info.methods) {
            const Definers& found = by_method.find(method)->second;
            const std::string* effective = definers[found.first].name;
            const int count = found.count;
            MethodStatus record;
            record.name = method;
            record.defined_in = *definer.name;
            record.effective_class = *effective;
            // For the chain C, B, A where B and A define run, the count is 2 and the first definer
            // is B: B overrides and A is shadowed. A method defined by C alone has count 1 and is
            // owned.
            record.status = count == 1                    ? MethodStatusWord::Owns
                            : *effective == *definer.name ? MethodStatusWord::Overrides
                                                          : MethodStatusWord::Shadowed;
            // A shadowed definition keeps its status even when its body is abstract, because it is
            // not the one in effect.
            if (record.status != MethodStatusWord::Shadowed) {
                // Abstract is tested before descendants, so an abstract method of the root lists
                // no overriders and reports no downstream overrides.
                if (is_abstract_method(info, method)) {
                    record.status = MethodStatusWord::Abstract;
                } else if (*definer.name == root && descendant_method_map) {
                    if (const auto* descendants = descendant_method_map->find(method)) {
                        bool any = false, all_call_super = true;
                        std::unordered_set<std::string_view> seen;
                        for (const auto& d : *descendants) {
                            // A descendant carrying the root's own name is not counted as
                            // overriding it.
                            if (d.class_name == root) continue;
                            any = true;
                            all_call_super = all_call_super && d.calls_super_same_name;
                            // This comes after the vote above on purpose: a second class with the
                            // same name is listed once, yet its missing super call still turns the
                            // status from cooperative to overridden. The first record met decides
                            // which of the two lists the name joins.
                            if (!seen.insert(d.class_name).second) continue;
                            record.overridden_by.push_back(d.class_name);
                            (d.calls_super_same_name ? record.overriders_with_super : record.overriders_without_super)
                                .push_back(d.class_name);
                        }
                        // Without this check, a list holding only the root's own name would count
                        // as cooperative, since all_call_super starts true.
                        if (any)
                            record.status = all_call_super ? MethodStatusWord::Cooperative : MethodStatusWord::Overridden;
                    }
                }
            }
            record.file = info.file;
            if (const int* line = info.method_lines.find(method)) record.line = *line;
            if (const std::string* doc = info.method_docstrings.find(method)) record.docstring = *doc;
            record.has_downstream_overrides = !record.overridden_by.empty();
            records.push_back(std::move(record));
        }
    }

    // Sorted by place, then moved once: a record holds a dozen members.
    std::vector<std::uint32_t> order(records.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting indices leaves the records in place while they are compared. Being stable, it keeps
    // chain order for records equal in name and class.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t i, std::uint32_t j) {
        const MethodStatus& a = records[i];
        const MethodStatus& b = records[j];
        const bool a_cursor = cursor_method && a.name == *cursor_method;
        const bool b_cursor = cursor_method && b.name == *cursor_method;
        if (a_cursor != b_cursor) return a_cursor;
        if (a.name != b.name) return a.name < b.name;
        return a.defined_in < b.defined_in;
    });
    std::vector<MethodStatus> sorted;
    sorted.reserve(records.size());
    // Each index occurs once in order, so no record is moved from twice.
    for (const std::uint32_t i : order) sorted.push_back(std::move(records[i]));
    return sorted;
}

}  // namespace vantel::method_analysis
