// One call site as the caller index records it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>


namespace vantel::call_graph {

// Fields in record order. caller_class and call_target are absent (null)
// for module-level functions and plain function calls.
struct CallerEntry {
    std::optional<std::string> caller_class;
    std::string caller_method;
    std::vector<std::string> caller_class_bases;
    std::string file;
    std::int64_t line = 0;
    std::string call_type;  // "self_call", "class_call", "function_call" or "super_call"
    std::string call_name;
    std::optional<std::string> call_target;
    friend bool operator==(const CallerEntry&, const CallerEntry&) = default;
};


// One file's call sites with each distinct text listed once, as a worker
// thread extracts them: entering them into the index then looks up each
// text once per file instead of once per site.
struct FileCallers {
    static constexpr std::uint32_t kNone = UINT32_MAX;
    struct Site {
        std::uint32_t caller_class;  // kNone for module-level functions
        std::uint32_t caller_method;
        std::uint32_t bases;  // index into base_lists
        std::uint32_t call_type;
        std::uint32_t call_name;
        std::uint32_t call_target;  // kNone for none
        std::int64_t line;
    };
    std::vector<std::string> texts;
    std::vector<std::vector<std::uint32_t>> base_lists;
    std::vector<Site> sites;  // in extraction order
};


}  // namespace vantel::call_graph
