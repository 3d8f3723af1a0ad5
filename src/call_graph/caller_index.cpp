/*
 * Extracts the call sites of Python files and keeps them in an index from called name to call
 * sites, with texts and base lists stored once and referred to by id. A file's sites come in
 * through add_file, which also notes the names the file contributed to; remove_file depends on
 * that note to find the lists it must clean. Queries look up the list of a name and filter it with
 * matches, and expand turns ids back into texts. RestoredCallers fills the same structures from
 * saved entries, name by name.
 */
#include "call_graph/caller_index.h"

#include <algorithm>

#include "call_graph/call_classification.h"
#include "python_frontend/tree_access.h"
#include "python_frontend/unparse.h"

namespace vantel::call_graph {

namespace {

// The file's distinct texts, in first-seen order.
std::vector<std::string> texts_of(const StringPool& pool) {
    // A text's position equals its pool id, so the ids stored in sites and base lists index this
    // vector directly.
    std::vector<std::string> texts;
    texts.reserve(pool.size());
    for (std::uint32_t id = 0; id < pool.size(); ++id) texts.push_back(pool.text(id));
    return texts;
}

}  // namespace

FileCallers extract_file_callers(const python::Tree& tree) {
    FileCallers out;
    out.base_lists.emplace_back();  // list 0: no bases
    StringPool texts;
    // These buffers and scratch are shared by all scans of the file, so their capacity is reused
    // from function to function.
    std::vector<const python::Node*> calls, queue;
    std::string scratch;
    // The few call types, interned once each rather than once per call.
    std::vector<std::pair<std::string_view, std::uint32_t>> type_ids;
    // The stored views stay valid because classify_call_site takes its types from string literals.
    // A linear search is enough for so few of them.
    const auto type_id = [&](std::string_view type) {
        for (const auto& [text, id] : type_ids)
            if (text == type) return id;
        return type_ids.emplace_back(type, texts.intern(type)).second;
    };
    const auto scan = [&](const python::Node* function, std::uint32_t caller_class, std::uint32_t bases) {
        const auto method = texts.intern(python::ast::FunctionDef(function).name(tree));
        // The walk enters nested functions and classes, so their calls are credited to the
        // outermost function or method.
        calls_in_function(function, calls, queue);
        for (const python::Node* call : calls) {
            const auto site = classify_call_site(tree, call, scratch);
            if (!site) continue;
            // The target is interned before the next call is classified, since it may be a view
            // into scratch, which that call overwrites.
            out.sites.push_back({caller_class, method, bases, type_id(site->type), texts.intern(site->name),
                                 site->target ? texts.intern(*site->target) : FileCallers::kNone, site->line});
        }
    };
    // Callers are module-level functions and the methods directly in module-level classes. Calls
    // standing in a class body outside a method, or in module code, give no site.
    for (const python::Node* statement : python::ast::Module(tree.root).body()) {
        if (python::is_function_def(statement)) {
            scan(statement, FileCallers::kNone, 0);
        } else if (statement->kind == python::NodeKind::ClassDef) {
            const python::ast::ClassDef definition(statement);
            const auto class_name = texts.intern(definition.name(tree));
            std::vector<std::uint32_t> bases;
            for (const python::Node* base : definition.bases()) {
                // A dotted base keeps its full text, such as "models.Base", and so does not equal
                // the target "Base". Bases of other shapes, such as Generic[T], are dropped.
                if (base->kind == python::NodeKind::Name) bases.push_back(texts.intern(python::ast::Name(base).id(tree)));
                else if (base->kind == python::NodeKind::Attribute)
                    bases.push_back(texts.intern(python::unparse_expression(tree, base)));
            }
            auto bases_id = std::uint32_t{0};
            if (!bases.empty()) {
                // Taken before the push, the size is the position the new list will have.
                bases_id = static_cast<std::uint32_t>(out.base_lists.size());
                out.base_lists.push_back(std::move(bases));
            }
            for (const python::Node* member : definition.body())
                if (python::is_function_def(member)) scan(member, class_name, bases_id);
        }
    }
    out.texts = texts_of(texts);
    return out;
}

// The same extraction with every id written out as text, one entry per site and in the same order.
std::vector<CallerEntry> extract_caller_entries(const python::Tree& tree, const std::string& file) {
    const FileCallers callers = extract_file_callers(tree);
    std::vector<CallerEntry> entries;
    entries.reserve(callers.sites.size());
    const auto optional_text = [&](std::uint32_t id) {
        return id == FileCallers::kNone ? std::optional<std::string>() : callers.texts[id];
    };
    for (const auto& site : callers.sites) {
        std::vector<std::string> bases;
        for (auto b : callers.base_lists[site.bases]) bases.push_back(callers.texts[b]);
        entries.push_back(CallerEntry{optional_text(site.caller_class), callers.texts[site.caller_method],
                                      std::move(bases), file, site.line, callers.texts[site.call_type],
                                      callers.texts[site.call_name], optional_text(site.call_target)});
    }
    return entries;
}

// ---- the index ---------------------------------------------------------------

namespace {
// Stands both for an absent class or target in an entry and for a text the pool does not know;
// matches takes has_target to tell "no class asked for" from "unknown class".
constexpr std::uint32_t kNone = CallerIndex::kNone;
}  // namespace

// Base lists are interned whole: most entries share a handful of them.
template <typename Texts>
std::uint32_t CallerIndex::intern_bases(const Texts& bases) {
    std::vector<std::uint32_t> ids;
    ids.reserve(bases.size());
    for (const auto& b : bases) ids.push_back(texts_.intern(b));
    return intern_base_ids(std::move(ids));
}

std::uint32_t CallerIndex::intern_base_ids(std::vector<std::uint32_t> ids) {
    // The raw bytes of the ids are the key, so two lists are the same only with equal ids in equal
    // order: Base, Mixin and Mixin, Base are kept apart.
    std::string key(reinterpret_cast<const char*>(ids.data()), ids.size() * sizeof(std::uint32_t));
    // The proposed id is the position a new list would take; for a known list emplace ignores it
    // and the earlier id is returned.
    auto [it, inserted] = base_list_ids_.emplace(std::move(key), static_cast<std::uint32_t>(base_lists_.size()));
    if (inserted) base_lists_.push_back(std::move(ids));
    return it->second;
}

// The called name is passed in because a compact entry does not hold it; it belongs to the slot
// whose list the entry is in.
CallerEntry CallerIndex::expand(const CompactEntry& c, std::uint32_t name) const {
    CallerEntry e;
    if (c.caller_class != kNone) e.caller_class = texts_.text(c.caller_class);
    e.caller_method = texts_.text(c.caller_method);
    for (auto b : base_lists_[c.bases]) e.caller_class_bases.push_back(texts_.text(b));
    e.file = texts_.text(c.file);
    e.line = c.line;
    e.call_type = texts_.text(c.call_type);
    e.call_name = texts_.text(name);
    if (c.call_target != kNone) e.call_target = texts_.text(c.call_target);
    return e;
}

// The reference holds only until the next call for a new name, which may grow names_ and move its
// slots. A name whose slot died in remove_file gets a fresh slot at the end.
std::vector<CallerIndex::CompactEntry>& CallerIndex::list_for(std::uint32_t name) {
    std::size_t slot = name_slot_of_.find(name);
    if (slot == SlotByText::kAbsent) {
        slot = names_.size();
        name_slot_of_.set(name, slot);
        names_.push_back({name, {}});
    }
    return names_[slot].entries;
}

void CallerIndex::set_contribution(std::uint32_t file, std::vector<std::uint32_t> contributed) {
    // A known file has its names replaced, not merged, so the new list must cover all entries the
    // file has in the index.
    if (const std::size_t slot = file_slot_of_.find(file); slot != SlotByText::kAbsent) {
        files_[slot].names = std::move(contributed);
        return;
    }
    file_slot_of_.set(file, files_.size());
    files_.push_back({file, std::move(contributed), true});
}

// Removal leaves dead slots in place because erasing them one by one would shift the positions
// held in the slot maps. They are swept only above 1024 and above half of all slots: with 3000
// names, 1500 dead ones are kept and 1501 trigger the sweep.
void CallerIndex::compact_if_sparse() {
    if (dead_names_ > 1024 && dead_names_ > names_.size() / 2) {
        std::vector<NameSlot> kept;
        // Every position may change, so the map is rebuilt along with the vector; surviving names
        // keep their relative order.
        name_slot_of_.clear();
        for (auto& slot : names_)
            if (!slot.entries.empty()) {
                name_slot_of_.set(slot.name, kept.size());
                kept.push_back(std::move(slot));
            }
        names_ = std::move(kept);
        dead_names_ = 0;
    }
    if (dead_files_ > 1024 && dead_files_ > files_.size() / 2) {
        std::vector<FileSlot> kept;
        file_slot_of_.clear();
        // Files need the live flag where names go by an empty list: a file without any calls is
        // still a known file.
        for (auto& slot : files_)
            if (slot.live) {
                file_slot_of_.set(slot.file, kept.size());
                kept.push_back(std::move(slot));
            }
        files_ = std::move(kept);
        dead_files_ = 0;
    }
}

bool CallerIndex::matches(const CompactEntry& c, std::uint32_t target, bool has_target) const {
    const std::string& type = texts_.text(c.call_type);
    // Without a class only plain function calls count, so a query for run ignores obj.run().
    if (!has_target) return type == "function_call";
    // Needed before the comparisons below: an entry without a caller class also holds kNone, and a
    // self call in a module-level function would otherwise match an unknown class.
    if (target == kNone) return false;  // a class no entry mentions
    const auto& bases = base_lists_[c.bases];
    const bool in_bases = std::find(bases.begin(), bases.end(), target) != bases.end();
    // In class Child(Base), self.run() matches the targets Child and Base, while super().run()
    // matches Base only. Just the bases written in the class statement are compared, so a
    // grandparent does not match.
    if (type == "class_call") return c.call_target == target;
    if (type == "self_call") return c.caller_class == target || in_bases;
    if (type == "super_call") return in_bases;
    return false;
}

// Regroups the entries into the per-file form and hands over to the other overload, so both kinds
// of input are indexed by one path. The file argument is what gets recorded; the file field of the
// entries is not read.
void CallerIndex::add_file(const std::string& file, const std::vector<CallerEntry>& entries) {
    FileCallers callers;
    callers.base_lists.emplace_back();
    StringPool texts;
    const auto optional_id = [&](const std::optional<std::string>& text) {
        return text ? texts.intern(*text) : FileCallers::kNone;
    };
    for (const auto& e : entries) {
        auto bases_id = std::uint32_t{0};
        if (!e.caller_class_bases.empty()) {
            // Repeated lists are not merged here; intern_base_ids does that when the file enters
            // the index.
            bases_id = static_cast<std::uint32_t>(callers.base_lists.size());
            auto& bases = callers.base_lists.emplace_back();
            for (const auto& b : e.caller_class_bases) bases.push_back(texts.intern(b));
        }
        callers.sites.push_back({optional_id(e.caller_class), texts.intern(e.caller_method), bases_id,
                                 texts.intern(e.call_type), texts.intern(e.call_name), optional_id(e.call_target),
                                 e.line});
    }
    callers.texts = texts_of(texts);
    add_file(file, callers);
}

// Entries are appended to what is there, so a file already in the index must go through
// remove_file first, or its old entries would stay beside the new ones.
void CallerIndex::add_file(const std::string& file, const FileCallers& callers) {
    // Translates the file's own ids to the index's: ids[i] is the index id of text i, looked up
    // once however many sites use it.
    std::vector<std::uint32_t> ids(callers.texts.size());
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = texts_.intern(callers.texts[i]);
    std::vector<std::uint32_t> base_ids(callers.base_lists.size());
    std::vector<std::uint32_t> mapped;
    for (std::size_t i = 0; i < base_ids.size(); ++i) {
        mapped.clear();
        for (auto b : callers.base_lists[i]) mapped.push_back(ids[b]);
        // The list is passed by copy, so mapped keeps its capacity for the next round.
        base_ids[i] = intern_base_ids(mapped);
    }
    const auto file_id = texts_.intern(file);
    // Serves the two optional fields, class and target, whose absent marker must not be used as an
    // index into ids.
    const auto type_id = [&](std::uint32_t local) { return local == FileCallers::kNone ? kNone : ids[local]; };
    std::vector<std::uint32_t> contributed;
    std::vector<bool> contributes(callers.texts.size());
    for (const auto& site : callers.sites) {
        const auto name = ids[site.call_name];
        list_for(name).push_back({type_id(site.caller_class), ids[site.caller_method], base_ids[site.bases], file_id,
                                  ids[site.call_type], type_id(site.call_target), site.line});
        // Flags go by local id, so a name called from many sites is contributed once without
        // searching the list.
        if (!contributes[site.call_name]) {
            contributes[site.call_name] = true;
            contributed.push_back(name);
        }
    }
    // Runs for a file without sites too, which makes it known with an empty list of names.
    set_contribution(file_id, std::move(contributed));
}

void CallerIndex::remove_file(const std::string& file) {
    // Uses find and not intern, so asking to remove an unknown file adds nothing to the pool.
    const auto file_id = texts_.find(file);
    if (file_id == kNone) return;
    const std::size_t file_slot = file_slot_of_.find(file_id);
    // A text can be in the pool without being an indexed file, for instance as a method name.
    if (file_slot == SlotByText::kAbsent) return;
    FileSlot& slot = files_[file_slot];
    // Only the lists the file contributed to are visited, not the whole index.
    for (auto name : slot.names) {
        const std::size_t name_slot = name_slot_of_.find(name);
        // A restored contribution may list a name that has no entries.
        if (name_slot == SlotByText::kAbsent) continue;
        auto& entries = names_[name_slot].entries;
        std::erase_if(entries, [&](const CompactEntry& c) { return c.file == file_id; });
        // The emptied slot stays in names_ but leaves the map, so lookups miss it at once and the
        // sweep reclaims it later.
        if (entries.empty()) {
            entries.shrink_to_fit();
            name_slot_of_.erase(name);
            ++dead_names_;
        }
    }
    slot.live = false;
    slot.names.clear();
    slot.names.shrink_to_fit();
    file_slot_of_.erase(file_id);
    ++dead_files_;
    // Must come last: it may replace files_ and names_, after which the slot reference above no
    // longer holds.
    compact_if_sparse();
}

std::size_t CallerIndex::entry_count() const {
    std::size_t total = 0;
    for (const auto& slot : names_) total += slot.entries.size();
    return total;
}

CallerSnapshot CallerIndex::snapshot() const {
    CallerSnapshot snap;
    for (const auto& slot : names_) {
        // Dead slots are still in names_ and must not reach the snapshot.
        if (slot.entries.empty()) continue;
        std::vector<CallerEntry> entries;
        entries.reserve(slot.entries.size());
        for (const auto& c : slot.entries) entries.push_back(expand(c, slot.name));
        snap.callers.emplace_back(texts_.text(slot.name), std::move(entries));
    }
    for (const auto& slot : files_) {
        if (!slot.live) continue;
        std::vector<std::string> names;
        for (auto n : slot.names) names.push_back(texts_.text(n));
        // Sorted, so the saved names do not depend on the order of calls in the file; the lists
        // above keep index order.
        std::sort(names.begin(), names.end());
        snap.contributions.emplace_back(texts_.text(slot.file), std::move(names));
    }
    return snap;
}

CallerIndex CallerIndex::from_snapshot(const CallerSnapshot& snap) {
    RestoredCallers restored;
    std::vector<std::string_view> bases;
    for (const auto& [name, entries] : snap.callers) {
        // Beginning a name would create a slot for it, even with nothing to put there.
        if (entries.empty()) continue;
        restored.begin_name(name);
        for (const auto& e : entries) {
            // Views into the snapshot are enough, because add_entry interns each text before it
            // returns.
            bases.assign(e.caller_class_bases.begin(), e.caller_class_bases.end());
            restored.add_entry(e.caller_class, e.caller_method, bases, e.file, e.line, e.call_type, e.call_name,
                               e.call_target);
        }
    }
    std::vector<std::string_view> names;
    // Restored separately from the entries: without its contribution a file's entries could be
    // queried but not removed.
    for (const auto& [file, file_names] : snap.contributions) {
        names.assign(file_names.begin(), file_names.end());
        restored.set_contribution(file, names);
    }
    return std::move(restored).take();
}

std::vector<CallerEntry> CallerIndex::get_callers(const std::optional<std::string>& target_class,
                                                  std::string_view target_name) const {
    std::vector<CallerEntry> found;
    const auto name = texts_.find(target_name);
    // A text the pool has never seen cannot be a called name, so the answer is empty.
    if (name == kNone) return found;
    const std::size_t name_slot = name_slot_of_.find(name);
    if (name_slot == SlotByText::kAbsent) return found;
    // An unknown class and no class at all both give kNone here; has_value, passed to matches,
    // separates them.
    const auto target = target_class ? texts_.find(*target_class) : kNone;
    for (const auto& c : names_[name_slot].entries)
        if (matches(c, target, target_class.has_value())) found.push_back(expand(c, name));
    return found;
}

OrderedMap<std::int64_t> CallerIndex::get_caller_counts(const std::vector<CallerTarget>& targets) const {
    OrderedMap<std::int64_t> counts;
    for (const auto& target : targets) {
        // A target without callers is still reported, with a count of zero.
        std::int64_t count = 0;
        const auto name = texts_.find(target.method_name);
        if (name != kNone) {
            if (const std::size_t name_slot = name_slot_of_.find(name); name_slot != SlotByText::kAbsent) {
                const auto target_id = target.class_name ? texts_.find(*target.class_name) : kNone;
                for (const auto& c : names_[name_slot].entries)
                    if (matches(c, target_id, target.class_name.has_value())) ++count;
            }
        }
        // Class Child and method run give the key "Child.run"; with a missing or empty class name
        // the key is just "run".
        const std::string key = target.class_name && !target.class_name->empty()
                                    ? *target.class_name + "." + target.method_name
                                    : target.method_name;
        counts.set(key, count);
    }
    return counts;
}

// ---- restoring ----------------------------------------------------------------

void RestoredCallers::begin_name(std::string_view name) {
    const auto id = index_.texts_.intern(name);
    // Beginning a name again discards the entries it had.
    index_.list_for(id).clear();
    // Kept as a position and not a reference, so it stays right when names_ grows.
    current_ = index_.name_slot_of_.find(id);
}

// Needs a begin_name before it, since the entry goes to the list begun last. The called name is
// unused because that list already stands for it.
void RestoredCallers::add_entry(std::optional<std::string_view> caller_class, std::string_view caller_method,
                                const std::vector<std::string_view>& caller_class_bases, std::string_view file,
                                std::int64_t line, std::string_view call_type, std::string_view /*call_name*/,
                                std::optional<std::string_view> call_target) {
    auto& s = index_;
    const CallerIndex::CompactEntry entry{caller_class ? s.texts_.intern(*caller_class) : kNone,
                                          s.texts_.intern(caller_method),
                                          s.intern_bases(caller_class_bases),
                                          s.texts_.intern(file),
                                          s.texts_.intern(call_type),
                                          call_target ? s.texts_.intern(*call_target) : kNone,
                                          line};
    s.names_[current_].entries.push_back(entry);
}

void RestoredCallers::set_contribution(std::string_view file, const std::vector<std::string_view>& names) {
    auto& s = index_;
    std::vector<std::uint32_t> ids;
    ids.reserve(names.size());
    for (const auto& n : names) {
        const auto id = s.texts_.intern(n);
        // Repeated names are dropped and the first order is kept.
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    s.set_contribution(s.texts_.intern(file), std::move(ids));
}

// Takes over the name lists of another part. Ids mean nothing outside their own pool, so every
// text and base list is translated first. File contributions held by the other part are not
// copied, so they have to be set on this one.
void RestoredCallers::append(RestoredCallers&& later) {
    auto& s = index_;
    const CallerIndex& o = later.index_;
    std::vector<std::uint32_t> text_of(o.texts_.size());
    for (std::uint32_t i = 0; i < o.texts_.size(); ++i) text_of[i] = s.texts_.intern(o.texts_.text(i));
    std::vector<std::uint32_t> bases_of(o.base_lists_.size());
    for (std::size_t i = 0; i < o.base_lists_.size(); ++i) {
        std::vector<std::uint32_t> ids;
        ids.reserve(o.base_lists_[i].size());
        for (const auto b : o.base_lists_[i]) ids.push_back(text_of[b]);
        // Interned by content, so a list both parts know ends up with a single id here.
        bases_of[i] = s.intern_base_ids(std::move(ids));
    }
    const auto text = [&](std::uint32_t id) { return id == kNone ? kNone : text_of[id]; };
    for (const auto& slot : o.names_) {
        // The reference stays good while the list is filled, as no other slot is created until the
        // next name.
        auto& list = s.list_for(text_of[slot.name]);
        list.clear();  // a name begun again starts over, as begin_name does
        list.reserve(slot.entries.size());
        for (const auto& e : slot.entries)
            list.push_back({text(e.caller_class), text_of[e.caller_method], bases_of[e.bases], text_of[e.file],
                            text_of[e.call_type], text(e.call_target), e.line});
    }
}

void RestoredCallers::reset() {
    index_ = CallerIndex();
    // The old position would point into the discarded index, so begin_name has to come before the
    // next entry.
    current_ = 0;
}

}  // namespace vantel::call_graph
