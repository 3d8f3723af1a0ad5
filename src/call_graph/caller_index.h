// Who calls what: an inverted index from a called name to its call sites,
// with a forward index from each file to the names it contributed so that
// one file can be taken out and put back cheaply. Each workspace root owns
// one.
//
// Entries are stored compactly (interned texts, 32-bit fields); a large
// workspace holds millions of them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "call_graph/caller_entry.h"
#include "platform/ordered_map.h"
#include "platform/string_pool.h"
#include "python_frontend/syntax_tree.h"

namespace vantel::call_graph {

// The index as plain data: call name to entries, file to its sorted call names.
struct CallerSnapshot {
    std::vector<std::pair<std::string, std::vector<CallerEntry>>> callers;
    std::vector<std::pair<std::string, std::vector<std::string>>> contributions;
    friend bool operator==(const CallerSnapshot&, const CallerSnapshot&) = default;
};

// One target of a caller-count question: a method of a class, or a
// module-level function when the class is absent.
struct CallerTarget {
    std::optional<std::string> class_name;
    std::string method_name;
};

// The call sites of a Python file: calls inside its module-level functions
// and inside the methods of its module-level classes, in walk order.
FileCallers extract_file_callers(const python::Tree& tree);
std::vector<CallerEntry> extract_caller_entries(const python::Tree& tree, const std::string& file);

class CallerIndex {
public:
    static constexpr std::uint32_t kNone = StringPool::kNone;

    // The compact form, readable as it is so that it can be written out
    // without expanding every entry.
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

    // Adds the file's call sites; the file must hold none at that moment.
    void add_file(const std::string& file, const FileCallers& callers);
    void add_file(const std::string& file, const std::vector<CallerEntry>& entries);
    void remove_file(const std::string& file);

    std::vector<CallerEntry> get_callers(const std::optional<std::string>& target_class,
                                         std::string_view target_name) const;
    // Count key ("Class.method", or the bare name without a class) to the
    // number of matching call sites, in target order.
    OrderedMap<std::int64_t> get_caller_counts(const std::vector<CallerTarget>& targets) const;

    CallerSnapshot snapshot() const;
    static CallerIndex from_snapshot(const CallerSnapshot& snapshot);

    const StringPool& texts() const { return texts_; }
    const std::vector<std::uint32_t>& base_list(std::uint32_t id) const { return base_lists_[id]; }
    std::size_t base_list_count() const { return base_lists_.size(); }
    // In insertion order, with holes (empty or dead slots) left by removals.
    const std::vector<NameSlot>& name_slots() const { return names_; }
    const std::vector<FileSlot>& file_slots() const { return files_; }
    std::size_t entry_count() const;

private:
    friend class RestoredCallers;

    template <typename Texts>
    std::uint32_t intern_bases(const Texts& bases);
    std::uint32_t intern_base_ids(std::vector<std::uint32_t> ids);
    CallerEntry expand(const CompactEntry& c, std::uint32_t name) const;
    std::vector<CompactEntry>& list_for(std::uint32_t name);
    void set_contribution(std::uint32_t file, std::vector<std::uint32_t> contributed);
    void compact_if_sparse();
    bool matches(const CompactEntry& c, std::uint32_t target, bool has_target) const;

    // Slot by text id: the ids are dense, so a vector serves as the map.
    class SlotByText {
    public:
        static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
        std::size_t find(std::uint32_t id) const { return id < slots_.size() ? slots_[id] : kAbsent; }
        void set(std::uint32_t id, std::size_t slot) {
            if (id >= slots_.size()) slots_.resize(std::max<std::size_t>(id + 1, slots_.size() * 2), kAbsent);
            slots_[id] = slot;
        }
        void erase(std::uint32_t id) {
            if (id < slots_.size()) slots_[id] = kAbsent;
        }
        void clear() { slots_.assign(slots_.size(), kAbsent); }

    private:
        std::vector<std::size_t> slots_;
    };

    StringPool texts_;
    std::vector<std::vector<std::uint32_t>> base_lists_;
    std::unordered_map<std::string, std::uint32_t> base_list_ids_;
    // Both orders are insertion orders; removed slots stay as holes until
    // they outnumber the live ones.
    std::vector<NameSlot> names_;
    SlotByText name_slot_of_;
    std::size_t dead_names_ = 0;
    std::vector<FileSlot> files_;
    SlotByText file_slot_of_;
    std::size_t dead_files_ = 0;
};

// A caller index being restored from stored data. Texts are copied in, so
// the views passed need not outlive the calls.
class RestoredCallers {
public:
    // `cancel`, when given, is polled by readers through cancelled().
    explicit RestoredCallers(const std::atomic<bool>* cancel = nullptr) : cancel_(cancel) {}

    // The entries added next belong to this name; a name seen before starts
    // over, so a repeated key keeps its first place and its last list.
    void begin_name(std::string_view name);
    // The entry's call name is the name begun last; the stored one is not consulted.
    void add_entry(std::optional<std::string_view> caller_class, std::string_view caller_method,
                   const std::vector<std::string_view>& caller_class_bases, std::string_view file, std::int64_t line,
                   std::string_view call_type, std::string_view call_name, std::optional<std::string_view> call_target);
    void set_contribution(std::string_view file, const std::vector<std::string_view>& names);
    // Forgets everything added so far.
    void reset();
    // Takes in what `later` restored, as if its names had been begun here
    // after everything added so far.
    void append(RestoredCallers&& later);
    const std::atomic<bool>* cancel_flag() const { return cancel_; }
    // True once the restore is to be abandoned.
    bool cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

    CallerIndex take() && { return std::move(index_); }

private:
    CallerIndex index_;
    std::size_t current_ = 0;  // slot of the name being filled
    const std::atomic<bool>* cancel_;
};

}  // namespace vantel::call_graph
