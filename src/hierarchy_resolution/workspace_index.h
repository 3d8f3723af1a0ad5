// The workspace class index: where each class name is defined and which
// classes derive from which, per workspace root. Built by one walk (cold),
// or restored from the index cache file and repaired (warm), then kept
// current file by file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hierarchy_resolution/name_collision.h"
#include "hierarchy_resolution/persisted_index.h"
#include "platform/ordered_map.h"

namespace vantel::hierarchy_resolution {

inline constexpr double INDEX_SAVE_MIN_INTERVAL_S = 30.0;

// Child-index lists keyed by (parent name, parent file), in key order, with
// the keys of each parent name at hand.
class ChildIndex {
public:
    void append(const std::string& parent_name, const std::string& parent_file, ChildEntry child);
    // A whole stored row at once: the same as appending its children one by one.
    void append_row(ChildIndexRow row);
    const std::vector<ChildEntry>* find(const std::string& parent_name, const std::string& parent_file) const;
    // Every list under the parent name, in key order.
    std::vector<const std::vector<ChildEntry>*> lists_of(const std::string& parent_name) const;
    void remove_file(const std::string& file);
    std::vector<ChildIndexRow> rows() const;

private:
    static std::string key(const std::string& parent_name, const std::string& parent_file);
    // The children listed under a parent, an empty list made for it when it has none.
    std::vector<ChildEntry>& children_of(const std::string& parent_name, const std::string& parent_file);
    struct Row {
        std::string parent_name;
        std::string parent_file;
        std::vector<ChildEntry> children;
    };
    OrderedMap<Row> rows_;
    std::unordered_map<std::string, std::vector<std::string>> keys_by_parent_;
};

struct WorkspaceIndex {
    OrderedMap<ClassLocation> class_index;                 // name to its first definition
    OrderedMap<std::vector<ClassLocation>> all_locations;  // name to every definition
    ChildIndex child_index;
    OrderedMap<double> file_times;  // every walked file whose time could be read
};

struct IndexBuildInfo {
    std::string cache = "cold";  // "cold" or "warm"
    std::int64_t reused_files = 0;
    std::int64_t reparsed_files = 0;
};

// The process-wide state of the workspace indexes, by root text.
struct WorkspaceIndexState {
    std::unordered_map<std::string, WorkspaceIndex> indexes;
    std::unordered_map<std::string, IndexBuildInfo> build_info;
    std::unordered_map<std::string, double> last_save_time;  // monotonic seconds
    std::vector<NameCollision> last_name_collisions;         // of the latest hierarchy build
    bool repairing = false;  // a warm start is re-indexing changed files
};

WorkspaceIndexState& workspace_index_state();

const WorkspaceIndex& build_workspace_index(const std::string& workspace_root);
OrderedMap<double> walk_workspace_files(const std::string& workspace_root);
void persist_workspace_index(const std::string& workspace_root);
void invalidate_file(const std::string& file_path, const std::string& workspace_root);
void invalidate_workspace_index(const std::string& workspace_root);

std::optional<ClassLocation> search_workspace_for_class(const std::string& class_name, const std::string& workspace_root,
                                                        const std::optional<std::string>& referencing_file = std::nullopt);
std::vector<ChildEntry> find_child_classes(const std::string& class_name, const std::string& workspace_root,
                                           const std::optional<std::string>& parent_file = std::nullopt);
std::string resolve_parent_file(const std::string& base_text, const std::string& child_file,
                                const std::string& workspace_root);
int proximity_score(std::string_view target_file, std::string_view candidate_file);
bool is_test_path(std::string_view path, std::string_view workspace_root);

}  // namespace vantel::hierarchy_resolution
