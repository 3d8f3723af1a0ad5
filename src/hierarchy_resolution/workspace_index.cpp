/*
 * Keeps an index of a workspace's classes and answers which file defines a class, which classes
 * derive from it and which file a base text refers to. Definitions are entered by name; each base
 * text is then resolved to a parent file, and the child is filed under that name and file.
 * ColdIndexBuilder does this in bulk, entering all definitions before it resolves a base, while
 * reindex_file_classes replaces one file's entries in a filled index. A memo shared by the
 * resolutions of one run spares repeated disk reads. The queries at the end only read the maps.
 */
#include "hierarchy_resolution/workspace_index.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "hierarchy_resolution/test_locations.h"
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

// Finds the row or creates it. The key is listed under the parent's name only at creation, so
// lists_of meets each row once; remove_file takes out the row and its listing together to keep
// that true.
std::vector<ChildEntry>& ChildIndex::children_of(const std::string& parent_name, const std::string& parent_file) {
    std::string k = key(parent_name, parent_file);
    if (Row* row = rows_.find(k)) return row->children;
    keys_by_parent_[parent_name].push_back(k);
    return rows_.set(std::move(k), Row{parent_name, parent_file, {}}).children;
}

void ChildIndex::append(const std::string& parent_name, const std::string& parent_file, ChildEntry child) {
    // Must come before the move below, which may empty child.file. The same key can be listed
    // several times for one file; remove_file sorts that out.
    keys_by_child_file_[child.file].push_back(key(parent_name, parent_file));
    children_of(parent_name, parent_file).push_back(std::move(child));
}

void ChildIndex::append_row(ChildIndexRow row) {
    const std::string k = key(row.parent_name, row.parent_file);
    // The keys are noted while row.children is still intact, since its entries are moved away
    // further down.
    for (const auto& child : row.children) keys_by_child_file_[child.file].push_back(k);
    auto& children = children_of(row.parent_name, row.parent_file);
    // A row without children is reachable from no child file, so keys_by_child_file_ cannot lead
    // remove_file to it. The flag makes the next removal scan all rows instead.
    if (row.children.empty() && children.empty()) may_hold_empty_rows_ = true;
    if (children.empty()) {
        children = std::move(row.children);
        return;
    }
    for (auto& child : row.children) children.push_back(std::move(child));
}

// Null means there is no such row; a row that was stored empty gives a pointer to an empty list,
// so callers check both.
const std::vector<ChildEntry>* ChildIndex::find(const std::string& parent_name, const std::string& parent_file) const {
    const Row* row = rows_.find(key(parent_name, parent_file));
    return row ? &row->children : nullptr;
}

// Gathers the lists for one parent name across its parent files, in the order the rows were
// created. The pointers lead into the rows and are good only until the index changes.
std::vector<const std::vector<ChildEntry>*> ChildIndex::lists_of(const std::string& parent_name) const {
    std::vector<const std::vector<ChildEntry>*> lists;
    auto it = keys_by_parent_.find(parent_name);
    if (it == keys_by_parent_.end()) return lists;
    for (const auto& k : it->second)
        if (const Row* row = rows_.find(k)) lists.push_back(&row->children);
    return lists;
}

// Removes the children defined in the file. Rows in which the file is the parent stay as long as
// children from other files remain in them.
void ChildIndex::remove_file(const std::string& file) {
    // Emptied rows are only noted at first and erased at the end, because erasing from rows_ while
    // the loop below walks it would disturb the iteration.
    std::vector<std::string> emptied;
    const auto drop = [&](const std::string& k, Row& row) {
        std::erase_if(row.children, [&](const ChildEntry& c) { return c.file == file; });
        if (row.children.empty()) emptied.push_back(k);
    };
    if (may_hold_empty_rows_) {
        // Rows stored empty go too, as every row without children does.
        for (auto& [k, row] : rows_) drop(k, row);
        // The full scan has noted every empty row for erasure, so later removals can go back to
        // the short path.
        may_hold_empty_rows_ = false;
    } else if (auto listed = keys_by_child_file_.find(file); listed != keys_by_child_file_.end()) {
        // Only the rows that ever held a child of the file.
        std::vector<std::string> keys = std::move(listed->second);
        // Equal keys must be adjacent for std::unique. A file with three children of one parent
        // lists its key three times, and the row then needs only one pass.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (const auto& k : keys)
            if (Row* row = rows_.find(k)) drop(k, *row);
    }
    keys_by_child_file_.erase(file);
    if (emptied.empty()) return;
    const std::unordered_set<std::string> gone(emptied.begin(), emptied.end());
    for (const auto& k : emptied) {
        // The key starts with the parent name up to the NUL: `Base\0a.py` gives `Base`.
        const std::string parent = k.substr(0, k.find('\0'));
        auto it = keys_by_parent_.find(parent);
        if (it == keys_by_parent_.end()) continue;
        // Takes out all the vanished keys of this parent at once. If `Base` lost its rows for both
        // a.py and b.py, the first round clears both, and the second finds no entry left and moves
        // on.
        std::erase_if(it->second, [&](const std::string& key) { return gone.count(key) > 0; });
        if (it->second.empty()) keys_by_parent_.erase(it);
    }
    for (const auto& k : emptied) rows_.erase(k);
}

std::vector<ChildIndexRow> ChildIndex::rows() const {
    std::vector<ChildIndexRow> out;
    out.reserve(rows_.size());
    for (const auto& [k, row] : rows_) out.push_back({row.parent_name, row.parent_file, row.children});
    return out;
}

// ---- parent resolution ------------------------------------------------------

// A directory's Python files: each one's place in the listing and whether
// the index knows its classes; those it does not are read from the file.
struct DirectoryFiles {
    // File name to (place, known). The place counts the whole listing, other files included: for
    // `a.txt, b.py, c.py` the places of the Python files are 1 and 2.
    std::unordered_map<std::string, std::pair<std::size_t, bool>> places;
    // The (place, file name) pairs of the files the index cannot answer for. The numbers in
    // unknown_definers are positions in this vector, not listing places.
    std::vector<std::pair<std::size_t, std::string>> unknown;
    // The classes of the unknown files, read on the first question.
    std::optional<std::unordered_map<std::string, std::vector<std::size_t>>> unknown_definers;
};

// What a build looks up again and again: parent files per (base text,
// child file), directories, and the definers of a class in a directory.
struct ResolveMemo {
    // The key is the base text, a NUL and the child file. An answer depends on the class locations
    // known when it was made, and nothing here renews it.
    std::unordered_map<std::string, std::string> parents;
    std::unordered_map<std::string, std::optional<DirectoryFiles>> directories;
    // A null pointer is kept as well, so a file that gave no facts is not tried again.
    std::unordered_map<std::string, std::shared_ptr<const PythonFileFacts>> facts;
    std::unordered_map<std::string, std::vector<std::string>> definers;  // directory '\0' class name
    // An index whose unchanged files' classes need no reading, and the files that changed.
    const WorkspaceIndex* index = nullptr;
    std::unordered_set<std::string> changed;
    bool check_times = false;
};

// Stores the address of the index, which therefore has to outlive the memo. Files in `changed` are
// read from disk even where the index has entries for them, as those entries may be out of date.
ParentResolutionMemo::ParentResolutionMemo(const WorkspaceIndex& index, std::unordered_set<std::string> changed,
                                           bool check_times)
    : memo_(std::make_unique<ResolveMemo>()) {
    memo_->index = &index;
    memo_->changed = std::move(changed);
    memo_->check_times = check_times;
}
// Defined here because the unique_ptr member needs the complete ResolveMemo type to destroy it.
ParentResolutionMemo::~ParentResolutionMemo() = default;

namespace {

std::string after_last_dot(const std::string& text) {
    const auto dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(dot + 1);
}

// Within one build a file's facts are taken once, without asking the file
// system for its time again.
std::shared_ptr<const PythonFileFacts> facts_of(const std::string& path, ResolveMemo* memo) {
    if (!memo) return python_file_facts(path);
    auto it = memo->facts.find(path);
    if (it == memo->facts.end()) it = memo->facts.emplace(path, python_file_facts(path)).first;
    return it->second;
}

// True when the index holds the file's classes as the file has them now:
// it did not change and, when asked, still has its indexed time.
bool index_knows(const ResolveMemo* memo, const std::string& path) {
    // Without an index in the memo, as in ColdIndexBuilder::finish, no file counts as known and
    // classes are read from the files.
    if (!memo || !memo->index || memo->changed.count(path)) return false;
    const double* indexed_time = memo->index->file_times.find(path);
    if (!indexed_time) return false;
    // The times must be exactly equal; an older time also counts as a change, and so does a file
    // whose time cannot be read.
    if (memo->check_times)
        if (const auto now = file_mtime(path); !now || *now != *indexed_time) return false;
    return true;
}

// Lists a directory and sorts its Python files into known and unknown. An empty optional means the
// listing failed, and the memo keeps that too. Without a memo the result refers to `scratch`, so
// the caller's variable must outlive its use; with one it refers into the map, where later
// insertions do not move it.
std::optional<DirectoryFiles>& directory_files(const std::string& directory, ResolveMemo* memo,
                                               std::optional<DirectoryFiles>& scratch) {
    if (memo)
        if (auto it = memo->directories.find(directory); it != memo->directories.end()) return it->second;
    std::vector<std::string> names;
    scratch.reset();
    if (list_directory(directory, names)) {
        DirectoryFiles& files = scratch.emplace();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!source_models::ends_with_py(names[i])) continue;
            const bool known = index_knows(memo, join_path(directory, names[i]));
            files.places.emplace(names[i], std::pair(i, known));
            if (!known) files.unknown.emplace_back(i, names[i]);
        }
    }
    if (!memo) return scratch;
    return memo->directories.emplace(directory, std::move(scratch)).first->second;
}

// The first two of the directory's Python files, in listing order, that
// define the class: from the index for the files it knows, from the file for
// the others.
std::vector<std::string> directory_definers(const std::string& directory, const std::string& cls, ResolveMemo* memo) {
    std::string key;
    if (memo) {
        key = directory;
        key.push_back('\0');
        key += cls;
        if (auto it = memo->definers.find(key); it != memo->definers.end()) return it->second;
    }
    std::optional<DirectoryFiles> scratch;
    auto& files = directory_files(directory, memo, scratch);
    std::vector<std::pair<std::size_t, const std::string*>> found;  // (listing place, file name)
    if (files) {
        // Index entries count only for files marked known. A changed file's old entries are
        // skipped here and its present classes come from the file below.
        const auto* locations = memo && memo->index ? memo->index->all_locations.find(cls) : nullptr;
        if (locations)
            for (const auto& loc : *locations) {
                // Looking up the bare file name is quick but not enough, since a/models.py and
                // b/models.py share one. Comparing the joined path keeps out the namesake from
                // another directory.
                const auto it = files->places.find(std::string(file_name_part(loc.file)));
                if (it != files->places.end() && it->second.second && join_path(directory, it->first) == loc.file)
                    found.emplace_back(it->second.first, &it->first);
            }
        // The unknown files are read once for all class names, so a second class asked of the same
        // memoised directory costs no further reading.
        if (!files->unknown_definers) {
            auto& definers = files->unknown_definers.emplace();
            for (std::size_t i = 0; i < files->unknown.size(); ++i)
                if (const auto facts = facts_of(join_path(directory, files->unknown[i].second), memo))
                    for (const auto& name : facts->class_names) definers[name].push_back(i);
        }
        if (const auto it = files->unknown_definers->find(cls); it != files->unknown_definers->end())
            for (const std::size_t i : it->second) found.emplace_back(files->unknown[i].first, &files->unknown[i].second);
    }
    // Puts the two sources back into listing order. One file has one place, so its repeated
    // definitions become neighbours and comparing with the last name taken is enough to drop them.
    std::sort(found.begin(), found.end());
    std::vector<std::string> definers;
    for (const auto& [place, name] : found)
        if (definers.size() < 2 && (definers.empty() || definers.back() != *name)) definers.push_back(*name);
    if (memo) memo->definers.emplace(std::move(key), definers);
    return definers;
}

// Tries four sources from nearest to farthest and returns at the first answer, or an empty string
// when none has one. Without `all_locations` the workspace step is skipped.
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
        for (const auto& name : directory_definers(directory, base, memo))
            if (name != own) return join_path(directory, name);
    }

    // 3. The workspace, test directories last.
    if (all_locations) {
        if (const auto* locations = all_locations->find(base_text); locations && !locations->empty()) {
            // A sole definition is taken even from a test directory; tests are put last only when
            // there is a choice.
            if (locations->size() == 1) return locations->front().file;
            std::vector<const ClassLocation*> candidates;
            for (const auto& loc : *locations)
                if (!is_test_path(loc.file, workspace_root)) candidates.push_back(&loc);
            // With definitions in tests alone, all of them compete again, so `candidates` is never
            // empty when the scoring starts.
            if (candidates.empty())
                for (const auto& loc : *locations) candidates.push_back(&loc);
            if (candidates.size() == 1) return candidates.front()->file;
            const ClassLocation* best = nullptr;
            // Scores start at 0, so -1 lets the first candidate win at once and `best` cannot stay
            // null. The strict comparison below keeps the earliest of equals.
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

// Files the child under its base text, and for a dotted one also under the last segment:
// `models.Base` makes entries for `models.Base` and for `Base`, so a search by the plain class
// name finds it. Each text is resolved separately and may lead to a different parent file.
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

// class_index keeps the first definition entered for a name, all_locations each one in order of
// entry. The order in which files are entered thus decides which definition comes first.
void enter_class(WorkspaceIndex& index, const std::string& file, const IndexedClass& cls) {
    if (!index.class_index.contains(cls.name)) {
        index.class_index.set(cls.name, ClassLocation{file, cls.line});
        // Before the per-file lists exist there is nothing to keep in step; reindex_file_classes
        // builds them from the full maps when it first needs them.
        if (index.names_by_file_ready) index.first_names_by_file[file].push_back(cls.name);
    }
    if (auto* list = index.all_locations.find(cls.name)) list->push_back(ClassLocation{file, cls.line});
    else index.all_locations.set(cls.name, {ClassLocation{file, cls.line}});
}

std::vector<std::string> normalised_parts(std::string_view path) {
    const std::string normal = normalize_path(path);  // the parts below are views into it
    std::vector<std::string> parts;
    for (auto p : split_path(normal)) parts.emplace_back(p);
    return parts;
}

}  // namespace

// Works without a memo, so each call looks at the directory anew.
std::string resolve_parent_file(const std::string& base_text, const std::string& child_file,
                                const WorkspaceIndex* index, const std::string& workspace_root) {
    return resolve_parent_file_in(base_text, child_file, index ? &index->all_locations : nullptr, workspace_root);
}

// ---- changes ----------------------------------------------------------------------

void reindex_file_classes(WorkspaceIndex& index, const std::string& file_path,
                          const std::vector<IndexedClass>* classes, const std::string& workspace_root,
                          ParentResolutionMemo* lookups) {
    std::vector<std::string> emptied;  // names left without a definition
    if (!index.names_by_file_ready) {
        // A file's names mostly follow one another: the last file's list is
        // reused without hashing its path again.
        const std::string* last_file = nullptr;
        std::vector<std::string>* last_names = nullptr;
        const auto names_of = [&](auto& by_file, const std::string& file) -> std::vector<std::string>& {
            if (!last_file || *last_file != file) {
                last_file = &file;
                last_names = &by_file[file];
            }
            return *last_names;
        };
        for (const auto& [name, locations] : index.all_locations) {
            if (locations.empty()) emptied.push_back(name);  // stored so: they go as the file's own would
            for (const auto& loc : locations) names_of(index.names_by_file, loc.file).push_back(name);
        }
        // The second loop fills another map. Without this reset, a first name from the file seen
        // last would be added to that file's list in names_by_file.
        last_file = nullptr;
        for (const auto& [name, loc] : index.class_index) names_of(index.first_names_by_file, loc.file).push_back(name);
        index.names_by_file_ready = true;
    }

    // Names whose first definition was in the file, in the index's order.
    std::vector<std::string> first_here;
    if (auto listed = index.first_names_by_file.find(file_path); listed != index.first_names_by_file.end()) {
        for (auto& name : listed->second)
            if (const ClassLocation* loc = index.class_index.find(name); loc && loc->file == file_path)
                first_here.push_back(std::move(name));
        index.first_names_by_file.erase(listed);
        // Has to run before the names are erased, as order_of needs them in class_index. It also
        // brings repeated names together for std::unique.
        std::sort(first_here.begin(), first_here.end(), [&](const std::string& a, const std::string& b) {
            return index.class_index.order_of(a) < index.class_index.order_of(b);
        });
        first_here.erase(std::unique(first_here.begin(), first_here.end()), first_here.end());
        // Clearing the names lets enter_class below record a definition the file still has, with
        // its new line.
        for (const auto& name : first_here) index.class_index.erase(name);
    }
    index.child_index.remove_file(file_path);

    if (auto named = index.names_by_file.find(file_path); named != index.names_by_file.end()) {
        for (const auto& name : named->second)
            if (auto* locations = index.all_locations.find(name)) {
                std::erase_if(*locations, [&](const ClassLocation& loc) { return loc.file == file_path; });
                if (locations->empty()) emptied.push_back(name);
            }
        index.names_by_file.erase(named);
    }
    // Must happen before the new classes are entered, or a class that was defined only here and
    // still exists would lose its fresh entry.
    for (const auto& name : emptied) index.all_locations.erase(name);

    if (classes) {
        for (const auto& cls : *classes) {
            enter_class(index, file_path, cls);
            index.names_by_file[file_path].push_back(cls.name);
            const ChildEntry child{cls.name, file_path, cls.line, cls.bases};
            for (const auto& base : cls.bases)
                enter_child(index, child, base, workspace_root, lookups ? &lookups->memo() : nullptr);
        }
    }
    // A name the file no longer defines is answered by another file that
    // still does, as a build from nothing would.
    for (const auto& name : first_here)
        if (!index.class_index.contains(name))
            if (const auto* locations = index.all_locations.find(name)) {
                // The front is the earliest remaining definition. If a.py and b.py both define
                // `Base` and a.py drops it, `Base` now points to b.py.
                index.class_index.set(name, locations->front());
                // Keeps the per-file list in step, so a later change of that file finds the name
                // among its first definitions.
                index.first_names_by_file[locations->front().file].push_back(name);
            }
}

ColdIndexBuilder::ColdIndexBuilder(std::string workspace_root) : root_(std::move(workspace_root)) {}
ColdIndexBuilder::~ColdIndexBuilder() = default;

void ColdIndexBuilder::add_file_time(const std::string& file, double mtime) { index_.file_times.set(file, mtime); }

// Enters the definitions at once but only queues the bases, since a base may be defined in a file
// that is added later. The queue refers to a child by position, which stays right while children_
// grows.
void ColdIndexBuilder::add_classes(const std::string& file, const std::vector<IndexedClass>& classes) {
    for (const auto& cls : classes) {
        enter_class(index_, file, cls);
        children_.push_back(ChildEntry{cls.name, file, cls.line, cls.bases});
        for (const auto& base : cls.bases) queue_.emplace_back(base, children_.size() - 1);
    }
}

// Call it once, after the last file: the index is moved out of the builder. all_locations no
// longer changes by now, so the parents remembered in the memo hold for the whole loop.
WorkspaceIndex ColdIndexBuilder::finish() && {
    ResolveMemo memo;
    for (const auto& [base, child] : queue_) enter_child(index_, children_[child], base, root_, &memo);
    return std::move(index_);
}

// ---- queries ----------------------------------------------------------------

std::optional<ClassLocation> search_workspace_for_class(const WorkspaceIndex& index, const std::string& class_name,
                                                        const std::optional<std::string>& referencing_file) {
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
        // Cannot be null: the list has at least two entries, and any score beats the starting -1.
        return *best;
    }
    return *first;
}

// With a parent file, the children filed under exactly that name and file are returned if there
// are some. Otherwise the rows of all parent files with that name are merged, so children whose
// parent was resolved elsewhere or not at all are still found.
std::vector<ChildEntry> find_child_classes(const WorkspaceIndex& index, const std::string& class_name,
                                           const std::optional<std::string>& parent_file) {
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
            // One child can be filed twice under a name: `class C(a.Base, b.Base)` is entered
            // under `Base` for each of its bases, yet appears once here.
            if (seen.insert(std::move(key)).second) children.push_back(child);
        }
    return children;
}

bool is_workspace_file(std::string_view file_path, std::string_view workspace_root) {
    if (!source_models::SUPPORTED_EXTENSIONS.count(source_models::file_extension(file_path))) return false;
    const std::string relative = relative_path(file_path, workspace_root);
    const auto parts = split_path(relative);
    // A leading `..` means the path lies outside the workspace.
    if (parts.empty() || parts.front() == "..") return false;
    // Stops before the last part, so a file that merely has the name of a skipped directory is not
    // excluded.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        if (source_models::SKIP_DIRS.count(parts[i])) return false;
    return true;
}

// Walks breadth first, so direct children are visited before grandchildren. No visited set is
// kept: a class reached by two paths is visited twice, and a cycle such as `A(B)`, `B(A)` ends
// only when `visit` answers Pass or Stop.
void for_each_descendant(const WorkspaceIndex& index, const std::string& root_class,
                         const std::optional<std::string>& root_file,
                         const std::function<DescendantStep(const ChildEntry& child, const std::string& parent)>& visit,
                         ChildKeys keys) {
    // A parent's file is "" when it has none.
    std::deque<std::pair<std::string, std::string>> queue{
        {root_class, keys == ChildKeys::NameAndFile ? root_file.value_or("") : std::string()}};
    while (!queue.empty()) {
        auto [parent, parent_file] = std::move(queue.front());
        queue.pop_front();
        // The list is a copy, so the child handed to `visit` is valid for that call but not after
        // the loop moves on to the next parent.
        const auto children = find_child_classes(
            index, parent, parent_file.empty() ? std::nullopt : std::optional<std::string>(parent_file));
        for (const auto& child : children) {
            switch (visit(child, parent)) {
            case DescendantStep::Descend:
                // Without the file, the next round matches on the name alone and takes in children
                // of all classes called that.
                queue.emplace_back(child.name, keys == ChildKeys::NameAndFile ? child.file : std::string());
                break;
            case DescendantStep::Pass: break;
            case DescendantStep::Stop: return;
            }
        }
    }
}

// Counts equal path parts from the end and stops at the first difference. `src/api/models.py` and
// `lib/api/models.py` share `models.py` and `api`, which makes 2; differing file names give 0,
// whatever directories they share.
int proximity_score(std::string_view target_file, std::string_view candidate_file) {
    const auto a = normalised_parts(target_file);
    const auto b = normalised_parts(candidate_file);
    int score = 0;
    for (auto i = a.rbegin(), j = b.rbegin(); i != a.rend() && j != b.rend() && *i == *j; ++i, ++j) ++score;
    return score;
}

}  // namespace vantel::hierarchy_resolution
