#include "hierarchy_resolution/workspace_index.h"

#include <algorithm>
#include <future>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "call_graph/caller_index.h"
#include "hierarchy_resolution/external_lookup.h"
#include "hierarchy_resolution/file_catalogue.h"
#include "hierarchy_resolution/index_store.h"
#include "method_analysis/descendant_caches.h"
#include "method_analysis/test_files.h"
#include "platform/clock.h"
#include "platform/directory_walk.h"
#include "platform/file_system.h"
#include "platform/path_text.h"
#include "source_models/language_registry.h"

namespace vantel::hierarchy_resolution {

// ---- child index ----------------------------------------------------------

std::string ChildIndex::key(const std::string& parent_name, const std::string& parent_file) {
    std::string k = parent_name;
    k.push_back('\0');  // neither names nor paths contain NUL
    k += parent_file;
    return k;
}

std::vector<ChildEntry>& ChildIndex::children_of(const std::string& parent_name, const std::string& parent_file) {
    std::string k = key(parent_name, parent_file);
    if (Row* row = rows_.find(k)) return row->children;
    keys_by_parent_[parent_name].push_back(k);
    return rows_.set(std::move(k), Row{parent_name, parent_file, {}}).children;
}

void ChildIndex::append(const std::string& parent_name, const std::string& parent_file, ChildEntry child) {
    children_of(parent_name, parent_file).push_back(std::move(child));
}

void ChildIndex::append_row(ChildIndexRow row) {
    auto& children = children_of(row.parent_name, row.parent_file);
    if (children.empty()) {
        children = std::move(row.children);
        return;
    }
    for (auto& child : row.children) children.push_back(std::move(child));
}

const std::vector<ChildEntry>* ChildIndex::find(const std::string& parent_name, const std::string& parent_file) const {
    const Row* row = rows_.find(key(parent_name, parent_file));
    return row ? &row->children : nullptr;
}

std::vector<const std::vector<ChildEntry>*> ChildIndex::lists_of(const std::string& parent_name) const {
    std::vector<const std::vector<ChildEntry>*> lists;
    auto it = keys_by_parent_.find(parent_name);
    if (it == keys_by_parent_.end()) return lists;
    for (const auto& k : it->second)
        if (const Row* row = rows_.find(k)) lists.push_back(&row->children);
    return lists;
}

void ChildIndex::remove_file(const std::string& file) {
    std::vector<std::string> emptied;
    for (auto& [k, row] : rows_) {
        std::erase_if(row.children, [&](const ChildEntry& c) { return c.file == file; });
        if (row.children.empty()) emptied.push_back(k);
    }
    if (emptied.empty()) return;
    const std::unordered_set<std::string> gone(emptied.begin(), emptied.end());
    for (const auto& k : emptied) {
        const std::string parent = k.substr(0, k.find('\0'));
        auto it = keys_by_parent_.find(parent);
        if (it == keys_by_parent_.end()) continue;
        std::erase_if(it->second, [&](const std::string& key) { return gone.count(key) > 0; });
        if (it->second.empty()) keys_by_parent_.erase(it);
    }
    rows_.erase_if([&](const std::string& k, const Row&) { return gone.count(k) > 0; });
}

std::vector<ChildIndexRow> ChildIndex::rows() const {
    std::vector<ChildIndexRow> out;
    out.reserve(rows_.size());
    for (const auto& [k, row] : rows_) out.push_back({row.parent_name, row.parent_file, row.children});
    return out;
}

// ---- helpers ----------------------------------------------------------------

WorkspaceIndexState& workspace_index_state() {
    static WorkspaceIndexState state;
    return state;
}

namespace {

// Every supported file of the workspace, in walk order.
template <typename Visit>
void walk_supported_files(const std::string& root, Visit visit) {
    walk_directory_tree(root, [&](const std::string& directory, DirectoryListing& listing) {
        for (const auto& name : listing.files) {
            if (!source_models::SUPPORTED_EXTENSIONS.count(source_models::file_extension(name))) continue;
            visit(join_path(directory, name));
        }
        std::erase_if(listing.subdirs, [](const std::string& d) { return source_models::SKIP_DIRS.count(d) > 0; });
    });
}

std::string after_last_dot(const std::string& text) {
    const auto dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(dot + 1);
}

// Each class name defined in a directory's Python files to the first two files
// of its listing that define it (one of them is then not the asking file).
using DirectoryDefiners = std::unordered_map<std::string, std::vector<std::string>>;

// What a build looks up again and again: parent files per (base text,
// child file), and directory listings.
struct ResolveMemo {
    std::unordered_map<std::string, std::string> parents;
    std::unordered_map<std::string, std::optional<std::vector<std::string>>> listings;
    std::unordered_map<std::string, std::shared_ptr<const PythonFileFacts>> facts;
    std::unordered_map<std::string, DirectoryDefiners> directory_definers;
};

// Within one build a file's facts are taken once, without asking the file
// system for its time again.
std::shared_ptr<const PythonFileFacts> facts_of(const std::string& path, ResolveMemo* memo) {
    if (!memo) return python_file_facts(path);
    auto it = memo->facts.find(path);
    if (it == memo->facts.end()) it = memo->facts.emplace(path, python_file_facts(path)).first;
    return it->second;
}

const std::optional<std::vector<std::string>>& listing_of(const std::string& directory, ResolveMemo* memo,
                                                          std::optional<std::vector<std::string>>& scratch) {
    if (memo)
        if (auto it = memo->listings.find(directory); it != memo->listings.end()) return it->second;
    std::vector<std::string> names;
    scratch = list_directory(directory, names) ? std::optional(std::move(names)) : std::nullopt;
    if (!memo) return scratch;
    return memo->listings.emplace(directory, std::move(scratch)).first->second;
}

const DirectoryDefiners& directory_definers(const std::string& directory, ResolveMemo* memo,
                                           DirectoryDefiners& scratch) {
    if (memo)
        if (auto it = memo->directory_definers.find(directory); it != memo->directory_definers.end()) return it->second;
    DirectoryDefiners definers;
    std::optional<std::vector<std::string>> listing_scratch;
    if (const auto& names = listing_of(directory, memo, listing_scratch)) {
        for (const auto& name : *names) {
            if (name.size() < 3 || name.compare(name.size() - 3, 3, ".py") != 0) continue;
            const auto facts = facts_of(join_path(directory, name), memo);
            if (!facts) continue;
            for (const auto& cls : facts->class_names) {
                auto& files = definers[cls];
                if (files.size() < 2) files.push_back(name);
            }
        }
    }
    if (!memo) return scratch = std::move(definers);
    return memo->directory_definers.emplace(directory, std::move(definers)).first->second;
}

std::string resolve_parent_file_in(const std::string& base_text, const std::string& child_file,
                                   const OrderedMap<std::vector<ClassLocation>>* all_locations,
                                   const std::string& workspace_root, ResolveMemo* memo = nullptr) {
    // 1. The child's own file.
    const std::string base(base_text);
    const auto child_facts = facts_of(child_file, memo);
    if (child_facts && child_facts->class_names.count(base)) return child_file;

    // 2. The other Python files of its directory, in listing order.
    const std::string directory(directory_part(child_file));
    if (!directory.empty()) {
        const std::string_view own = file_name_part(child_file);
        DirectoryDefiners scratch;
        const DirectoryDefiners& definers = directory_definers(directory, memo, scratch);
        if (const auto it = definers.find(base); it != definers.end())
            for (const auto& name : it->second)
                if (name != own) return join_path(directory, name);
    }

    // 3. The workspace, test directories last.
    if (all_locations) {
        if (const auto* locations = all_locations->find(base_text); locations && !locations->empty()) {
            if (locations->size() == 1) return locations->front().file;
            std::vector<const ClassLocation*> candidates;
            for (const auto& loc : *locations)
                if (!is_test_path(loc.file, workspace_root)) candidates.push_back(&loc);
            if (candidates.empty())
                for (const auto& loc : *locations) candidates.push_back(&loc);
            if (candidates.size() == 1) return candidates.front()->file;
            const ClassLocation* best = nullptr;
            int best_score = -1;
            for (const auto* loc : candidates) {
                const int score = proximity_score(child_file, loc->file);
                if (score > best_score) {
                    best = loc;
                    best_score = score;
                }
            }
            return best->file;
        }
    }

    // 4. Relative imports of the child file.
    return child_facts ? relative_import_file(child_file, *child_facts, base_text) : std::string();
}

void enter_child(WorkspaceIndex& index, const ChildEntry& child, const std::string& base_text,
                 const std::string& workspace_root, ResolveMemo* memo) {
    auto resolve = [&](const std::string& text) {
        if (!memo) return resolve_parent_file_in(text, child.file, &index.all_locations, workspace_root);
        std::string key = text;
        key.push_back('\0');
        key += child.file;
        auto it = memo->parents.find(key);
        if (it != memo->parents.end()) return it->second;
        std::string file = resolve_parent_file_in(text, child.file, &index.all_locations, workspace_root, memo);
        memo->parents.emplace(std::move(key), file);
        return file;
    };
    index.child_index.append(base_text, resolve(base_text), child);
    if (base_text.find('.') != std::string::npos) {
        const std::string short_name = after_last_dot(base_text);
        index.child_index.append(short_name, resolve(short_name), child);
    }
}

void enter_class(WorkspaceIndex& index, const std::string& file, const IndexedClass& cls) {
    if (!index.class_index.contains(cls.name)) index.class_index.set(cls.name, ClassLocation{file, cls.line});
    if (auto* list = index.all_locations.find(cls.name)) list->push_back(ClassLocation{file, cls.line});
    else index.all_locations.set(cls.name, {ClassLocation{file, cls.line}});
}

struct WalkedFile {
    std::string path;
    double mtime = 0;
    bool python = false;
};

// Reads and parses the Python files of a cold build on every core, ahead of
// the single thread that enters the results in walk order. Workers touch no
// shared cache; they only read files and build plain results.
class ParallelPythonReads {
public:
    explicit ParallelPythonReads(const std::vector<WalkedFile>& files)
        : files_(files), results_(files.size()), ready_(files.size()) {
        const unsigned cores = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
        for (unsigned w = 0; w < cores; ++w) workers_.emplace_back([this] { work(); });
    }
    ~ParallelPythonReads() {
        next_.store(files_.size());  // nothing more is claimed
        for (auto& worker : workers_) worker.join();
    }
    ParallelPythonReads(const ParallelPythonReads&) = delete;
    ParallelPythonReads& operator=(const ParallelPythonReads&) = delete;

    std::optional<PythonIndexRead> take(std::size_t i) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return ready_[i] != 0; });
        return std::move(results_[i]);
    }

private:
    void work() {
        for (;;) {
            const std::size_t i = next_.fetch_add(1);
            if (i >= files_.size()) return;
            std::optional<PythonIndexRead> result;
            if (files_[i].python) {
                try {
                    result = read_python_for_index(files_[i].path);
                } catch (...) {
                }
            }
            {
                std::lock_guard lock(mutex_);
                results_[i] = std::move(result);
                ready_[i] = 1;
            }
            done_.notify_all();
        }
    }

    const std::vector<WalkedFile>& files_;
    std::vector<std::optional<PythonIndexRead>> results_;
    std::vector<unsigned char> ready_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;
};

std::vector<std::string> normalised_parts(std::string_view path) {
    const std::string normal = normalize_path(path);  // the parts below are views into it
    std::vector<std::string> parts;
    for (auto p : split_path(normal)) parts.emplace_back(p);
    return parts;
}

}  // namespace

// ---- building -----------------------------------------------------------------

namespace {

// The caller index from the files themselves, in walk order, for when the
// stored snapshot turns out unusable after a warm start.
void rebuild_callers(const std::vector<WalkedFile>& python_files) {
    ParallelPythonReads reads(python_files);
    for (std::size_t i = 0; i < python_files.size(); ++i)
        if (auto read = reads.take(i)) call_graph::add_file_callers(python_files[i].path, read->callers);
}

}  // namespace

OrderedMap<double> walk_workspace_files(const std::string& workspace_root) {
    OrderedMap<double> times;
    walk_supported_files(workspace_root, [&](const std::string& path) {
        if (auto mtime = file_mtime(path)) times.set(path, *mtime);
    });
    return times;
}

namespace {
void restore_workspace_index(const std::string& workspace_root, LoadedIndex loaded, const OrderedMap<double>& current);
}  // namespace

const WorkspaceIndex& build_workspace_index(const std::string& workspace_root) {
    auto& state = workspace_index_state();
    if (auto it = state.indexes.find(workspace_root); it != state.indexes.end()) return it->second;
    // The walk reads only the file system, so it runs while the cache file is read.
    auto walking = std::async(std::launch::async, [&workspace_root] { return walk_workspace_files(workspace_root); });
    auto loaded = load_index_deferring_callers(workspace_root);
    const auto current = walking.get();
    if (loaded) {
        restore_workspace_index(workspace_root, std::move(*loaded), current);
        return state.indexes.at(workspace_root);
    }

    call_graph::clear_caller_index();
    std::vector<WalkedFile> files;
    for (const auto& [path, mtime] : current) files.push_back({path, mtime, source_models::is_python(path)});

    WorkspaceIndex index;
    std::vector<ChildEntry> children;
    std::vector<std::pair<std::string, std::size_t>> queue;  // (base text, child)
    ParallelPythonReads reads(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const WalkedFile& file = files[i];
        index.file_times.set(file.path, file.mtime);
        std::optional<std::vector<IndexedClass>> classes;
        if (file.python) {
            auto read = reads.take(i);
            if (!read) continue;
            remember_python_facts(file.path, file.mtime, std::move(read->facts));
            call_graph::add_file_callers(file.path, read->callers);
            classes = std::move(read->classes);
        } else {
            classes = index_file_classes(file.path);
            if (!classes) continue;
        }
        for (const auto& cls : *classes) {
            enter_class(index, file.path, cls);
            children.push_back(ChildEntry{cls.name, file.path, cls.line, cls.bases});
            for (const auto& base : cls.bases) queue.emplace_back(base, children.size() - 1);
        }
    }
    // Parents are resolved only now, when every definition is known.
    ResolveMemo memo;
    for (const auto& [base, child] : queue) enter_child(index, children[child], base, workspace_root, &memo);

    const auto walked = static_cast<std::int64_t>(index.file_times.size());
    state.indexes[workspace_root] = std::move(index);
    state.build_info[workspace_root] = IndexBuildInfo{"cold", 0, walked};
    persist_workspace_index(workspace_root);
    return state.indexes.at(workspace_root);
}

namespace {

// A warm start: the stored index, repaired where the walk finds files
// changed, added or deleted since it was saved.
void restore_workspace_index(const std::string& workspace_root, LoadedIndex loaded, const OrderedMap<double>& current) {
    PersistedIndex* stored = &loaded.index;

    WorkspaceIndex index;
    index.class_index.reserve(stored->index.size());
    for (auto& [name, location] : stored->index) index.class_index.set(std::move(name), std::move(location));
    index.all_locations.reserve(stored->all_locs.size());
    for (auto& [name, locations] : stored->all_locs) index.all_locations.set(std::move(name), std::move(locations));
    for (auto& row : stored->child_index) index.child_index.append_row(std::move(row));
    // The caller snapshot, most of the file, is already checked; it is turned
    // into the caller index on another thread, which the first use waits for.
    std::vector<WalkedFile> python_files;
    for (const auto& [path, time] : current)
        if (source_models::is_python(path)) python_files.push_back({path, time, true});
    call_graph::restore_in_background(
        [callers = std::move(loaded.callers)](call_graph::RestoredCallers& out) {
            return read_stored_callers(*callers, out);
        },
        [python_files = std::move(python_files)] { rebuild_callers(python_files); });
    index.file_times.reserve(stored->files.size());
    for (const auto& [path, time] : stored->files) index.file_times.set(path, time);

    std::vector<std::string> changed, deleted;
    for (const auto& [path, time] : current) {
        const double* before = index.file_times.find(path);
        if (!before || *before != time) changed.push_back(path);
    }
    for (const auto& [path, time] : stored->files)
        if (!current.contains(path)) deleted.push_back(path);

    auto& state = workspace_index_state();
    state.indexes[workspace_root] = std::move(index);
    {
        // Single-file saves wait while the restored index is repaired; the
        // repair saves once when it is done.
        struct Repairing {
            bool& flag;
            explicit Repairing(bool& f) : flag(f) { flag = true; }
            ~Repairing() { flag = false; }
        } repairing(state.repairing);
        for (const auto& path : changed) invalidate_file(path, workspace_root);
        for (const auto& path : deleted) invalidate_file(path, workspace_root);
    }

    state.build_info[workspace_root] =
        IndexBuildInfo{"warm", static_cast<std::int64_t>(current.size() - changed.size()),
                       static_cast<std::int64_t>(changed.size() + deleted.size())};
    if (!changed.empty() || !deleted.empty()) persist_workspace_index(workspace_root);
}

}  // namespace

void persist_workspace_index(const std::string& workspace_root) {
    auto& state = workspace_index_state();
    auto it = state.indexes.find(workspace_root);
    if (it == state.indexes.end()) return;
    const WorkspaceIndex& index = it->second;
    PersistedIndex document;
    for (const auto& [name, location] : index.class_index) document.index.emplace_back(name, location);
    for (const auto& [name, locations] : index.all_locations) document.all_locs.emplace_back(name, locations);
    document.child_index = index.child_index.rows();
    for (const auto& [path, time] : index.file_times) document.files.emplace_back(path, time);
    // The caller index is the bulk of the file: written straight from its compact form.
    const auto write_callers = [](json::Writer& writer, const std::function<void()>& flush) {
        call_graph::write_snapshot(writer, flush);
    };
    if (save_index(workspace_root, document, write_callers)) state.last_save_time[workspace_root] = monotonic_seconds();
}

void invalidate_file(const std::string& file_path, const std::string& workspace_root) {
    auto& state = workspace_index_state();
    forget_file(file_path);
    call_graph::invalidate_caller_index_file(file_path);
    auto it = state.indexes.find(workspace_root);
    if (it != state.indexes.end()) {
        if (auto mtime = file_mtime(file_path)) it->second.file_times.set(file_path, *mtime);
        else it->second.file_times.erase(file_path);
    }
    const std::string key_prefix = file_path + std::string(1, '\0');
    external_lookup_caches().import_resolution.erase_if(
        [&](const std::string& key, const auto&) { return key.compare(0, key_prefix.size(), key_prefix) == 0; });
    method_analysis::drop_production_descendants(workspace_root);
    if (it == state.indexes.end()) return;

    WorkspaceIndex& index = it->second;
    index.class_index.erase_if([&](const std::string&, const ClassLocation& loc) { return loc.file == file_path; });
    index.child_index.remove_file(file_path);
    for (auto& [name, locations] : index.all_locations)
        std::erase_if(locations, [&](const ClassLocation& loc) { return loc.file == file_path; });
    index.all_locations.erase_if([](const std::string&, const auto& locations) { return locations.empty(); });

    if (!source_models::SUPPORTED_EXTENSIONS.count(source_models::file_extension(file_path))) return;
    const auto classes = index_file_classes(file_path);
    if (!classes) return;
    for (const auto& cls : *classes) {
        enter_class(index, file_path, cls);
        const ChildEntry child{cls.name, file_path, cls.line, cls.bases};
        for (const auto& base : cls.bases) enter_child(index, child, base, workspace_root, nullptr);
    }

    if (state.repairing) return;
    auto saved = state.last_save_time.find(workspace_root);
    if (saved == state.last_save_time.end() || monotonic_seconds() - saved->second >= INDEX_SAVE_MIN_INTERVAL_S)
        persist_workspace_index(workspace_root);
}

void invalidate_workspace_index(const std::string& workspace_root) {
    auto& state = workspace_index_state();
    state.indexes.erase(workspace_root);
    const std::string prefix = normalize_path(workspace_root) + "/";
    forget_files_under(prefix);
    external_lookup_caches().import_resolution.erase_if([&](const std::string& key, const auto&) {
        return normalize_path(key.substr(0, key.find('\0'))).rfind(prefix, 0) == 0;
    });
    call_graph::clear_caller_index();
    state.build_info.erase(workspace_root);
    delete_cache(workspace_root);
}

// ---- queries ----------------------------------------------------------------

std::optional<ClassLocation> search_workspace_for_class(const std::string& class_name,
                                                        const std::string& workspace_root,
                                                        const std::optional<std::string>& referencing_file) {
    const WorkspaceIndex& index = build_workspace_index(workspace_root);
    const ClassLocation* first = index.class_index.find(class_name);
    if (!first) return std::nullopt;
    const auto* locations = index.all_locations.find(class_name);
    if (locations && locations->size() > 1 && referencing_file) {
        const ClassLocation* best = nullptr;
        int best_score = -1;
        for (const auto& loc : *locations) {
            const int score = proximity_score(*referencing_file, loc.file);
            if (score > best_score) {
                best = &loc;
                best_score = score;
            }
        }
        return *best;
    }
    return *first;
}

std::vector<ChildEntry> find_child_classes(const std::string& class_name, const std::string& workspace_root,
                                           const std::optional<std::string>& parent_file) {
    const WorkspaceIndex& index = build_workspace_index(workspace_root);
    if (parent_file) {
        const auto* exact = index.child_index.find(class_name, *parent_file);
        if (exact && !exact->empty()) return *exact;
    }
    std::vector<ChildEntry> children;
    std::unordered_set<std::string> seen;
    for (const auto* list : index.child_index.lists_of(class_name))
        for (const auto& child : *list) {
            std::string key = child.name;
            key.push_back('\0');
            key += child.file;
            if (seen.insert(std::move(key)).second) children.push_back(child);
        }
    return children;
}

std::string resolve_parent_file(const std::string& base_text, const std::string& child_file,
                                const std::string& workspace_root) {
    const auto& indexes = workspace_index_state().indexes;
    auto it = indexes.find(workspace_root);
    return resolve_parent_file_in(base_text, child_file, it == indexes.end() ? nullptr : &it->second.all_locations,
                                  workspace_root);
}

int proximity_score(std::string_view target_file, std::string_view candidate_file) {
    const auto a = normalised_parts(target_file);
    const auto b = normalised_parts(candidate_file);
    int score = 0;
    for (auto i = a.rbegin(), j = b.rbegin(); i != a.rend() && j != b.rend() && *i == *j; ++i, ++j) ++score;
    return score;
}

bool is_test_path(std::string_view path, std::string_view workspace_root) {
    std::string relative = relative_path(path, workspace_root);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    for (auto part : split_path(relative))
        if (std::find(method_analysis::TEST_DIR_NAMES.begin(), method_analysis::TEST_DIR_NAMES.end(), part) !=
            method_analysis::TEST_DIR_NAMES.end()) return true;
    return false;
}

}  // namespace vantel::hierarchy_resolution
