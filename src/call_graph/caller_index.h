// Who calls what: an inverted index from a called name to its call sites,
// with a forward index from each file to the names it contributed so that
// one file can be taken out and put back cheaply. One index for the process.
//
// Entries are stored compactly (interned texts, 32-bit fields); a large
// workspace holds millions of them.
#pragma once

#include <cstdint>
#include <functional>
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
std::vector<CallerEntry> extract_caller_entries(const python::Tree& tree, const std::string& file);
// Adds the file's call sites; the file must hold none at that moment.
void index_file_callers(const std::string& file, const python::Tree& tree);
// Appends a file's entries in order; the file must hold none at that moment.
void add_file_callers(const std::string& file, const std::vector<CallerEntry>& entries);
void invalidate_caller_index_file(const std::string& file);

CallerSnapshot snapshot();
// Writes the snapshot object without building it in memory first, calling
// `progress` after each entry (a file writer flushes there).
void write_snapshot(json::Writer& writer, const std::function<void()>& progress = {});
void restore(const CallerSnapshot& snapshot);

std::vector<CallerEntry> get_callers(const std::optional<std::string>& target_class, std::string_view target_name);

// Count key ("Class.method", or the bare name without a class) to the number
// of matching call sites, in target order. Throws when a target is not an
// object with a string method_name.
OrderedMap<std::int64_t> get_caller_counts(const json::Value& targets);

}  // namespace vantel::call_graph
