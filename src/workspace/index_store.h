// One JSON cache file per workspace so that a restart only re-reads
// modification times instead of re-parsing the workspace. Every operation is
// failure-quiet: saving reports false, loading reports nothing, no exception
// escapes and nothing is printed; the caller then simply builds cold.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "call_graph/caller_index.h"
#include "hierarchy_resolution/index_records.h"
#include "hierarchy_resolution/workspace_index.h"

namespace vantel::workspace {

inline constexpr int INDEX_SCHEMA_VERSION = 1;

using hierarchy_resolution::ChildEntry;
using hierarchy_resolution::ChildIndexRow;
using hierarchy_resolution::ClassLocation;

// An insertion-ordered map with unique keys. Stored maps are small lists of
// pairs rather than hashed containers because order is part of the data:
// a restored index must list names in the order it had when saved.
template <typename T>
using StoredMap = std::vector<std::pair<std::string, T>>;

// Everything a warm start restores except the caller index, which the file
// holds as its snapshot between "child_index" and "files". In the file these
// members follow the header members "version", "workspace_root" and "saved_at".
struct PersistedIndex {
    StoredMap<ClassLocation> index;                   // class name to its first definition
    StoredMap<std::vector<ClassLocation>> all_locs;  // class name to every definition
    std::vector<ChildIndexRow> child_index;            // unique keys, in key order
    StoredMap<double> files;                           // file path to modification time
    friend bool operator==(const PersistedIndex&, const PersistedIndex&) = default;
};

enum class OsKind { MacOS, Windows, Other };

// What the cache-directory rules read from the machine. Injectable so the
// macOS and Windows rules can be exercised anywhere.
struct PlatformEnvironment {
    OsKind os = OsKind::Other;
    std::function<std::optional<std::string>(const std::string& name)> getenv;  // absent when unset
    std::function<std::string()> home_directory;

    // The running system: its OS kind, the live environment and the home
    // directory as Python's expanduser("~") finds it.
    static PlatformEnvironment current();
};

// The index store's process-wide state, in one place.
struct IndexStoreState {
    std::optional<std::string> cache_dir_override;  // set by set_cache_dir; never empty
    PlatformEnvironment platform = PlatformEnvironment::current();
    // Moves the finished temporary file over the cache file; returns 0 or an
    // errno value. Replaceable so tests can observe and fail the last step.
    std::function<int(const std::string& from, const std::string& to)> rename_file;
};

IndexStoreState& index_store_state();

// Sets the override; absent or empty clears it.
void set_cache_dir(const std::optional<std::string>& dir);

// VANTEL_INDEX_CACHE_DIR when set and not empty, else the platform's user
// cache directory followed by "vantel-vscode".
std::string default_cache_dir();
std::string default_cache_dir(const PlatformEnvironment& platform);

// The override when set, else default_cache_dir().
std::string cache_dir();

// "index-{first 16 hex digits of SHA-256 of the root's real path}.json" in
// cache_dir(): every path naming the same directory shares one file.
std::string cache_path_for(const std::string& workspace_root);

// Writes the document through an owner-only temporary file in the cache
// directory, renamed over the cache file, so readers never see a torn file.
// Keys of each map must be unique. False on any failure, with the previous
// cache file left as it was.
bool save_index(const std::string& workspace_root, const PersistedIndex& index, const call_graph::CallerIndex& callers);
// The same into the given cache directory, as cache_dir() gave it earlier: a
// save on another thread does not read the directory setting, which a later
// request may change meanwhile.
bool save_index(const std::string& workspace_root, const PersistedIndex& index, const call_graph::CallerIndex& callers,
                const std::string& cache_directory);

// The stored index when the file exists, is JSON of schema version 1 for
// this root's real path and every member has its exact shape; else absent.
// A key repeated in an object or in the child-index rows keeps its first
// position and its last value.
struct StoredIndex {
    PersistedIndex index;
    call_graph::CallerIndex callers;
};
std::optional<StoredIndex> load_index(const std::string& workspace_root);

// The same, except that the caller snapshot, most of the file, is neither
// read nor checked yet: read_stored_callers reads and checks it later.
struct StoredCallers;
// The lists of a few names, read from a stored snapshot on their own while
// the whole one is still being restored. Only for a cache file that this
// program wrote and that has not changed since: a table kept beside it
// (same name, ".lists") says where each name's list lies.
struct StoredCallerLists;
struct LoadedIndex {
    PersistedIndex index;  // without its child rows: they are in `children`
    hierarchy_resolution::ChildIndex children;  // the stored rows, entered while the rest was read
    std::shared_ptr<StoredCallers> callers;
    std::shared_ptr<StoredCallerLists> lists;  // null without a table that fits
};
std::optional<LoadedIndex> load_index_deferring_callers(const std::string& workspace_root);
// Hands the stored snapshot to `out`, once: the file is let go on the way.
// False when it is not a well-formed snapshot, or `out` was cancelled; `out`
// then holds a part of it.
bool read_stored_callers(StoredCallers& stored, call_graph::RestoredCallers& out);

// Hands the stored lists of `names` (those the snapshot holds, as the whole
// restore would give them) and the stored contributions of `files` to
// `out`. False when the file does not hold what the table says.
bool read_stored_lists(StoredCallerLists& lists, const std::vector<std::string_view>& names,
                       const std::vector<std::string>& files, call_graph::RestoredCallers& out);
// Removes the root's cache file and its table, ignoring any failure.
void delete_cache(const std::string& workspace_root);

}  // namespace vantel::workspace
