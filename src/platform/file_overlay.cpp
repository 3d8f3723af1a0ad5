/*
 * Keeps a process-wide table from path to replacement text, guarded by a reader-writer lock.
 * Setting and clearing take the lock exclusively and update a flag that lookups test first. Paths
 * are matched as exact strings, so the spelling used to set an overlay must be used to read it.
 */
#include "platform/file_overlay.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace vantel {

namespace {

struct Overlays {
    std::shared_mutex mutex;
    std::unordered_map<std::string, FileOverlay> by_path;
    std::atomic<bool> any{false};  // lets every read of a workspace without overlays skip the lock
    double last_time = 0;
};

Overlays& overlays() {
    static Overlays instance;
    return instance;
}

}  // namespace

void set_file_overlay(const std::string& path, std::string text) {
    auto& o = overlays();
    std::unique_lock lock(o.mutex);
    // Counts down from 0: the first overlay gets -1, the next -2. Clearing does not reset it, so
    // times do not repeat.
    o.last_time -= 1;
    o.by_path[path] = FileOverlay{std::make_shared<const std::string>(std::move(text)), o.last_time};
    o.any.store(true, std::memory_order_release);
}

void clear_file_overlay(const std::string& path) {
    auto& o = overlays();
    std::unique_lock lock(o.mutex);
    o.by_path.erase(path);
    o.any.store(!o.by_path.empty(), std::memory_order_release);
}

std::optional<FileOverlay> file_overlay(const std::string& path) {
    auto& o = overlays();
    if (!o.any.load(std::memory_order_acquire)) return std::nullopt;
    std::shared_lock lock(o.mutex);
    const auto found = o.by_path.find(path);
    if (found == o.by_path.end()) return std::nullopt;
    // The copy shares ownership of the text, which therefore outlives a later replacement or
    // clear.
    return found->second;
}

}  // namespace vantel
