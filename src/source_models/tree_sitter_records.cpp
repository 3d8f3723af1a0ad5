/*
 * Turns one class record into the JSON object that goes out on the wire, with its members in the
 * order the record declares them.
 */
#include "source_models/tree_sitter_records.h"

namespace vantel::source_models {

json::Value to_json(const TreeSitterClass& record) {
    // Appended without a check for duplicates, which relies on the record holding one entry per
    // distinct method name.
    json::Object lines;
    lines.reserve(record.method_lines.size());
    for (const auto& [name, line] : record.method_lines) lines.emplace_back(name, line);
    json::Object ranges;
    ranges.reserve(record.method_ranges.size());
    for (const auto& [name, range] : record.method_ranges)
        ranges.emplace_back(name, json::Array{range.first, range.last});
    return json::Object{
        {"class_name", record.class_name},
        {"class_line", record.class_line},
        {"class_end_line", record.class_end_line},
        {"base_names", json::Array(record.base_names.begin(), record.base_names.end())},
        {"methods", json::Array(record.methods.begin(), record.methods.end())},
        {"method_lines", std::move(lines)},
        {"method_ranges", std::move(ranges)},
    };
}

}  // namespace vantel::source_models
