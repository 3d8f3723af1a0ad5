#include "workspace/workspace_session.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <unordered_set>

#include "hierarchy_resolution/file_catalogue.h"
#include "platform/clock.h"
#include "platform/directory_walk.h"
#include "platform/file_system.h"
#include "platform/path_text.h"
#include "platform/thread_priority.h"
#include "python_frontend/parser.h"
#include "platform/file_reading.h"
#include "source_models/language_registry.h"
#include "workspace/parallel_reads.h"

namespace vantel::workspace {

namespace hr = hierarchy_resolution;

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

// Everything a cold index build takes from one Python file.
struct PythonIndexRead {
    std::vector<hr::IndexedClass> classes;
    call_graph::FileCallers callers;
    std::shared_ptr<const hr::PythonFileFacts> facts;
};

// Read and parsed without touching any cache, so several files can be read at once.
std::optional<PythonIndexRead> read_python_for_index(const std::string& file_path) {
    const auto bytes = try_read_file_bytes(file_path);
    if (!bytes) return std::nullopt;
    std::unique_ptr<python::Tree> tree;
    try {
        tree = python::parse_module_or_throw(*bytes, file_path);
    } catch (...) {
        return std::nullopt;
    }
    return PythonIndexRead{hr::indexed_classes_of(*tree), call_graph::extract_file_callers(*tree),
                           hr::facts_of_tree(*tree)};
}

using ParallelPythonReads = ParallelReads<PythonIndexRead>;

// The caller index from the files themselves, in walk order, for when the
// stored snapshot turns out unusable after a warm start.
call_graph::CallerIndex callers_from_files(const std::vector<std::string>& python_files) {
    call_graph::CallerIndex callers;
    ParallelPythonReads reads(python_files, std::vector<bool>(python_files.size(), true), read_python_for_index);
    for (std::size_t i = 0; i < python_files.size(); ++i)
        if (auto read = reads.take(i)) callers.add_file(python_files[i], read->callers);
    return callers;
}

std::uint64_t next_indexed_serial() {
    static std::uint64_t serial = 0;
    return ++serial;
}

// The root as a directory prefix: normalised, with one trailing separator.
std::string directory_prefix(const std::string& workspace_root) {
    std::string prefix = normalize_path(workspace_root);
    if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
    return prefix;
}

}  // namespace

OrderedMap<double> walk_workspace_files(const std::string& workspace_root) {
    OrderedMap<double> times;
    walk_supported_files(workspace_root, [&](const std::string& path) {
        if (auto mtime = file_mtime(path)) times.set(path, *mtime);
    });
    return times;
}

// ---- the caller index, restored in the background -------------------------------

struct WorkspaceSession::PendingCallers {
    std::thread thread;
    std::optional<call_graph::CallerIndex> result;  // absent when the restore failed
    std::vector<std::string> python_files;          // to rebuild from when it failed
    std::shared_ptr<StoredCallers> stored;          // until the restore starts
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
};

namespace {

void apply_change(call_graph::CallerIndex& callers, const std::string& file,
                  const std::optional<call_graph::FileCallers>& file_callers) {
    callers.remove_file(file);
    if (file_callers) callers.add_file(file, *file_callers);
}

}  // namespace

void WorkspaceSession::prepare_caller_restore(std::shared_ptr<StoredCallers> stored,
                                                     std::vector<std::string> python_files) {
    replaced_callers();
    auto pending = std::make_unique<PendingCallers>();
    pending->python_files = std::move(python_files);
    pending->stored = std::move(stored);
    {
        std::lock_guard lock(callers_mutex_);
        pending_callers_ = std::move(pending);
    }
}

std::function<void()>& WorkspaceSession::before_restore_for_testing() {
    static std::function<void()> hook;
    return hook;
}

void WorkspaceSession::start_restore() {
    PendingCallers* p = pending_callers_.get();
    if (!p || p->thread.joinable()) return;
    p->thread = std::thread([p, stored = std::move(p->stored)] {
        lower_this_thread_priority();
        try {
            if (const auto& hook = before_restore_for_testing()) hook();
            call_graph::RestoredCallers restored(&p->cancel);
            if (read_stored_callers(*stored, restored) && !restored.cancelled()) p->result = std::move(restored).take();
        } catch (...) {
            p->result.reset();
        }
        p->done = true;
    });
}

call_graph::CallerIndex& WorkspaceSession::replaced_callers() {
    wait_for_save();
    std::unique_ptr<PendingCallers> pending;
    {
        std::lock_guard lock(callers_mutex_);
        pending = std::move(pending_callers_);
        caller_changes_.clear();
        changes_applied_ = 0;
    }
    if (pending) {
        pending->cancel = true;
        if (pending->thread.joinable()) pending->thread.join();
    }
    stored_lists_.reset();
    early_callers_ = call_graph::CallerIndex();
    callers_ = call_graph::CallerIndex();
    return callers_;
}

void WorkspaceSession::settle_restore() {
    PendingCallers* pending = nullptr;
    {
        std::lock_guard lock(callers_mutex_);
        pending = pending_callers_.get();
    }
    if (!pending) return;
    pending->thread.join();
    // A misshapen snapshot costs only the callers: they are read again
    // from the files while the class index stays warm.
    auto restored = pending->result ? std::move(*pending->result) : callers_from_files(pending->python_files);
    std::lock_guard lock(callers_mutex_);
    callers_ = std::move(restored);
    pending_callers_.reset();
}

const call_graph::CallerIndex& WorkspaceSession::callers() { return settled_callers(); }

call_graph::CallerIndex& WorkspaceSession::settled_callers() {
    wait_for_save();  // no save runs from here, so nothing else settles the restore
    settle_restore();
    apply_recorded_changes();
    return callers_;
}

call_graph::CallerIndex& WorkspaceSession::callers_for_save(std::size_t count) {
    settle_restore();
    // The first `count` changes stay where they are while more are added
    // (a deque), and nothing else applies them while this save runs.
    std::vector<const CallerChange*> changes;
    {
        std::lock_guard lock(callers_mutex_);
        for (std::size_t i = changes_applied_; i < count; ++i) changes.push_back(&caller_changes_[i]);
    }
    for (const CallerChange* change : changes) apply_change(callers_, change->file, change->callers);
    std::lock_guard lock(callers_mutex_);
    changes_applied_ = std::max(changes_applied_, count);
    return callers_;
}

void WorkspaceSession::apply_recorded_changes() {
    std::lock_guard lock(callers_mutex_);
    if (pending_callers_) return;  // kept for the restore still running
    for (std::size_t i = changes_applied_; i < caller_changes_.size(); ++i)
        apply_change(callers_, caller_changes_[i].file, caller_changes_[i].callers);
    caller_changes_.clear();
    changes_applied_ = 0;
    // The snapshot's lists are now older than the index itself.
    stored_lists_.reset();
    early_callers_ = call_graph::CallerIndex();
}

const call_graph::CallerIndex& WorkspaceSession::callers_for(const std::vector<std::string_view>& names) {
    bool restoring = false, current = false;
    {
        std::lock_guard lock(callers_mutex_);
        restoring = pending_callers_ && !pending_callers_->done;
        current = !pending_callers_ && changes_applied_ == caller_changes_.size();
    }
    // Read beside the saving thread, which only reads it too.
    if (saving_ && current) return callers_;
    if ((restoring || saving_) && stored_lists_) {
        // The stored lists of the names, then every change since the snapshot
        // in order: what the whole restored index would hold for them. Only
        // this thread adds changes, so they can be read here as they are.
        std::vector<std::string> files;
        std::unordered_set<std::string_view> seen;
        for (const auto& change : caller_changes_)
            if (seen.insert(change.file).second) files.push_back(change.file);
        call_graph::RestoredCallers lists;
        if (read_stored_lists(*stored_lists_, names, files, lists)) {
            early_callers_ = std::move(lists).take();
            for (const auto& change : caller_changes_) apply_change(early_callers_, change.file, change.callers);
            return early_callers_;
        }
        stored_lists_.reset();  // not what the table said: the restore decides
    }
    return settled_callers();
}

void WorkspaceSession::replace_file_callers(const std::string& file, std::optional<call_graph::FileCallers> callers) {
    {
        std::lock_guard lock(callers_mutex_);
        if (pending_callers_ || save_.joinable()) {
            caller_changes_.push_back({file, std::move(callers)});
            return;
        }
    }
    apply_change(callers_, file, callers);
}

// ---- the session --------------------------------------------------------------------

WorkspaceSession::WorkspaceSession(std::string workspace_root) : root_(std::move(workspace_root)) {}

WorkspaceSession::~WorkspaceSession() {
    wait_for_save();
    // Nobody needs a restore still running any more.
    if (pending_callers_) {
        pending_callers_->cancel = true;
        if (pending_callers_->thread.joinable()) pending_callers_->thread.join();
    }
}

const hr::WorkspaceIndex& WorkspaceSession::index() {
    if (index_) return *index_;
    // The walk reads only the file system, so it runs while the cache file is
    // read; at low priority, so that it takes a core the reading leaves idle.
    auto walking = std::async(std::launch::async, [this] {
        lower_this_thread_priority();
        return walk_workspace_files(root_);
    });
    auto loaded = load_index_deferring_callers(root_);
    const auto current = walking.get();
    if (loaded) restore_warm(std::move(*loaded), current);
    else build_cold(current);
    indexed_serial_ = next_indexed_serial();
    return *index_;
}

void WorkspaceSession::build_cold(const OrderedMap<double>& current) {
    wait_for_save();
    call_graph::CallerIndex& callers = replaced_callers();
    callers = call_graph::CallerIndex();
    std::vector<std::string> files;
    std::vector<bool> python;
    for (const auto& [path, mtime] : current) {
        files.push_back(path);
        python.push_back(source_models::is_python(path));
    }
    hr::ColdIndexBuilder builder(root_);
    ParallelPythonReads reads(files, python, read_python_for_index);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        const double mtime = *current.find(file);
        builder.add_file_time(file, mtime);
        if (python[i]) {
            auto read = reads.take(i);
            if (!read) continue;
            hr::remember_python_facts(file, mtime, std::move(read->facts));
            callers.add_file(file, read->callers);
            builder.add_classes(file, read->classes);
        } else if (const auto classes = hr::index_file_classes(file)) {
            builder.add_classes(file, *classes);
        }
    }
    index_ = std::move(builder).finish();
    build_info_ = IndexBuildInfo{"cold", 0, static_cast<std::int64_t>(index_->file_times.size())};
    persist();
}

// A warm start: the stored index, repaired where the walk finds files
// changed, added or deleted since it was saved.
void WorkspaceSession::restore_warm(LoadedIndex loaded, const OrderedMap<double>& current) {
    PersistedIndex* stored = &loaded.index;

    // The stored maps are taken as they are (their keys are unique already),
    // one of them on another core meanwhile.
    hr::WorkspaceIndex index;
    auto others = std::async(std::launch::async, [&] {
        index.all_locations = decltype(index.all_locations)::adopt(std::move(stored->all_locs));
    });
    index.class_index = decltype(index.class_index)::adopt(std::move(stored->index));
    index.file_times = decltype(index.file_times)::adopt(std::move(stored->files));
    others.get();
    index.child_index = std::move(loaded.children);

    std::vector<std::string> changed, deleted, python_files;
    for (const auto& [path, time] : current) {
        const double* before = index.file_times.find(path);
        if (!before || *before != time) changed.push_back(path);
        if (source_models::is_python(path)) python_files.push_back(path);
    }
    for (const auto& [path, time] : index.file_times)
        if (!current.contains(path)) deleted.push_back(path);

    index_ = std::move(index);
    // The caller snapshot, most of the file, becomes the caller index on
    // another thread, which starts once the changed files are read so that
    // the answer has the cores to itself. Until the restore ends, caller
    // changes are recorded, and the table of lists answers for a few names.
    prepare_caller_restore(std::move(loaded.callers), std::move(python_files));
    stored_lists_ = std::move(loaded.lists);
    {
        struct StartRestore {
            WorkspaceSession& session;
            ~StartRestore() { session.start_restore(); }
        } start_restore_after{*this};
        // The stored index knows the classes of every file that did not
        // change: resolving the parents of the changed files reads only them.
        std::unordered_set<std::string> touched(changed.begin(), changed.end());
        touched.insert(deleted.begin(), deleted.end());
        hr::ParentResolutionMemo lookups(*index_, std::move(touched));
        // The changed Python files are read on every core, in order.
        std::vector<bool> python(changed.size());
        for (std::size_t i = 0; i < changed.size(); ++i) python[i] = source_models::is_python(changed[i]);
        // Every changed file is read first, so that the parent lookups of the
        // first ones find the classes of the later ones without parsing them.
        std::vector<FileRead> reads_in_order(changed.size());
        {
            ParallelPythonReads reads(changed, python, read_python_for_index);
            for (std::size_t i = 0; i < changed.size(); ++i) {
                const std::string& path = changed[i];
                hr::forget_file(path);
                FileRead& read = reads_in_order[i];
                read.mtime = hr::is_workspace_file(path, root_) ? file_mtime(path) : std::nullopt;
                if (read.mtime && python[i]) {
                    if (auto parsed = reads.take(i)) {
                        hr::remember_python_facts(path, *read.mtime, std::move(parsed->facts));
                        read.classes = std::move(parsed->classes);
                        read.callers = std::move(parsed->callers);
                    }
                } else if (read.mtime) {
                    read.classes = hr::index_file_classes(path);
                }
            }
        }
        for (std::size_t i = 0; i < changed.size(); ++i) reindex_file(changed[i], std::move(reads_in_order[i]), lookups);
        for (const auto& path : deleted) {
            hr::forget_file(path);
            reindex_file(path, FileRead{}, lookups);
        }
    }

    build_info_ = IndexBuildInfo{"warm", static_cast<std::int64_t>(current.size() - changed.size()),
                                 static_cast<std::int64_t>(changed.size() + deleted.size())};
    if (!changed.empty() || !deleted.empty()) persist();
}

void WorkspaceSession::persist() {
    if (!index_) return;
    wait_for_save();
    // The class index as it is now is copied on the saving thread; this one
    // only reads it until the copy is made (wait_for_copy).
    index_->compact();
    std::promise<void> copied;
    copied_ = copied.get_future().share();
    // The caller index as it is now: the changes recorded so far, not the later ones.
    std::size_t changes = 0;
    {
        std::lock_guard lock(callers_mutex_);
        changes = caller_changes_.size();
    }
    saving_ = true;
    save_ = std::thread([this, changes, copied = std::move(copied), directory = cache_dir()]() mutable {
        lower_this_thread_priority();
        PersistedIndex document;
        try {
            for (const auto& [name, location] : index_->class_index) document.index.emplace_back(name, location);
            for (const auto& [name, locations] : index_->all_locations) document.all_locs.emplace_back(name, locations);
            document.child_index = index_->child_index.rows();
            for (const auto& [path, time] : index_->file_times) document.files.emplace_back(path, time);
        } catch (...) {
            document = PersistedIndex{};
            copied.set_value();
            saving_ = false;
            return;
        }
        copied.set_value();
        try {
            if (save_index(root_, document, callers_for_save(changes), directory)) last_saved_ = monotonic_seconds();
        } catch (...) {
        }
        saving_ = false;
    });
}

void WorkspaceSession::wait_for_copy() {
    if (copied_.valid()) copied_.wait();
}

void WorkspaceSession::wait_for_save() {
    if (save_.joinable()) save_.join();
    apply_recorded_changes();
}

void WorkspaceSession::invalidate_file(const std::string& file_path) {
    hr::forget_imports_of(imports_, file_path);
    import_graph_.forget_file(file_path);
    descendants_.drop_production();
    if (!index_) return;
    // Read through the tree cache: a cursor request on the file usually follows.
    FileRead read;
    read.mtime = hr::is_workspace_file(file_path, root_) ? file_mtime(file_path) : std::nullopt;
    if (read.mtime) {
        if (source_models::is_python(file_path)) {
            if (const auto tree = hr::cached_parse(file_path)) {
                read.callers = call_graph::extract_file_callers(*tree);
                read.classes = hr::indexed_classes_of(*tree);
            }
        } else {
            read.classes = hr::index_file_classes(file_path);
        }
    }
    const bool read_classes = read.classes.has_value();
    // Other files' classes come from the index while they keep their indexed times.
    hr::ParentResolutionMemo lookups(*index_, {file_path}, /*check_times=*/true);
    reindex_file(file_path, std::move(read), lookups);
    if (!read_classes) return;
    // A save still running counts as one made now.
    if (saving_) return;
    const double saved = last_saved_;
    if (saved < 0 || monotonic_seconds() - saved >= INDEX_SAVE_MIN_INTERVAL_S) persist();
}

void WorkspaceSession::reindex_file(const std::string& file_path, FileRead read, hr::ParentResolutionMemo& lookups) {
    wait_for_copy();
    hr::WorkspaceIndex& index = *index_;
    if (read.mtime) index.file_times.set(file_path, *read.mtime);
    else index.file_times.erase(file_path);
    // The file's stored entries go; a restore or a save still running applies this later.
    replace_file_callers(file_path, std::move(read.callers));
    hr::reindex_file_classes(index, file_path, read.classes ? &*read.classes : nullptr, root_, &lookups);
}

hr::HierarchySources WorkspaceSession::hierarchy_sources() { return {index(), root_, imports_}; }

const rules::RuleConfig& WorkspaceSession::rule_config() {
    if (!rule_config_) rule_config_ = root_.empty() ? rules::RuleConfig{} : rules::load_config(root_);
    return *rule_config_;
}

void WorkspaceSession::drop_analysis_caches() {
    descendants_ = method_analysis::DescendantCaches{};
    rule_config_.reset();
}

// ---- the sessions of the process -------------------------------------------------------

WorkspaceSession& WorkspaceSessions::session(const std::string& workspace_root) {
    auto& kept = sessions_[workspace_root];
    kept.last_used = ++uses_;
    if (kept.session) return *kept.session;
    kept.session = std::make_unique<WorkspaceSession>(workspace_root);
    WorkspaceSession& made = *kept.session;  // the map may rehash below; the session stays put
    if (sessions_.size() > max_sessions_) drop_least_recently_used(&made);
    return made;
}

void WorkspaceSessions::drop_least_recently_used(const WorkspaceSession* keep) {
    const WorkspaceSession* last = last_indexed();
    auto victim = sessions_.end();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        const WorkspaceSession* candidate = it->second.session.get();
        if (candidate == keep || candidate == last) continue;
        if (victim == sessions_.end() || it->second.last_used < victim->second.last_used) victim = it;
    }
    if (victim == sessions_.end()) return;
    const std::string root = victim->first;
    // The destructor waits for a save still running and stops a restore.
    sessions_.erase(victim);
    hr::forget_files_under(directory_prefix(root));
}

WorkspaceSession* WorkspaceSessions::find(const std::string& workspace_root) {
    auto it = sessions_.find(workspace_root);
    if (it == sessions_.end()) return nullptr;
    it->second.last_used = ++uses_;
    return it->second.session.get();
}

WorkspaceSession* WorkspaceSessions::last_indexed() {
    WorkspaceSession* last = nullptr;
    for (auto& [root, kept] : sessions_)
        if (kept.session->has_index() && (!last || kept.session->indexed_serial() > last->indexed_serial()))
            last = kept.session.get();
    return last;
}

void WorkspaceSessions::invalidate_file(const std::string& file_path, const std::string& workspace_root) {
    hr::forget_file(file_path);
    if (WorkspaceSession* session = find(workspace_root)) session->invalidate_file(file_path);
}

void WorkspaceSessions::wait_for_saves() {
    for (auto& [root, kept] : sessions_) kept.session->wait_for_save();
}

void WorkspaceSessions::invalidate_root(const std::string& workspace_root) {
    sessions_.erase(workspace_root);
    hr::forget_files_under(directory_prefix(workspace_root));
    delete_cache(workspace_root);
}

}  // namespace vantel::workspace
