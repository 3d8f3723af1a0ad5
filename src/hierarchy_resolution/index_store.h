// One JSON cache file per workspace so that a restart only re-reads
// modification times instead of re-parsing the workspace. Every operation is
// failure-quiet: saving reports false, loading reports nothing, no exception
// escapes and nothing is printed; the caller then simply builds cold.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hierarchy_resolution/persisted_index.h"
#include "platform/json/json_writer.h"

namespace vantel::hierarchy_resolution {

inline constexpr int INDEX_SCHEMA_VERSION = 1;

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
// The caller snapshot can be written by its owner straight into the file
// (calling `flush` now and then), instead of from `index.callers`.
using CallersWriter = std::function<void(json::Writer& writer, const std::function<void()>& flush)>;
bool save_index(const std::string& workspace_root, const PersistedIndex& index, const CallersWriter& write_callers = {});

// The stored index when the file exists, is JSON of schema version 1 for
// this root's real path and every member has its exact shape; else absent.
// A key repeated in an object or in the child-index rows keeps its first
// position and its last value.
std::optional<PersistedIndex> load_index(const std::string& workspace_root);

// The same, except that the caller snapshot, most of the file, is neither
// read nor checked yet: `index.callers` stays empty, and read_stored_callers
// reads and checks it later.
struct StoredCallers;
struct LoadedIndex {
    PersistedIndex index;
    std::shared_ptr<StoredCallers> callers;
};
std::optional<LoadedIndex> load_index_deferring_callers(const std::string& workspace_root);
// Hands the stored snapshot to `out`, once: the file is let go on the way.
// False when it is not a well-formed snapshot, or `out` was cancelled; `out`
// then holds a part of it.
bool read_stored_callers(StoredCallers& stored, call_graph::RestoredCallers& out);

// Removes the root's cache file, ignoring any failure.
void delete_cache(const std::string& workspace_root);

}  // namespace vantel::hierarchy_resolution
