// Who calls what: an inverted index from a called name to its call sites,
// with a forward index from each file to the names it contributed so that
// one file can be taken out and put back cheaply. One index for the process.
//
// Entries are stored compactly (interned texts, 32-bit fields); a large
// workspace holds millions of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call_graph/caller_entry.h"
#include "platform/json/json_value.h"
#include "platform/json/json_writer.h"
#include "platform/ordered_map.h"
#include "python_frontend/syntax_tree.h"

namespace vantel::call_graph {

// The index as plain data: call name to entries, file to its sorted call names.
struct CallerSnapshot {
    std::vector<std::pair<std::string, std::vector<CallerEntry>>> callers;
    std::vector<std::pair<std::string, std::vector<std::string>>> contributions;
    friend bool operator==(const CallerSnapshot&, const CallerSnapshot&) = default;
};

void clear_caller_index();
// The call sites of a Python file: calls inside its module-level functions
// and inside the methods of its module-level classes, in walk order.
FileCallers extract_file_callers(const python::Tree& tree);
std::vector<CallerEntry> extract_caller_entries(const python::Tree& tree, const std::string& file);
// Adds the file's call sites; the file must hold none at that moment.
void index_file_callers(const std::string& file, const python::Tree& tree);
// Appends a file's entries in order; the file must hold none at that moment.
void add_file_callers(const std::string& file, const std::vector<CallerEntry>& entries);
void add_file_callers(const std::string& file, const FileCallers& callers);
void invalidate_caller_index_file(const std::string& file);

// A caller index being restored from stored data, not yet visible. Texts are
// copied in, so the views passed need not outlive the calls.
class RestoredCallers {
public:
    RestoredCallers();
    RestoredCallers(RestoredCallers&&) noexcept;
    RestoredCallers& operator=(RestoredCallers&&) noexcept;
    ~RestoredCallers();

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
    // True once the restore is to be abandoned (the index is being replaced,
    // or the process is shutting down).
    bool cancelled() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    friend void restore(RestoredCallers&& restored);
    friend void restore_in_background(std::function<bool(RestoredCallers&)> build, std::function<void()> on_failure);
};

CallerSnapshot snapshot();
// Writes the snapshot object without building it in memory first, calling
// `progress` after each entry (a file writer flushes there).
void write_snapshot(json::Writer& writer, const std::function<void()>& progress = {});
void restore(const CallerSnapshot& snapshot);
void restore(RestoredCallers&& restored);
// Runs `build` on a thread of its own and makes the result the index when it
// is done. Every other operation on the index waits for it first, so a warm
// start need not wait for the bulk of the cache file. When `build` returns
// false the index is left empty and `on_failure` runs, at that first use.
void restore_in_background(std::function<bool(RestoredCallers&)> build, std::function<void()> on_failure);

std::vector<CallerEntry> get_callers(const std::optional<std::string>& target_class, std::string_view target_name);

// Count key ("Class.method", or the bare name without a class) to the number
// of matching call sites, in target order. Throws when a target is not an
// object with a string method_name.
OrderedMap<std::int64_t> get_caller_counts(const json::Value& targets);

}  // namespace vantel::call_graph
