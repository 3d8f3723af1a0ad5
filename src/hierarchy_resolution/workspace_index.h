// The workspace class index: where each class name is defined and which
// classes derive from which. This is the data and the questions asked of it;
// building, restoring and keeping it current belong to the workspace session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hierarchy_resolution/file_catalogue.h"
#include "hierarchy_resolution/index_records.h"
#include "platform/ordered_map.h"

namespace vantel::hierarchy_resolution {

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
    // See OrderedMap::compact.
    void compact() const { rows_.compact(); }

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
    // The rows each file's children were ever entered under (duplicates and
    // rows gone since allowed), so a file leaves without a pass over all rows.
    std::unordered_map<std::string, std::vector<std::string>> keys_by_child_file_;
    bool may_hold_empty_rows_ = false;  // a row was stored without children
};

struct WorkspaceIndex {
    OrderedMap<ClassLocation> class_index;                 // name to its first definition
    OrderedMap<std::vector<ClassLocation>> all_locations;  // name to every definition
    ChildIndex child_index;
    OrderedMap<double> file_times;  // every walked file whose time could be read
    // The names each file defines (all_locations), and those whose first
    // definition it holds (class_index; some may have moved on since), for
    // re-indexing one file without a pass over every name; made by the first
    // re-index, kept by the later ones.
    std::unordered_map<std::string, std::vector<std::string>> names_by_file;
    std::unordered_map<std::string, std::vector<std::string>> first_names_by_file;

    // Closes up what re-indexing erased, so that other threads may then walk
    // the index while this one only reads it.
    void compact() const {
        class_index.compact();
        all_locations.compact();
        child_index.compact();
        file_times.compact();
    }
    bool names_by_file_ready = false;
};

// ---- questions -----------------------------------------------------------------

// Whether a walk of the root indexes the file: a supported extension, inside
// the root (by its text), and under no directory the walk never enters.
bool is_workspace_file(std::string_view file_path, std::string_view workspace_root);

// The definition of a class name; with several, the one nearest the
// referencing file when one is given, else the first.
std::optional<ClassLocation> search_workspace_for_class(const WorkspaceIndex& index, const std::string& class_name,
                                                        const std::optional<std::string>& referencing_file = std::nullopt);
// The classes naming the class as a base: those entered under the exact
// (name, file) key when it has any, else those under every key of the name.
std::vector<ChildEntry> find_child_classes(const WorkspaceIndex& index, const std::string& class_name,
                                           const std::optional<std::string>& parent_file = std::nullopt);

// What a visitor of the descendant walk wants done with the child it was given.
enum class DescendantStep { Descend, Pass, Stop };
// How the walk lists a class's children: under the class's name and file
// (one class), or under its name alone (every class of that name).
enum class ChildKeys { NameAndFile, NameOnly };
// Breadth-first below a class through find_child_classes: each listed child
// is handed to `visit` with the name of the class whose listing gave it, and
// only the children it answers Descend for are walked below. The visitor
// decides what counts as seen.
void for_each_descendant(const WorkspaceIndex& index, const std::string& root_class,
                         const std::optional<std::string>& root_file,
                         const std::function<DescendantStep(const ChildEntry& child, const std::string& parent)>& visit,
                         ChildKeys keys = ChildKeys::NameAndFile);

// The file the child file's base text most likely names: the child's own
// file, its directory, the workspace (nearest, test directories last), its
// relative imports; "" when none.
std::string resolve_parent_file(const std::string& base_text, const std::string& child_file,
                                const WorkspaceIndex* index, const std::string& workspace_root);
int proximity_score(std::string_view target_file, std::string_view candidate_file);

// ---- changes ----------------------------------------------------------------------

struct ResolveMemo;
// What the parent resolutions of several files re-indexed in a row share:
// directory listings, the classes of each directory's files, resolved parents.
// Valid while the files on disk stay as they are. The classes of an indexed
// file not among `changed` are taken from the index instead of the file;
// with `check_times`, only while the file still has its indexed time (when
// the caller has not just compared every file's time itself).
class ParentResolutionMemo {
public:
    ParentResolutionMemo(const WorkspaceIndex& index, std::unordered_set<std::string> changed,
                         bool check_times = false);
    ~ParentResolutionMemo();
    ParentResolutionMemo(const ParentResolutionMemo&) = delete;
    ParentResolutionMemo& operator=(const ParentResolutionMemo&) = delete;
    ResolveMemo& memo() { return *memo_; }

private:
    std::unique_ptr<ResolveMemo> memo_;
};

// Takes every class and child entry of the file out of the index and, when
// `classes` is given, enters the file's classes again, resolving their
// parents at once. File times are left to the caller.
void reindex_file_classes(WorkspaceIndex& index, const std::string& file_path,
                          const std::vector<IndexedClass>* classes, const std::string& workspace_root,
                          ParentResolutionMemo* lookups = nullptr);

// Enters the files of a cold build in walk order and resolves every parent
// only at the end, when every definition is known, remembering what it
// looks up on the way.
class ColdIndexBuilder {
public:
    explicit ColdIndexBuilder(std::string workspace_root);
    ~ColdIndexBuilder();
    void add_file_time(const std::string& file, double mtime);
    void add_classes(const std::string& file, const std::vector<IndexedClass>& classes);
    WorkspaceIndex finish() &&;

private:
    std::string root_;
    WorkspaceIndex index_;
    std::vector<ChildEntry> children_;
    std::vector<std::pair<std::string, std::size_t>> queue_;  // (base text, child)
};

}  // namespace vantel::hierarchy_resolution
