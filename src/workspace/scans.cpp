#include "workspace/scans.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "hierarchy_resolution/file_catalogue.h"
#include "hierarchy_resolution/mro.h"
#include "hierarchy_resolution/test_locations.h"
#include "method_analysis/descendant_collection.h"
#include "platform/failure.h"
#include "platform/file_reading.h"
#include "platform/file_system.h"
#include "python_frontend/parser.h"
#include "python_frontend/tree_access.h"
#include "source_models/language_registry.h"
#include "source_models/tree_sitter_frontend.h"
#include "method_analysis/method_statuses.h"
#include "workspace/parallel_reads.h"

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
    for (const python::Node* member : python::ast::ClassDef(cls).body())
        if (python::is_function_def(member))
            methods.emplace_back(std::string(python::ast::FunctionDef(member).name(tree)), hr::def_line(member));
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

// The method list of the first class of each name in a file, sorted by name.
using FileMethods = std::vector<std::pair<std::string, MethodList>>;

// Sorted by name, the first class of each name kept.
FileMethods sorted_methods(FileMethods methods) {
    std::stable_sort(methods.begin(), methods.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    methods.erase(std::unique(methods.begin(), methods.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                  methods.end());
    return methods;
}

// A Python file's classes in walk order, appended to `classes` when given,
// and their method lists.
FileMethods python_file_classes(const python::Tree& tree, const std::string& file, std::vector<WorkspaceClass>* classes) {
    FileMethods methods;
    for (const python::Node* cls : hr::class_definitions(tree)) {
        std::string name(python::ast::ClassDef(cls).name(tree));
        if (classes) classes->push_back({name, file, static_cast<int>(cls->lineno), hr::class_base_names(tree, cls)});
        methods.emplace_back(std::move(name), python_methods(tree, cls));
    }
    return sorted_methods(std::move(methods));
}

// One reading of a file: its classes in walk order, appended to `classes`
// when given, and the method lists of its classes.
FileMethods read_file_classes(const std::string& file, std::vector<WorkspaceClass>* classes) {
    if (file.empty()) return {};
    if (source_models::is_python(file)) {
        const auto tree = read_python(file);
        return tree ? python_file_classes(*tree, file, classes) : FileMethods{};
    }
    FileMethods methods;
    try {
        for (const auto& record : source_models::extract_classes_from_file(file)) {
            if (classes) classes->push_back({record.class_name, file, record.class_line, record.base_names});
            methods.emplace_back(record.class_name, tree_sitter_methods(record));
        }
    } catch (const std::exception&) {
        if (classes) classes->clear();
        return {};
    }
    return sorted_methods(std::move(methods));
}

const MethodList* find_methods(const FileMethods& methods, std::string_view name) {
    auto it = std::lower_bound(methods.begin(), methods.end(), name,
                               [](const auto& entry, std::string_view n) { return entry.first < n; });
    return it != methods.end() && it->first == name ? &it->second : nullptr;
}

// What a worker reads of a Python file for a scan.
struct PythonClassesRead {
    std::vector<WorkspaceClass> classes;
    FileMethods methods;
};

// Every class of the workspace, one entry per (name, file) in the order of
// the files and of each file's classes; of two same-named classes of a file
// the later one describes the pair, at the first one's place. Each file's
// method lists go to `methods` when given. Python files are parsed on every
// core and their results taken in walk order, so the collection is that of a
// walk on one thread.
std::vector<WorkspaceClass> collect(const std::string& workspace_root,
                                    std::unordered_map<std::string, FileMethods>* methods) {
    std::vector<std::string> files;
    std::vector<bool> parse_apart;  // Python files without a current cached tree
    const auto& trees = hr::file_catalogue_state().syntax_trees;
    for (const auto& [file, mtime] : walk_workspace_files(workspace_root)) {
        const auto* cached = trees.peek(file);
        parse_apart.push_back(source_models::is_python(file) && !(cached && cached->mtime == mtime));
        files.push_back(file);
    }
    ParallelReads<PythonClassesRead> reads(files, parse_apart, [](const std::string& file) {
        std::optional<PythonClassesRead> read;
        const auto bytes = try_read_file_bytes(file);
        if (!bytes) return read;
        std::unique_ptr<python::Tree> tree;
        try {
            tree = python::parse_module_or_throw(*bytes, file);
        } catch (...) {
            return read;
        }
        read.emplace();
        read->methods = python_file_classes(*tree, file, &read->classes);
        return read;
    });
    std::vector<WorkspaceClass> out;
    std::unordered_map<std::string, std::size_t> place;  // (name, file) to its entry
    std::vector<WorkspaceClass> found;
    for (std::size_t i = 0; i < files.size(); ++i) {
        FileMethods file_methods;
        found.clear();
        if (!parse_apart[i]) {
            file_methods = read_file_classes(files[i], &found);
        } else if (auto read = reads.take(i)) {
            found = std::move(read->classes);
            file_methods = std::move(read->methods);
        }
        if (methods) methods->insert_or_assign(files[i], std::move(file_methods));
        for (auto& entry : found) {
            auto [it, added] = place.try_emplace(pair_key(entry.name, entry.file), out.size());
            if (added) out.push_back(std::move(entry));
            else out[it->second] = std::move(entry);
        }
    }
    return out;
}

// A class's hierarchy and MRO. Throws when either cannot be built.
struct Linearized {
    hr::Hierarchy hierarchy;
    std::vector<std::string> chain;
};

Linearized linearize(WorkspaceSession& session, hr::LookupMemo& memo, const std::string& name,
                     const std::vector<std::string>& bases, const std::string& file, int line) {
    hr::HierarchySources sources = session.hierarchy_sources();
    sources.memo = &memo;
    Linearized built{hr::build_hierarchy(name, bases, file, sources, line), {}};
    built.chain = hr::compute_mro(name, built.hierarchy.classes);
    return built;
}

// The same, or nothing, for the scans that pass such a class over silently.
std::optional<Linearized> try_linearize(WorkspaceSession& session, hr::LookupMemo& memo, const std::string& name,
                                        const std::vector<std::string>& bases, const std::string& file, int line) {
    try {
        return linearize(session, memo, name, bases, file, line);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

using NameId = std::uint32_t;
constexpr NameId kNoName = ~NameId{0};

// Class and method names of one scan as small numbers, so that walking every
// descendant of every class compares numbers instead of strings.
class Names {
public:
    NameId id(std::string_view text) {
        if (auto it = ids_.find(text); it != ids_.end()) return it->second;
        auto [it, added] = ids_.emplace(std::string(text), static_cast<NameId>(texts_.size()));
        texts_.push_back(&it->first);
        return it->second;
    }
    const std::string& text(NameId id) const { return *texts_[id]; }
    std::size_t size() const { return texts_.size(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, NameId, Hash, std::equal_to<>> ids_;
    std::vector<const std::string*> texts_;
};

// For each method of a class's MRO, the first class along it defining the
// method: what a descendant's MRO makes of every method asked of it.
struct FirstDefiners {
    std::vector<std::pair<NameId, NameId>> by_method;  // (method, class), sorted by method

    NameId of(NameId method) const {
        auto it = std::lower_bound(by_method.begin(), by_method.end(), std::pair<NameId, NameId>{method, 0});
        return it != by_method.end() && it->first == method ? it->second : kNoName;
    }
};

// A child-index entry with what the scans ask of it, each found once per scan.
struct ScanChild {
    hr::ChildEntry entry;
    NameId name = kNoName;
    bool test = false;
    bool definers_known = false;
    const FirstDefiners* definers = nullptr;  // none when its hierarchy or MRO cannot be built
    bool methods_known = false;
    std::optional<std::vector<NameId>> methods;  // its class-info record's methods; none when unreadable
    std::vector<ScanChild>* below = nullptr;      // its own children, once asked
};

class ScanContext {
public:
    explicit ScanContext(WorkspaceSession& session) : session_(session) { memo_.whole_directories = true; }

    WorkspaceSession& session() { return session_; }
    hr::LookupMemo& memo() { return memo_; }
    Names& names() { return names_; }

    // The method list of every class of a file, read once per scan.
    const MethodList& methods_of(const std::string& file, const std::string& name) {
        static const MethodList kNone;
        auto it = methods_.find(file);
        if (it == methods_.end()) it = methods_.emplace(file, read_file_classes(file, nullptr)).first;
        const MethodList* found = find_methods(it->second, name);
        return found ? *found : kNone;
    }

    // Every class of the workspace, each file's method lists kept on the way.
    std::vector<WorkspaceClass> collect_classes() { return collect(session_.root(), &methods_); }

    // The line of the first method of that name in a list methods_of gave,
    // 0 when none: a long list is indexed once, since a scan asks this for
    // every method of a class.
    int first_line_of(const MethodList& methods, const std::string& method) {
        if (methods.size() <= kShortList) return workspace::first_line_of(methods, method);
        auto [it, added] = first_lines_.try_emplace(&methods);
        if (added)
            for (const auto& [name, line] : methods) it->second.try_emplace(name, line);
        const auto found = it->second.find(method);
        return found == it->second.end() ? 0 : found->second;
    }

    bool is_test_file(const std::string& file) {
        auto it = test_files_.find(file);
        if (it == test_files_.end()) it = test_files_.emplace(file, hr::is_test_file(file, session_.root())).first;
        return it->second;
    }

    // find_child_classes, asked once per scan for each (name, parent file).
    std::vector<ScanChild>& children(const std::string& name, const std::string* parent_file) {
        std::string key = pair_key(name, parent_file ? "+" + *parent_file : std::string("-"));
        auto& slot = children_[key];
        if (!slot) {
            slot = std::make_unique<std::vector<ScanChild>>();
            for (auto& entry : hr::find_child_classes(session_.index(), name,
                                                      parent_file ? std::optional<std::string>(*parent_file)
                                                                  : std::nullopt)) {
                ScanChild child;
                child.name = names_.id(entry.name);
                child.test = is_test_file(entry.file);
                child.entry = std::move(entry);
                slot->push_back(std::move(child));
            }
        }
        return *slot;
    }

    // The children listed under a child's own name and file.
    std::vector<ScanChild>& children_below(ScanChild& child) {
        if (!child.below)
            child.below = &children(child.entry.name, child.entry.file.empty() ? nullptr : &child.entry.file);
        return *child.below;
    }

    // The names of the classes listing `parent` as a base, sorted.
    const std::vector<NameId>& child_names(NameId parent) {
        auto it = child_names_.find(parent);
        if (it == child_names_.end()) {
            std::vector<NameId> ids;
            for (const ScanChild& c : children(names_.text(parent), nullptr)) ids.push_back(c.name);
            std::sort(ids.begin(), ids.end());
            it = child_names_.emplace(parent, std::move(ids)).first;
        }
        return it->second;
    }

    const FirstDefiners* first_definers(ScanChild& child) {
        if (child.definers_known) return child.definers;
        child.definers_known = true;
        const hr::ChildEntry& e = child.entry;
        std::string key = pair_key(pair_key(e.name, e.file), std::to_string(e.line));
        auto [it, added] = definers_.try_emplace(std::move(key));
        if (added) {
            if (auto built = try_linearize(session_, memo_, e.name, e.bases, e.file, static_cast<int>(e.line))) {
                auto out = std::make_unique<FirstDefiners>();
                for (const auto& name : built->chain) {
                    const hr::ClassInfo* info = built->hierarchy.classes.find(name);
                    if (!info) continue;
                    const NameId cls = names_.id(name);
                    for (const auto& method : info->methods) out->by_method.emplace_back(names_.id(method), cls);
                }
                // The first definer of each method: the earliest in MRO order.
                std::stable_sort(out->by_method.begin(), out->by_method.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                out->by_method.erase(std::unique(out->by_method.begin(), out->by_method.end(),
                                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                                     out->by_method.end());
                out->by_method.shrink_to_fit();
                it->second = std::move(out);
            }
        }
        child.definers = it->second.get();
        return child.definers;
    }

    const std::optional<std::vector<NameId>>& class_methods(ScanChild& child) {
        if (!child.methods_known) {
            child.methods_known = true;
            if (const auto info = hr::find_class_record(child.entry.file, child.entry.name)) {
                child.methods.emplace();
                for (const auto& method : info->methods) child.methods->push_back(names_.id(method));
            }
        }
        return child.methods;
    }

    // One class reached a second time: the same file, or the same class under two paths.
    bool same_class(const std::string& first_file, const hr::ChildEntry& again) {
        if (real_path_of(first_file) == real_path_of(again.file)) return true;
        const auto first = hr::find_class_record(first_file, again.name);
        const auto other = hr::find_class_record(again.file, again.name);
        return first && other && ma::are_same_class_definitions(*first, *other);
    }

    // Per-walk marks over class names, reset by starting a new walk.
    class Marks {
    public:
        void reset() {
            if (++epoch_ == 0) {
                std::fill(stamp_.begin(), stamp_.end(), 0);
                epoch_ = 1;
            }
        }
        bool has(NameId id) const { return id < stamp_.size() && stamp_[id] == epoch_; }
        // False when already marked.
        bool mark(NameId id, const std::string* file = nullptr) {
            if (id >= stamp_.size()) {
                stamp_.resize(id + 1024, 0);
                file_.resize(id + 1024, nullptr);
            }
            if (stamp_[id] == epoch_) return false;
            stamp_[id] = epoch_;
            file_[id] = file;
            return true;
        }
        const std::string* file(NameId id) const { return file_[id]; }

    private:
        std::vector<std::uint32_t> stamp_;
        std::vector<const std::string*> file_;
        std::uint32_t epoch_ = 0;
    };

private:
    const std::string& real_path_of(const std::string& file) {
        auto it = real_paths_.find(file);
        if (it == real_paths_.end()) it = real_paths_.emplace(file, real_path(file)).first;
        return it->second;
    }

    WorkspaceSession& session_;
    hr::LookupMemo memo_;
    Names names_;
    std::unordered_map<std::string, FileMethods> methods_;
    std::unordered_map<std::string, bool> test_files_;
    std::unordered_map<std::string, std::unique_ptr<std::vector<ScanChild>>> children_;
    std::unordered_map<NameId, std::vector<NameId>> child_names_;
    std::unordered_map<std::string, std::unique_ptr<FirstDefiners>> definers_;
    std::unordered_map<std::string, std::string> real_paths_;
    static constexpr std::size_t kShortList = 16;
    std::unordered_map<const MethodList*, std::unordered_map<std::string_view, int>> first_lines_;
};

// For one class and all its methods at once, the effective class of each
// method in every descendant (depth-first, parents first) whose MRO lets
// another class's definition win: one walk serves every method, since the
// walk itself does not depend on the method.
std::vector<std::vector<NameId>> find_shadowing_descendants(ScanContext& context, ScanContext::Marks& visited,
                                                            NameId class_name, const std::string& class_file,
                                                            const std::vector<NameId>& methods) {
    std::vector<std::vector<NameId>> effective(methods.size());
    Names& names = context.names();
    visited.reset();
    struct Frame {
        std::vector<ScanChild>* children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    if (!visited.mark(class_name, &class_file)) return effective;
    stack.push_back({&context.children(names.text(class_name), class_file.empty() ? nullptr : &class_file), 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children->size()) {
            stack.pop_back();
            continue;
        }
        ScanChild& child = (*frame.children)[frame.next++];
        if (child.test) continue;
        if (visited.has(child.name) && context.same_class(*visited.file(child.name), child.entry)) continue;
        const FirstDefiners* definers = context.first_definers(child);
        if (!definers) continue;
        for (std::size_t k = 0; k < methods.size(); ++k) {
            const NameId winner = definers->of(methods[k]);
            if (winner != kNoName && winner != class_name) effective[k].push_back(winner);
        }
        // traverse(child): below a name only the first time it is met
        if (visited.mark(child.name, &child.entry.file)) stack.push_back({&context.children_below(child), 0});
    }
    return effective;
}

// Whether a production descendant other than the class itself defines each
// of the given methods, walking the descendants as the descendant method map
// does; stops once every method is found.
std::vector<bool> defined_by_descendants(ScanContext& context, ScanContext::Marks& first_seen,
                                         ScanContext::Marks& walked, NameId root, const std::string& root_file,
                                         const std::vector<NameId>& methods) {
    std::vector<bool> found(methods.size(), false);
    std::size_t missing = methods.size();
    std::vector<std::pair<NameId, std::size_t>> wanted;  // (method, its place), sorted
    for (std::size_t k = 0; k < methods.size(); ++k) wanted.emplace_back(methods[k], k);
    std::sort(wanted.begin(), wanted.end());
    Names& names = context.names();
    first_seen.reset();
    walked.reset();
    walked.mark(root);
    std::deque<std::vector<ScanChild>*> queue{&context.children(names.text(root), root_file.empty() ? nullptr : &root_file)};
    while (!queue.empty() && missing) {
        std::vector<ScanChild>& children = *queue.front();
        queue.pop_front();
        for (ScanChild& child : children) {
            const auto& child_methods = context.class_methods(child);
            if (!child_methods) continue;
            if (first_seen.has(child.name)) {
                if (context.same_class(*first_seen.file(child.name), child.entry)) continue;
            } else {
                first_seen.mark(child.name, &child.entry.file);
            }
            if (walked.mark(child.name)) queue.push_back(&context.children_below(child));
            if (child.test || child.name == root) continue;
            for (const NameId method : *child_methods) {
                auto it = std::lower_bound(wanted.begin(), wanted.end(), std::pair<NameId, std::size_t>{method, 0});
                for (; it != wanted.end() && it->first == method; ++it)
                    if (!found[it->second]) {
                        found[it->second] = true;
                        --missing;
                    }
            }
            if (!missing) break;
        }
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
    return collect(workspace_root, nullptr);
}

std::vector<std::pair<std::string, int>> get_class_methods(const std::string& file_path, const std::string& class_name) {
    const FileMethods all = read_file_classes(file_path, nullptr);
    const MethodList* found = find_methods(all, class_name);
    return found ? *found : MethodList{};
}

std::vector<OverriddenMethod> scan_workspace(WorkspaceSession& session) {
    ScanContext context(session);
    Names& names = context.names();
    const auto classes = context.collect_classes();
    std::unordered_map<std::string, const WorkspaceClass*> name_to_info;
    std::vector<bool> collected;  // by name id: whether the workspace has a class of that name
    for (const auto& entry : classes) {
        name_to_info.emplace(entry.name, &entry);
        const NameId id = names.id(entry.name);
        if (id >= collected.size()) collected.resize(id + 1);
        collected[id] = true;
    }
    const auto is_collected = [&](NameId id) { return id < collected.size() && collected[id]; };

    ScanContext::Marks visited;
    // Compact until sorted, so that the records are made once, in place.
    struct Found {
        const WorkspaceClass* entry;
        NameId method;
        int line;
        NameId effective;
    };
    std::vector<Found> found;
    for (const auto& entry : classes) {
        const MethodList& methods = context.methods_of(entry.file, entry.name);
        if (methods.empty()) continue;
        std::vector<NameId> distinct;  // the class's method names, each once, in first-seen order
        std::vector<std::size_t> slot_of(methods.size());
        std::unordered_map<NameId, std::size_t> slots;
        for (std::size_t i = 0; i < methods.size(); ++i) {
            const NameId id = names.id(methods[i].first);
            const auto [it, added] = slots.try_emplace(id, distinct.size());
            slot_of[i] = it->second;
            if (added) distinct.push_back(id);
        }
        const NameId class_id = names.id(entry.name);
        const auto effective = find_shadowing_descendants(context, visited, class_id, entry.file, distinct);

        // Each (class, file, method) keeps the first override found, replaced by
        // a deeper one along a line of descent: a direct child of the one held.
        struct Held {
            NameId effective = kNoName;
            int line = 0;
        };
        std::vector<Held> best(distinct.size());
        for (std::size_t i = 0; i < methods.size(); ++i) {
            Held& held = best[slot_of[i]];
            const std::vector<NameId>* below_held = nullptr;  // names deriving from the held class
            for (const NameId winner : effective[slot_of[i]]) {
                if (held.effective != kNoName) {
                    if (!is_collected(held.effective) || !is_collected(winner)) continue;
                    if (!below_held) below_held = &context.child_names(held.effective);
                    if (!std::binary_search(below_held->begin(), below_held->end(), winner)) continue;
                }
                held = {winner, methods[i].second};
                below_held = nullptr;
            }
        }
        for (std::size_t k = 0; k < distinct.size(); ++k)
            if (best[k].effective != kNoName) found.push_back({&entry, distinct[k], best[k].line, best[k].effective});
    }
    // Keys (file, class, method) are unique, so this order is total.
    std::sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
        return std::tie(a.entry->file, a.entry->name, names.text(a.method)) <
               std::tie(b.entry->file, b.entry->name, names.text(b.method));
    });
    std::vector<OverriddenMethod> out;
    out.reserve(found.size());
    for (const Found& f : found) {
        const std::string& method = names.text(f.method);
        OverriddenMethod record{f.entry->file, f.entry->name, method, f.line, "overridden", names.text(f.effective), "", 0};
        if (auto it = name_to_info.find(record.effective_class); it != name_to_info.end()) {
            record.effective_file = it->second->file;
            record.effective_line =
                context.first_line_of(context.methods_of(record.effective_file, record.effective_class), method);
        }
        out.push_back(std::move(record));
    }
    return out;
}

std::vector<UniqueMethod> scan_unique(WorkspaceSession& session) {
    ScanContext context(session);
    Names& names = context.names();
    ScanContext::Marks first_seen, walked;
    std::vector<UniqueMethod> out;
    for (const auto& entry : context.collect_classes()) {
        const auto& methods = context.methods_of(entry.file, entry.name);
        if (methods.empty()) continue;
        try {
            const Linearized built = linearize(session, context.memo(), entry.name, entry.bases, entry.file, entry.line);
            // A map already walked for this class answers as it would for the cursor.
            const auto& caches = session.descendant_caches();
            const auto cached = caches.production.find(ma::DescendantKey{entry.name, entry.file});
            const auto statuses =
                ma::compute_method_statuses(built.chain, built.hierarchy.classes, std::nullopt,
                                            cached == caches.production.end() ? nullptr : &cached->second);
            std::vector<const ma::MethodStatus*> owned;
            for (const auto& record : statuses)
                if (record.defined_in == entry.name && record.status == ma::MethodStatusWord::Owns)
                    owned.push_back(&record);
            // Otherwise only whether any production descendant redefines a
            // method matters, which a walk can tell without keeping a map.
            if (cached == caches.production.end() && !owned.empty()) {
                std::vector<NameId> asked;
                for (const auto* record : owned) asked.push_back(names.id(record->name));
                const auto redefined =
                    defined_by_descendants(context, first_seen, walked, names.id(entry.name), entry.file, asked);
                std::size_t kept = 0;
                for (std::size_t k = 0; k < owned.size(); ++k)
                    if (!redefined[k]) owned[kept++] = owned[k];
                owned.resize(kept);
            }
            for (const auto* record : owned)
                out.push_back({entry.file, entry.name, record->name, context.first_line_of(methods, record->name), "owns"});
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
    for (const auto& entry : context.collect_classes()) {
        if (entry.bases.size() < 2) continue;
        const bool is_test = context.is_test_file(entry.file);
        const auto built = try_linearize(session, context.memo(), entry.name, entry.bases, entry.file, entry.line);
        if (!built) continue;
        const hr::HierarchyMap& classes = built->hierarchy.classes;
        OrderedMap<std::vector<std::string>> definers;  // method to its definers, in MRO order
        for (std::size_t i = 1; i < built->chain.size(); ++i) {
            const hr::ClassInfo* info = classes.find(built->chain[i]);
            if (!info) continue;
            for (const auto& method : info->methods) {
                std::vector<std::string>* list = definers.find(method);
                if (!list) list = &definers.set(method, {});
                // The classes come one at a time: a class listing the name twice is the last one listed.
                if (list->empty() || list->back() != built->chain[i]) list->push_back(built->chain[i]);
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
                record.line = context.first_line_of(context.methods_of(record.file, loser), method);
                record.effective_class = winner;
                record.effective_file = file_of(winner);
                record.effective_line = context.first_line_of(context.methods_of(record.effective_file, winner), method);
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
    ScanContext context(session);
    std::vector<NameCollisionFinding> out;
    std::set<std::pair<std::string, std::string>> seen;
    hr::LookupMemo& memo = context.memo();
    for (const auto& entry : context.collect_classes()) {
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
