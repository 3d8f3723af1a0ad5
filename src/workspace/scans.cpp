#include "workspace/scans.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "hierarchy_resolution/file_catalogue.h"
#include "hierarchy_resolution/mro.h"
#include "hierarchy_resolution/test_locations.h"
#include "method_analysis/descendant_collection.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "python_frontend/tree_access.h"
#include "source_models/language_registry.h"
#include "source_models/tree_sitter_frontend.h"
#include "workspace/class_analysis.h"

namespace vantel::workspace {

namespace hr = hierarchy_resolution;
namespace ma = method_analysis;

namespace {

std::string pair_key(const std::string& a, const std::string& b) {
    std::string key = a;
    key.push_back('\0');
    key += b;
    return key;
}

template <typename Record>
void sort_by_file_class_method(std::vector<Record>& records) {
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return std::tie(a.file, a.class_name, a.method) < std::tie(b.file, b.class_name, b.method);
    });
}

int first_line_of(const std::vector<std::pair<std::string, int>>& methods, const std::string& method) {
    for (const auto& [name, line] : methods)
        if (name == method) return line;
    return 0;
}

using MethodList = std::vector<std::pair<std::string, int>>;

// The functions directly in a class body, in source order, at their shown lines.
MethodList python_methods(const python::Tree& tree, const python::Node* cls) {
    MethodList methods;
    for (const python::Node* member : python::nodes(cls, "body"))
        if (python::is_function_def(member))
            methods.emplace_back(std::string(python::ident(tree, member, "name")), hr::def_line(member));
    return methods;
}

MethodList tree_sitter_methods(const source_models::TreeSitterClass& record) {
    MethodList methods;
    for (const auto& method : record.methods) methods.emplace_back(method, source_models::method_line_of(record, method));
    return methods;
}

// The tree of a Python file for this reading only; none when it does not parse.
std::shared_ptr<const python::Tree> read_python(const std::string& file) {
    const auto mtime = file_mtime(file);
    return mtime ? hr::passing_parse(file, *mtime) : nullptr;
}

// For each class name of the file, the method list of its first class.
std::unordered_map<std::string, MethodList> methods_by_class(const std::string& file) {
    std::unordered_map<std::string, MethodList> out;
    if (file.empty()) return out;
    if (source_models::is_python(file)) {
        const auto tree = read_python(file);
        if (!tree) return out;
        for (const python::Node* cls : hr::class_definitions(*tree))
            out.try_emplace(std::string(python::ident(*tree, cls, "name")), python_methods(*tree, cls));
        return out;
    }
    try {
        for (const auto& record : source_models::extract_classes_from_file(file))
            out.try_emplace(record.class_name, tree_sitter_methods(record));
    } catch (const std::exception&) {
    }
    return out;
}

// A class's hierarchy and MRO, built once per scan whatever method is asked
// of it; absent when either cannot be built.
struct Linearized {
    hr::Hierarchy hierarchy;
    std::vector<std::string> chain;
};

class ScanContext {
public:
    explicit ScanContext(WorkspaceSession& session) : session_(session) {}

    const Linearized* linearized(const std::string& name, const std::vector<std::string>& bases,
                                 const std::string& file, int line) {
        std::string key = pair_key(pair_key(name, file), std::to_string(line));
        if (auto it = built_.find(key); it != built_.end()) return it->second ? &*it->second : nullptr;
        std::optional<Linearized> result;
        try {
            hr::HierarchySources sources = session_.hierarchy_sources();
            sources.memo = &memo_;
            Linearized built{hr::build_hierarchy(name, bases, file, sources, line), {}};
            const hr::HierarchyMap& classes = built.hierarchy.classes;
            built.chain = hr::compute_mro(name, [&](std::string_view n) -> const std::vector<std::string>* {
                const hr::ClassInfo* info = classes.find(n);
                return info ? &info->bases : nullptr;
            });
            result = std::move(built);
        } catch (const std::exception&) {
        }
        auto& slot = built_[key];
        slot = std::move(result);
        return slot ? &*slot : nullptr;
    }

    // The method list of every class of a file, read once per scan.
    const std::vector<std::pair<std::string, int>>& methods_of(const std::string& file, const std::string& name) {
        static const std::vector<std::pair<std::string, int>> kNone;
        auto it = methods_.find(file);
        if (it == methods_.end()) it = methods_.emplace(file, methods_by_class(file)).first;
        const auto found = it->second.find(name);
        return found == it->second.end() ? kNone : found->second;
    }

    WorkspaceSession& session() { return session_; }

    // Asked of every descendant visited, for every method of every class.
    bool is_test_file(const std::string& file) {
        auto it = test_files_.find(file);
        if (it == test_files_.end()) it = test_files_.emplace(file, hr::is_test_file(file, session_.root())).first;
        return it->second;
    }

private:
    WorkspaceSession& session_;
    hr::LookupMemo memo_;
    std::unordered_map<std::string, std::optional<Linearized>> built_;
    std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::pair<std::string, int>>>> methods_;
    std::unordered_map<std::string, bool> test_files_;
};

struct ShadowingDescendant {
    std::string class_name;
    std::string file;
    std::int64_t line = 0;
    std::string effective_in;
};

// The descendants (depth-first, parents first) in whose MRO another class's
// definition of the method wins over the scanned class's.
std::vector<ShadowingDescendant> find_shadowing_descendants(ScanContext& context, const std::string& class_name,
                                                            const std::string& method_name,
                                                            const std::string& class_file) {
    std::vector<ShadowingDescendant> found;
    const auto& index = context.session().index();
    std::unordered_map<std::string, std::string> visited;  // class name to the file it was first met under
    struct Frame {
        std::vector<hr::ChildEntry> children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    const auto enter = [&](const std::string& current, const std::string& current_file) {
        if (!visited.emplace(current, current_file).second) return;
        stack.push_back({hr::find_child_classes(index, current,
                                                current_file.empty() ? std::nullopt
                                                                     : std::optional<std::string>(current_file)),
                         0});
    };
    enter(class_name, class_file);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.size()) {
            stack.pop_back();
            continue;
        }
        const hr::ChildEntry child = frame.children[frame.next++];
        if (context.is_test_file(child.file)) continue;
        if (auto seen = visited.find(child.name); seen != visited.end()) {
            if (real_path(seen->second) == real_path(child.file)) continue;
            const auto first = hr::parse_class_info(seen->second, child.name);
            const auto again = hr::parse_class_info(child.file, child.name);
            if (first && again && ma::are_same_class_definitions(*first, *again)) continue;
        }
        const Linearized* built = context.linearized(child.name, child.bases, child.file, static_cast<int>(child.line));
        if (!built) continue;
        for (const auto& name : built->chain) {
            const hr::ClassInfo* entry = built->hierarchy.classes.find(name);
            if (!entry || !entry->defines(method_name)) continue;
            if (name != class_name) found.push_back({child.name, child.file, child.line, name});
            break;
        }
        enter(child.name, child.file);
    }
    return found;
}

bool is_ancestor_of(const std::string& potential_ancestor, const std::string& class_name,
                    const hr::HierarchyMap& hierarchy) {
    std::deque<std::string> queue;
    if (const hr::ClassInfo* entry = hierarchy.find(class_name)) queue.assign(entry->bases.begin(), entry->bases.end());
    std::unordered_set<std::string> seen;
    while (!queue.empty()) {
        std::string name = std::move(queue.front());
        queue.pop_front();
        if (!seen.insert(name).second) continue;
        if (name == potential_ancestor) return true;
        if (const hr::ClassInfo* entry = hierarchy.find(name))
            for (const auto& base : entry->bases) queue.push_back(base);
    }
    return false;
}

}  // namespace

std::vector<WorkspaceClass> collect_all_classes(const std::string& workspace_root) {
    OrderedMap<WorkspaceClass> collected;
    const auto keep = [&](WorkspaceClass entry) {
        std::string key = pair_key(entry.name, entry.file);
        if (WorkspaceClass* held = collected.find(key)) *held = std::move(entry);
        else collected.set(std::move(key), std::move(entry));
    };
    for (const auto& [file, mtime] : walk_workspace_files(workspace_root)) {
        if (source_models::is_python(file)) {
            const auto tree = read_python(file);
            if (!tree) continue;
            for (const python::Node* cls : hr::class_definitions(*tree))
                keep({std::string(python::ident(*tree, cls, "name")), file, static_cast<int>(cls->lineno),
                      hr::class_base_names(*tree, cls)});
            continue;
        }
        try {
            for (auto& record : source_models::extract_classes_from_file(file))
                keep({std::move(record.class_name), file, record.class_line, std::move(record.base_names)});
        } catch (const std::exception&) {
        }
    }
    std::vector<WorkspaceClass> out;
    out.reserve(collected.size());
    for (auto& [key, entry] : collected) out.push_back(std::move(entry));
    return out;
}

std::vector<std::pair<std::string, int>> get_class_methods(const std::string& file_path, const std::string& class_name) {
    auto all = methods_by_class(file_path);
    auto it = all.find(class_name);
    return it == all.end() ? MethodList{} : std::move(it->second);
}

std::vector<OverriddenMethod> scan_workspace(WorkspaceSession& session) {
    ScanContext context(session);
    const auto classes = collect_all_classes(session.root());
    std::unordered_map<std::string, const WorkspaceClass*> name_to_info;
    for (const auto& entry : classes) name_to_info.emplace(entry.name, &entry);
    const auto& index = session.index();

    OrderedMap<OverriddenMethod> best;
    for (const auto& entry : classes) {
        for (const auto& [method, line] : context.methods_of(entry.file, entry.name)) {
            for (const auto& shadowing : find_shadowing_descendants(context, entry.name, method, entry.file)) {
                OverriddenMethod record{entry.file, entry.name, method, line, "overridden", shadowing.effective_in, "", 0};
                if (auto it = name_to_info.find(shadowing.effective_in); it != name_to_info.end()) {
                    record.effective_file = it->second->file;
                    record.effective_line =
                        first_line_of(context.methods_of(record.effective_file, shadowing.effective_in), method);
                }
                std::string key = pair_key(pair_key(entry.name, entry.file), method);
                OverriddenMethod* held = best.find(key);
                if (!held) {
                    best.set(std::move(key), std::move(record));
                    continue;
                }
                // A deeper override along one line of descent wins over its parent's.
                const std::string& stored = held->effective_class;
                if (!name_to_info.count(stored) || !name_to_info.count(record.effective_class)) continue;
                const auto children = hr::find_child_classes(index, stored);
                const bool deeper = std::any_of(children.begin(), children.end(), [&](const hr::ChildEntry& c) {
                    return c.name == record.effective_class;
                });
                if (deeper) *held = std::move(record);
            }
        }
    }
    std::vector<OverriddenMethod> out;
    for (auto& [key, record] : best) out.push_back(std::move(record));
    sort_by_file_class_method(out);
    return out;
}

std::vector<UniqueMethod> scan_unique(WorkspaceSession& session) {
    ScanContext context(session);
    std::vector<UniqueMethod> out;
    hr::LookupMemo memo;
    for (const auto& entry : collect_all_classes(session.root())) {
        const auto& methods = context.methods_of(entry.file, entry.name);
        if (methods.empty()) continue;
        try {
            const auto analysis =
                analyse_class(session, entry.name, entry.bases, entry.file, entry.line, std::nullopt, nullptr, &memo);
            if (analysis.mro_failure) std::rethrow_exception(analysis.mro_failure);
            for (const auto& record : analysis.methods)
                if (record.defined_in == entry.name && record.status == ma::MethodStatusWord::Owns)
                    out.push_back({entry.file, entry.name, record.name, first_line_of(methods, record.name), "owns"});
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "[VANTEL] scan_unique failed for %s in %s: %s: %s\n", entry.name.c_str(),
                         entry.file.c_str(), std::string(error_type_name(failure)).c_str(), failure.what());
            std::fflush(stderr);
        }
    }
    sort_by_file_class_method(out);
    return out;
}

std::vector<MroConflict> scan_mro_conflicts(WorkspaceSession& session) {
    ScanContext context(session);
    std::vector<MroConflict> out;
    std::set<std::tuple<std::string, std::string, std::string, std::string>> seen;
    for (const auto& entry : collect_all_classes(session.root())) {
        if (entry.bases.size() < 2) continue;
        const bool is_test = hr::is_test_file(entry.file, session.root());
        const Linearized* built = context.linearized(entry.name, entry.bases, entry.file, entry.line);
        if (!built) continue;
        const hr::HierarchyMap& classes = built->hierarchy.classes;
        OrderedMap<std::vector<std::string>> definers;  // method to its definers, in MRO order
        for (std::size_t i = 1; i < built->chain.size(); ++i) {
            const hr::ClassInfo* info = classes.find(built->chain[i]);
            if (!info) continue;
            for (const auto& method : info->methods) {
                std::vector<std::string>* list = definers.find(method);
                if (!list) list = &definers.set(method, {});
                if (std::find(list->begin(), list->end(), built->chain[i]) == list->end())
                    list->push_back(built->chain[i]);
            }
        }
        const auto file_of = [&](const std::string& name) {
            const hr::ClassInfo* info = classes.find(name);
            return info ? info->file : std::string();
        };
        for (const auto& [method, list] : definers) {
            if (list.size() < 2) continue;
            const std::string& winner = list.front();
            for (std::size_t i = 1; i < list.size(); ++i) {
                const std::string& loser = list[i];
                if (is_ancestor_of(loser, winner, classes)) continue;
                if (!seen.emplace(loser, method, winner, entry.name).second) continue;
                MroConflict record;
                record.file = file_of(loser);
                record.class_name = loser;
                record.method = method;
                record.line = first_line_of(context.methods_of(record.file, loser), method);
                record.effective_class = winner;
                record.effective_file = file_of(winner);
                record.effective_line = first_line_of(context.methods_of(record.effective_file, winner), method);
                record.via_class = entry.name;
                record.is_test = is_test;
                out.push_back(std::move(record));
            }
        }
    }
    sort_by_file_class_method(out);
    return out;
}

std::vector<NameCollisionFinding> scan_name_collisions(WorkspaceSession& session) {
    std::vector<NameCollisionFinding> out;
    std::set<std::pair<std::string, std::string>> seen;
    hr::LookupMemo memo;
    for (const auto& entry : collect_all_classes(session.root())) {
        if (entry.bases.empty()) continue;
        hr::Hierarchy built;
        try {
            hr::HierarchySources sources = session.hierarchy_sources();
            sources.memo = &memo;
            built = hr::build_hierarchy(entry.name, entry.bases, entry.file, sources, entry.line);
        } catch (const std::exception&) {
            continue;
        }
        for (const auto& c : built.name_collisions)
            if (seen.emplace(c.workspace_class, c.workspace_file).second)
                out.push_back({c.workspace_file, c.workspace_class, c.workspace_line, "name_collision", c.external_file,
                               c.via_class});
    }
    std::stable_sort(out.begin(), out.end(), [](const NameCollisionFinding& a, const NameCollisionFinding& b) {
        return std::tie(a.file, a.class_name) < std::tie(b.file, b.class_name);
    });
    return out;
}

}  // namespace vantel::workspace
