#include "call_graph/caller_index.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <thread>
#include <unordered_map>

#include "call_graph/call_classification.h"
#include "platform/failure.h"
#include "python_frontend/tree_access.h"
#include "python_frontend/unparse.h"
#include "platform/string_pool.h"

namespace vantel::call_graph {

json::Value to_json(const CallerEntry& e) {
    return json::Object{
        {"caller_class", e.caller_class ? json::Value(*e.caller_class) : json::Value(nullptr)},
        {"caller_method", e.caller_method},
        {"caller_class_bases", json::Array(e.caller_class_bases.begin(), e.caller_class_bases.end())},
        {"file", e.file},
        {"line", static_cast<long long>(e.line)},
        {"call_type", e.call_type},
        {"call_name", e.call_name},
        {"call_target", e.call_target ? json::Value(*e.call_target) : json::Value(nullptr)},
    };
}

namespace {

constexpr std::uint32_t kNone = StringPool::kNone;

struct CompactEntry {
    std::uint32_t caller_class;  // kNone for module-level functions
    std::uint32_t caller_method;
    std::uint32_t bases;  // id of an interned base list
    std::uint32_t file;
    std::uint32_t call_type;
    std::uint32_t call_target;  // kNone for none
    std::int64_t line;
};

struct NameSlot {
    std::uint32_t name;
    std::vector<CompactEntry> entries;  // empty once the name is gone
};

struct FileSlot {
    std::uint32_t file;
    std::vector<std::uint32_t> names;  // distinct call names
    bool live;
};

// The process-wide caller index.
struct CallerIndexState {
    StringPool texts;
    std::vector<std::vector<std::uint32_t>> base_lists;
    std::unordered_map<std::string, std::uint32_t> base_list_ids;

    // Both orders are insertion orders; removed slots stay as holes until
    // they outnumber the live ones.
    std::vector<NameSlot> names;
    std::unordered_map<std::uint32_t, std::size_t> name_slots;
    std::size_t dead_names = 0;
    std::vector<FileSlot> files;
    std::unordered_map<std::uint32_t, std::size_t> file_slots;
    std::size_t dead_files = 0;

    void clear() { *this = CallerIndexState(); }

    // Base lists are interned whole: most entries share a handful of them.
    template <typename Texts>
    std::uint32_t intern_bases(const Texts& bases) {
        std::vector<std::uint32_t> ids;
        ids.reserve(bases.size());
        for (const auto& b : bases) ids.push_back(texts.intern(b));
        return intern_base_ids(std::move(ids));
    }

    std::uint32_t intern_base_ids(std::vector<std::uint32_t> ids) {
        std::string key(reinterpret_cast<const char*>(ids.data()), ids.size() * sizeof(std::uint32_t));
        auto [it, inserted] = base_list_ids.emplace(std::move(key), static_cast<std::uint32_t>(base_lists.size()));
        if (inserted) base_lists.push_back(std::move(ids));
        return it->second;
    }

    CallerEntry expand(const CompactEntry& c, std::uint32_t name) const {
        CallerEntry e;
        if (c.caller_class != kNone) e.caller_class = texts.text(c.caller_class);
        e.caller_method = texts.text(c.caller_method);
        for (auto b : base_lists[c.bases]) e.caller_class_bases.push_back(texts.text(b));
        e.file = texts.text(c.file);
        e.line = c.line;
        e.call_type = texts.text(c.call_type);
        e.call_name = texts.text(name);
        if (c.call_target != kNone) e.call_target = texts.text(c.call_target);
        return e;
    }

    std::vector<CompactEntry>& list_for(std::uint32_t name) {
        auto [it, inserted] = name_slots.emplace(name, names.size());
        if (inserted) names.push_back({name, {}});
        return names[it->second].entries;
    }

    void set_contribution(std::uint32_t file, std::vector<std::uint32_t> contributed) {
        auto it = file_slots.find(file);
        if (it != file_slots.end()) {
            files[it->second].names = std::move(contributed);
            return;
        }
        file_slots.emplace(file, files.size());
        files.push_back({file, std::move(contributed), true});
    }

    void compact_if_sparse() {
        if (dead_names > 1024 && dead_names > names.size() / 2) {
            std::vector<NameSlot> kept;
            name_slots.clear();
            for (auto& slot : names)
                if (!slot.entries.empty()) {
                    name_slots.emplace(slot.name, kept.size());
                    kept.push_back(std::move(slot));
                }
            names = std::move(kept);
            dead_names = 0;
        }
        if (dead_files > 1024 && dead_files > files.size() / 2) {
            std::vector<FileSlot> kept;
            file_slots.clear();
            for (auto& slot : files)
                if (slot.live) {
                    file_slots.emplace(slot.file, kept.size());
                    kept.push_back(std::move(slot));
                }
            files = std::move(kept);
            dead_files = 0;
        }
    }

    bool matches(const CompactEntry& c, std::uint32_t target, bool has_target) const {
        const std::string& type = texts.text(c.call_type);
        if (!has_target) return type == "function_call";
        if (target == kNone) return false;  // a class no entry mentions
        const auto& bases = base_lists[c.bases];
        const bool in_bases = std::find(bases.begin(), bases.end(), target) != bases.end();
        if (type == "class_call") return c.call_target == target;
        if (type == "self_call") return c.caller_class == target || in_bases;
        if (type == "super_call") return in_bases;
        return false;
    }
};

// A restore running on its own thread; its result replaces the index.
struct PendingRestore {
    std::thread thread;
    std::unique_ptr<CallerIndexState> result;  // null when the build failed
    std::function<void()> on_failure;
    std::atomic<bool> cancel{false};
};

struct CallerIndexHolder {
    CallerIndexState index;
    std::unique_ptr<PendingRestore> pending;
    ~CallerIndexHolder() {
        // At exit nobody needs the restored index any more.
        if (pending) {
            pending->cancel = true;
            pending->thread.join();
        }
    }
};

CallerIndexHolder& holder() {
    static CallerIndexHolder h;
    return h;
}

// Abandons a restore still running: the index is about to be replaced.
CallerIndexState& replaced_state() {
    auto& h = holder();
    if (h.pending) {
        h.pending->cancel = true;
        h.pending->thread.join();
        h.pending.reset();
    }
    return h.index;
}

// The live index, after any restore still running has finished.
CallerIndexState& state() {
    auto& h = holder();
    if (h.pending) {
        h.pending->thread.join();
        auto finished = std::move(h.pending);
        if (finished->result) {
            h.index = std::move(*finished->result);
        } else {
            h.index.clear();
            if (finished->on_failure) finished->on_failure();
        }
    }
    return h.index;
}

}  // namespace

void clear_caller_index() { replaced_state().clear(); }

namespace {

// The file's distinct texts, in first-seen order.
std::vector<std::string> texts_of(const StringPool& pool) {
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
    std::vector<const python::Node*> calls, queue;
    std::string scratch;
    // The few call types, interned once each rather than once per call.
    std::vector<std::pair<std::string_view, std::uint32_t>> type_ids;
    const auto type_id = [&](std::string_view type) {
        for (const auto& [text, id] : type_ids)
            if (text == type) return id;
        return type_ids.emplace_back(type, texts.intern(type)).second;
    };
    const auto scan = [&](const python::Node* function, std::uint32_t caller_class, std::uint32_t bases) {
        const auto method = texts.intern(python::ident(tree, function, "name"));
        calls_in_function(function, calls, queue);
        for (const python::Node* call : calls) {
            const auto site = classify_call_site(tree, call, scratch);
            if (!site) continue;
            out.sites.push_back({caller_class, method, bases, type_id(site->type), texts.intern(site->name),
                                 site->target ? texts.intern(*site->target) : FileCallers::kNone, site->line});
        }
    };
    for (const python::Node* statement : python::nodes(tree.root, "body")) {
        if (python::is_function_def(statement)) {
            scan(statement, FileCallers::kNone, 0);
        } else if (statement->kind == python::NodeKind::ClassDef) {
            const auto class_name = texts.intern(python::ident(tree, statement, "name"));
            std::vector<std::uint32_t> bases;
            for (const python::Node* base : python::nodes(statement, "bases")) {
                if (base->kind == python::NodeKind::Name) bases.push_back(texts.intern(python::ident(tree, base, "id")));
                else if (base->kind == python::NodeKind::Attribute)
                    bases.push_back(texts.intern(python::unparse_expression(tree, base)));
            }
            auto bases_id = std::uint32_t{0};
            if (!bases.empty()) {
                bases_id = static_cast<std::uint32_t>(out.base_lists.size());
                out.base_lists.push_back(std::move(bases));
            }
            for (const python::Node* member : python::nodes(statement, "body"))
                if (python::is_function_def(member)) scan(member, class_name, bases_id);
        }
    }
    out.texts = texts_of(texts);
    return out;
}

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

void index_file_callers(const std::string& file, const python::Tree& tree) {
    add_file_callers(file, extract_file_callers(tree));
}

void add_file_callers(const std::string& file, const std::vector<CallerEntry>& entries) {
    FileCallers callers;
    callers.base_lists.emplace_back();
    StringPool texts;
    const auto optional_id = [&](const std::optional<std::string>& text) {
        return text ? texts.intern(*text) : FileCallers::kNone;
    };
    for (const auto& e : entries) {
        auto bases_id = std::uint32_t{0};
        if (!e.caller_class_bases.empty()) {
            bases_id = static_cast<std::uint32_t>(callers.base_lists.size());
            auto& bases = callers.base_lists.emplace_back();
            for (const auto& b : e.caller_class_bases) bases.push_back(texts.intern(b));
        }
        callers.sites.push_back({optional_id(e.caller_class), texts.intern(e.caller_method), bases_id,
                                 texts.intern(e.call_type), texts.intern(e.call_name), optional_id(e.call_target),
                                 e.line});
    }
    callers.texts = texts_of(texts);
    add_file_callers(file, callers);
}

void add_file_callers(const std::string& file, const FileCallers& callers) {
    auto& s = state();
    std::vector<std::uint32_t> ids(callers.texts.size());
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = s.texts.intern(callers.texts[i]);
    std::vector<std::uint32_t> base_ids(callers.base_lists.size());
    std::vector<std::uint32_t> mapped;
    for (std::size_t i = 0; i < base_ids.size(); ++i) {
        mapped.clear();
        for (auto b : callers.base_lists[i]) mapped.push_back(ids[b]);
        base_ids[i] = s.intern_base_ids(mapped);
    }
    const auto file_id = s.texts.intern(file);
    const auto type_id = [&](std::uint32_t local) { return local == FileCallers::kNone ? kNone : ids[local]; };
    std::vector<std::uint32_t> contributed;
    std::vector<bool> contributes(callers.texts.size());
    for (const auto& site : callers.sites) {
        const auto name = ids[site.call_name];
        s.list_for(name).push_back({type_id(site.caller_class), ids[site.caller_method], base_ids[site.bases], file_id,
                                    ids[site.call_type], type_id(site.call_target), site.line});
        if (!contributes[site.call_name]) {
            contributes[site.call_name] = true;
            contributed.push_back(name);
        }
    }
    s.set_contribution(file_id, std::move(contributed));
}

void invalidate_caller_index_file(const std::string& file) {
    auto& s = state();
    const auto file_id = s.texts.find(file);
    if (file_id == kNone) return;
    auto it = s.file_slots.find(file_id);
    if (it == s.file_slots.end()) return;
    FileSlot& slot = s.files[it->second];
    for (auto name : slot.names) {
        auto name_it = s.name_slots.find(name);
        if (name_it == s.name_slots.end()) continue;
        auto& entries = s.names[name_it->second].entries;
        std::erase_if(entries, [&](const CompactEntry& c) { return c.file == file_id; });
        if (entries.empty()) {
            entries.shrink_to_fit();
            s.name_slots.erase(name_it);
            ++s.dead_names;
        }
    }
    slot.live = false;
    slot.names.clear();
    slot.names.shrink_to_fit();
    s.file_slots.erase(it);
    ++s.dead_files;
    s.compact_if_sparse();
}

CallerSnapshot snapshot() {
    const auto& s = state();
    CallerSnapshot snap;
    for (const auto& slot : s.names) {
        if (slot.entries.empty()) continue;
        std::vector<CallerEntry> entries;
        entries.reserve(slot.entries.size());
        for (const auto& c : slot.entries) entries.push_back(s.expand(c, slot.name));
        snap.callers.emplace_back(s.texts.text(slot.name), std::move(entries));
    }
    for (const auto& slot : s.files) {
        if (!slot.live) continue;
        std::vector<std::string> names;
        for (auto n : slot.names) names.push_back(s.texts.text(n));
        std::sort(names.begin(), names.end());
        snap.contributions.emplace_back(s.texts.text(slot.file), std::move(names));
    }
    return snap;
}

void write_snapshot(json::Writer& w, const std::function<void()>& progress) {
    const auto& s = state();
    const auto& separators = w.options();
    // Each text and base list is escaped once, not once per entry that names
    // it: file paths and class names repeat across hundreds of thousands of
    // entries. Escaped up front, they are shared read-only by both halves below.
    std::vector<std::string> escaped(s.texts.size());
    for (std::size_t id = 0; id < escaped.size(); ++id)
        json::append_escaped_string(escaped[id], s.texts.text(static_cast<std::uint32_t>(id)));
    std::vector<std::string> escaped_bases(s.base_lists.size());
    for (std::size_t id = 0; id < escaped_bases.size(); ++id) {
        std::string& bases = escaped_bases[id];
        bases.push_back('[');
        for (auto b : s.base_lists[id]) {
            if (bases.size() > 1) bases += separators.item_separator;
            bases += escaped[b];
        }
        bases.push_back(']');
    }
    // The member names with the writer's separators: "{\"caller_class\": ", ", \"caller_method\": ", ...
    std::string key_texts[8];
    static constexpr std::string_view kMembers[] = {"caller_class", "caller_method", "caller_class_bases", "file",
                                                    "line",         "call_type",     "call_name",          "call_target"};
    for (std::size_t i = 0; i < 8; ++i) {
        key_texts[i] = i == 0 ? "{" : std::string(separators.item_separator);
        json::append_escaped_string(key_texts[i], kMembers[i]);
        key_texts[i] += separators.key_separator;
    }
    const auto optional_text = [&](std::uint32_t id) {
        return id == kNone ? std::string_view("null") : std::string_view(escaped[id]);
    };
    // The members "name": [entries] of the names in [begin, end).
    const auto write_lists = [&](json::Writer& out_writer, std::size_t begin, std::size_t end,
                                 const std::function<void()>& step) {
        for (std::size_t n = begin; n < end; ++n) {
            const NameSlot& slot = s.names[n];
            if (slot.entries.empty()) continue;
            out_writer.key(s.texts.text(slot.name));
            out_writer.begin_array();
            for (const auto& c : slot.entries) {
                std::string& out = out_writer.begin_raw_value();
                out += key_texts[0];
                out += optional_text(c.caller_class);
                out += key_texts[1];
                out += escaped[c.caller_method];
                out += key_texts[2];
                out += escaped_bases[c.bases];
                out += key_texts[3];
                out += escaped[c.file];
                out += key_texts[4];
                char digits[24];
                out.append(digits, std::to_chars(digits, digits + sizeof digits, c.line).ptr);
                out += key_texts[5];
                out += escaped[c.call_type];
                out += key_texts[6];
                out += escaped[slot.name];
                out += key_texts[7];
                out += optional_text(c.call_target);
                out.push_back('}');
                if (step) step();
            }
            out_writer.end_array();
        }
    };
    // The second half of the names is written on another thread into a
    // buffer of its own while this one writes the first half to `w`.
    std::size_t total = 0;
    for (const auto& slot : s.names) total += slot.entries.size();
    std::size_t split = 0;
    for (std::size_t seen = 0; split < s.names.size() && seen < total / 2; ++split) seen += s.names[split].entries.size();
    std::string second_half;
    std::thread second([&] {
        json::Writer half(second_half, separators);
        half.begin_object();
        write_lists(half, split, s.names.size(), {});
    });
    w.begin_object();
    w.key("callers");
    w.begin_object();
    try {
        write_lists(w, 0, split, progress);
    } catch (...) {
        second.join();
        throw;
    }
    second.join();
    // Handed over in blocks, each followed by `progress`, so that a file
    // writer need not hold a copy of the whole half.
    std::string_view rest = std::string_view(second_half).substr(1);
    for (bool first = true; !rest.empty(); first = false) {
        const std::string_view block = rest.substr(0, std::size_t{1} << 20);
        if (first) w.raw_members(block);
        else w.raw_text(block);
        rest.remove_prefix(block.size());
        if (progress) progress();
    }
    w.end_object();
    w.key("contributions");
    w.begin_object();
    std::vector<const std::string*> names;
    for (const auto& slot : s.files) {
        if (!slot.live) continue;
        names.clear();
        for (auto n : slot.names) names.push_back(&s.texts.text(n));
        std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
        w.key(s.texts.text(slot.file));
        w.begin_array();
        for (const auto* n : names) w.string(*n);
        w.end_array();
        if (progress) progress();
    }
    w.end_object();
    w.end_object();
}

struct RestoredCallers::Parts {
    CallerIndexState index;
    std::size_t current = 0;  // slot of the name being filled
    const std::atomic<bool>* cancel = nullptr;
};

RestoredCallers::RestoredCallers() : parts_(std::make_unique<Parts>()) {}
RestoredCallers::RestoredCallers(RestoredCallers&&) noexcept = default;
RestoredCallers& RestoredCallers::operator=(RestoredCallers&&) noexcept = default;
RestoredCallers::~RestoredCallers() = default;

void RestoredCallers::begin_name(std::string_view name) {
    auto& s = parts_->index;
    const auto id = s.texts.intern(name);
    s.list_for(id).clear();
    parts_->current = s.name_slots.at(id);
}

void RestoredCallers::add_entry(std::optional<std::string_view> caller_class, std::string_view caller_method,
                                const std::vector<std::string_view>& caller_class_bases, std::string_view file,
                                std::int64_t line, std::string_view call_type, std::string_view /*call_name*/,
                                std::optional<std::string_view> call_target) {
    auto& s = parts_->index;
    const CompactEntry entry{caller_class ? s.texts.intern(*caller_class) : kNone,
                             s.texts.intern(caller_method),
                             s.intern_bases(caller_class_bases),
                             s.texts.intern(file),
                             s.texts.intern(call_type),
                             call_target ? s.texts.intern(*call_target) : kNone,
                             line};
    s.names[parts_->current].entries.push_back(entry);
}

void RestoredCallers::set_contribution(std::string_view file, const std::vector<std::string_view>& names) {
    auto& s = parts_->index;
    std::vector<std::uint32_t> ids;
    ids.reserve(names.size());
    for (const auto& n : names) {
        const auto id = s.texts.intern(n);
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    s.set_contribution(s.texts.intern(file), std::move(ids));
}

void RestoredCallers::reset() {
    parts_->index.clear();
    parts_->current = 0;
}

bool RestoredCallers::cancelled() const { return parts_->cancel && parts_->cancel->load(std::memory_order_relaxed); }

void restore(RestoredCallers&& restored) {
    auto& s = replaced_state();
    s = std::move(restored.parts_->index);
    restored.parts_->index.clear();
}

void restore(const CallerSnapshot& snap) {
    RestoredCallers restored;
    std::vector<std::string_view> bases;
    for (const auto& [name, entries] : snap.callers) {
        if (entries.empty()) continue;
        restored.begin_name(name);
        for (const auto& e : entries) {
            bases.assign(e.caller_class_bases.begin(), e.caller_class_bases.end());
            restored.add_entry(e.caller_class, e.caller_method, bases, e.file, e.line, e.call_type, e.call_name,
                               e.call_target);
        }
    }
    std::vector<std::string_view> names;
    for (const auto& [file, file_names] : snap.contributions) {
        names.assign(file_names.begin(), file_names.end());
        restored.set_contribution(file, names);
    }
    restore(std::move(restored));
}

void restore_in_background(std::function<bool(RestoredCallers&)> build, std::function<void()> on_failure) {
    replaced_state().clear();
    auto pending = std::make_unique<PendingRestore>();
    PendingRestore* p = pending.get();
    p->on_failure = std::move(on_failure);
    p->thread = std::thread([p, build = std::move(build)] {
        try {
            RestoredCallers restored;
            restored.parts_->cancel = &p->cancel;
            if (build(restored) && !restored.cancelled())
                p->result = std::make_unique<CallerIndexState>(std::move(restored.parts_->index));
        } catch (...) {
            p->result.reset();
        }
    });
    holder().pending = std::move(pending);
}

std::vector<CallerEntry> get_callers(const std::optional<std::string>& target_class, std::string_view target_name) {
    const auto& s = state();
    std::vector<CallerEntry> found;
    const auto name = s.texts.find(target_name);
    if (name == kNone) return found;
    auto it = s.name_slots.find(name);
    if (it == s.name_slots.end()) return found;
    const auto target = target_class ? s.texts.find(*target_class) : kNone;
    for (const auto& c : s.names[it->second].entries)
        if (s.matches(c, target, target_class.has_value())) found.push_back(s.expand(c, name));
    return found;
}

OrderedMap<std::int64_t> get_caller_counts(const json::Value& targets) {
    const auto& s = state();
    OrderedMap<std::int64_t> counts;
    if (!targets.is_array()) throw Failure(FailureKind::InvalidMember, "targets must be an array");
    for (const auto& target : targets.as_array()) {
        const json::Value* method = target.find("method_name");
        if (!target.is_object() || !method) throw Failure(FailureKind::MissingMember, "a target has no 'method_name'");
        if (!method->is_string()) throw Failure(FailureKind::InvalidMember, "a target's 'method_name' must be a string");
        const json::Value* class_member = target.find("class_name");
        std::optional<std::string> target_class;
        if (class_member && !class_member->is_null()) {
            if (!class_member->is_string())
                throw Failure(FailureKind::InvalidMember, "a target's 'class_name' must be a string or null");
            target_class = class_member->as_string();
        }
        const std::string& method_name = method->as_string();
        std::int64_t count = 0;
        const auto name = s.texts.find(method_name);
        if (name != kNone) {
            if (auto it = s.name_slots.find(name); it != s.name_slots.end()) {
                const auto target_id = target_class ? s.texts.find(*target_class) : kNone;
                for (const auto& c : s.names[it->second].entries)
                    if (s.matches(c, target_id, target_class.has_value())) ++count;
            }
        }
        const std::string key = target_class && !target_class->empty() ? *target_class + "." + method_name : method_name;
        counts.set(key, count);
    }
    return counts;
}

}  // namespace vantel::call_graph
