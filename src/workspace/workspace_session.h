// One session per workspace root: everything the backend knows about one
// root lives here, from the class and caller indexes to the caches the
// analyses fill, together with how they are built, restored, saved and
// invalidated. Analyses are handed what they read from a session; they never
// reach for it themselves. Two roots in one process never share any of this.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "call_graph/caller_index.h"
#include "hierarchy_resolution/external_lookup.h"
#include "hierarchy_resolution/hierarchy_builder.h"
#include "hierarchy_resolution/workspace_index.h"
#include "method_analysis/descendant_caches.h"
#include "rules/import_cycle_rule.h"
#include "rules/rule_config.h"
#include "workspace/index_store.h"

namespace vantel::workspace {

inline constexpr double INDEX_SAVE_MIN_INTERVAL_S = 30.0;

struct IndexBuildInfo {
    std::string cache = "cold";  // "cold" or "warm"
    std::int64_t reused_files = 0;
    std::int64_t reparsed_files = 0;
};

// Every file a walk of the root would index, with its modification time, in walk order.
OrderedMap<double> walk_workspace_files(const std::string& workspace_root);

class WorkspaceSession {
public:
    explicit WorkspaceSession(std::string workspace_root);
    ~WorkspaceSession();
    WorkspaceSession(const WorkspaceSession&) = delete;
    WorkspaceSession& operator=(const WorkspaceSession&) = delete;

    const std::string& root() const { return root_; }

    // The class index: the one in memory, else restored from the cache file
    // and repaired, else built by a full walk (which saves it).
    const hierarchy_resolution::WorkspaceIndex& index();
    bool has_index() const { return index_.has_value(); }
    // Rises each time a session of the process builds or restores its index.
    std::uint64_t indexed_serial() const { return indexed_serial_; }
    const IndexBuildInfo& build_info() const { return build_info_; }

    // The caller index in its current state (empty before the class index is
    // built); waits for a restore still running in the background.
    const call_graph::CallerIndex& callers();
    // A caller index that answers for `names` exactly as callers() would.
    // While a warm start's restore still runs, and the cache file has its
    // table of lists, that is a small index of just those names, read from
    // the file and brought up to date; otherwise callers() itself.
    const call_graph::CallerIndex& callers_for(const std::vector<std::string_view>& names);

    // What the hierarchy builder reads; builds the class index when needed.
    hierarchy_resolution::HierarchySources hierarchy_sources();
    method_analysis::DescendantCaches& descendant_caches() { return descendants_; }
    // The root's [tool.vantel] configuration, read once until dropped.
    const rules::RuleConfig& rule_config();
    // The import edges of the root's files, for the import-cycle check.
    rules::ImportGraph& import_graph() { return import_graph_; }

    // One file changed, appeared or went away: everything known of it is
    // dropped and the file indexed again; saved at most every
    // INDEX_SAVE_MIN_INTERVAL_S seconds.
    void invalidate_file(const std::string& file_path);
    // The caches an `invalidate` request always drops for its root.
    void drop_analysis_caches();

    // Writes the cache file on a thread of its own from a copy of the class
    // index taken now, so that the request that asked for it is answered
    // first. Caller changes made meanwhile are kept until it ends.
    void persist();
    // Returns once no save of this session is running.
    void wait_for_save();

    // For tests: run on the restoring thread before it reads the snapshot.
    static std::function<void()>& before_restore_for_testing();

private:
    struct PendingCallers;
    struct CallerChange {
        std::string file;
        std::optional<call_graph::FileCallers> callers;  // absent: the file has none now
    };
    // What re-indexing one file finds: no time when it is gone or not the
    // workspace's; its classes and call sites when it could be read.
    struct FileRead {
        std::optional<double> mtime;
        std::optional<std::vector<hierarchy_resolution::IndexedClass>> classes;
        std::optional<call_graph::FileCallers> callers;
    };
    void build_cold(const OrderedMap<double>& current);
    void restore_warm(LoadedIndex loaded, const OrderedMap<double>& current);
    // Puts a file read (or found gone) into the index in place of what it held.
    void reindex_file(const std::string& file_path, FileRead read, hierarchy_resolution::ParentResolutionMemo& lookups);
    // Records caller changes from now on until the stored snapshot is
    // restored, on a thread that start_restore starts.
    void prepare_caller_restore(std::shared_ptr<StoredCallers> stored, std::vector<std::string> python_files);
    void start_restore();
    // Replaces the caller index, abandoning a restore still running.
    call_graph::CallerIndex& replaced_callers();
    // The caller index once a restore still running has finished and the
    // changes recorded meanwhile are applied to it.
    call_graph::CallerIndex& settled_callers();
    // Waits for a restore still running and makes its result (or, when the
    // snapshot was misshapen, the files' call sites) the caller index. Run by
    // one thread at a time: the saving thread, or another while no save runs.
    void settle_restore();
    // On the saving thread: the restore's result, with the first `count`
    // recorded changes applied.
    call_graph::CallerIndex& callers_for_save(std::size_t count);
    // Applies the recorded changes not yet in callers_ once nothing else reads it.
    void apply_recorded_changes();
    // Takes a file's call sites out of the caller index and puts `callers`
    // in, now or, while a restore or a save runs, once it has finished.
    void replace_file_callers(const std::string& file, std::optional<call_graph::FileCallers> callers);

    std::string root_;
    std::optional<hierarchy_resolution::WorkspaceIndex> index_;
    IndexBuildInfo build_info_;
    call_graph::CallerIndex callers_;
    std::unique_ptr<PendingCallers> pending_callers_;
    // Changes to the caller index recorded while a restore or a save runs, in
    // order: while the restore is unsettled, every change since the stored
    // snapshot. A deque, so the saving thread can read the first ones while
    // more are added.
    std::deque<CallerChange> caller_changes_;
    std::size_t changes_applied_ = 0;  // how many of them callers_ holds
    // The stored lists that answer callers_for while the restore runs, and its last answer.
    std::shared_ptr<StoredCallerLists> stored_lists_;
    call_graph::CallerIndex early_callers_;
    std::mutex callers_mutex_;  // pending_callers_, caller_changes_, changes_applied_
    std::thread save_;
    std::atomic<bool> saving_{false};  // the save thread has not finished yet
    std::shared_future<void> copied_;   // the save thread has copied the class index
    // Returns once a save thread no longer reads the class index.
    void wait_for_copy();
    std::atomic<double> last_saved_{-1};  // monotonic seconds of the last save that succeeded
    hierarchy_resolution::ImportResolutionCache imports_;
    method_analysis::DescendantCaches descendants_;
    std::optional<rules::RuleConfig> rule_config_;
    rules::ImportGraph import_graph_;
    std::uint64_t indexed_serial_ = 0;
};

// Roots whose sessions a process keeps. Each holds its whole index, so a
// client asking about ever more roots would otherwise hold them all; a
// multi-root window uses a few, and a root dropped is restored from its
// cache file when asked about again.
inline constexpr std::size_t WORKSPACE_SESSIONS_MAX = 8;

// The sessions of one process, by root text.
class WorkspaceSessions {
public:
    explicit WorkspaceSessions(std::size_t max_sessions = WORKSPACE_SESSIONS_MAX) : max_sessions_(max_sessions) {}

    // The root's session, made on first use (nothing is built yet). Making
    // one past the bound drops the least recently used other session (never
    // the one indexed last, which requests without a root read), its
    // background work ended and the cached files under its root forgotten.
    // A reference stays valid until the next call that makes a session.
    WorkspaceSession& session(const std::string& workspace_root);
    WorkspaceSession* find(const std::string& workspace_root);
    // The session whose class index was built or restored last, if any.
    WorkspaceSession* last_indexed();

    // A file changed: the process-wide file caches forget it, and the root's
    // session, when there is one, re-indexes it.
    void invalidate_file(const std::string& file_path, const std::string& workspace_root);
    // Forgets everything known of the root: its session with all its memory,
    // the cached files under it, and its cache file.
    void invalidate_root(const std::string& workspace_root);

    std::size_t size() const { return sessions_.size(); }
    // Returns once every session's save has ended; before the process exits.
    void wait_for_saves();

private:
    struct Kept {
        std::unique_ptr<WorkspaceSession> session;
        std::uint64_t last_used = 0;
    };
    void drop_least_recently_used(const WorkspaceSession* keep);

    std::unordered_map<std::string, Kept> sessions_;
    std::uint64_t uses_ = 0;
    std::size_t max_sessions_;
};

}  // namespace vantel::workspace
