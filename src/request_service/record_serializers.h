// The wire form of the records that analysis code produces. Analysis code
// keeps to its own types; only the request service (and the CLI's
// list-classes, which prints the same records) knows they travel as JSON.
// Every record's members keep the order of its fields.
#pragma once

#include <optional>
#include <string>

#include "platform/json/json_value.h"
#include "platform/json/json_writer.h"

namespace vantel::source_models {
struct CursorContext;
struct ModuleFunction;
struct TreeSitterClass;
}  // namespace vantel::source_models

namespace vantel::method_analysis {
struct MethodStatus;
struct TestDescendantRecord;
}  // namespace vantel::method_analysis

namespace vantel::rules {
class SettingValue;
struct Diagnostic;
}  // namespace vantel::rules

namespace vantel::hierarchy_resolution {
struct NameCollision;
}  // namespace vantel::hierarchy_resolution

namespace vantel::method_analysis {
struct SuperCall;
}  // namespace vantel::method_analysis

namespace vantel::workspace {
struct DescendantEntry;
struct SearchResult;
struct OverriddenMethod;
struct UniqueMethod;
struct MroConflict;
struct NameCollisionFinding;
}  // namespace vantel::workspace

namespace vantel::call_graph {
struct CallChainNode;
struct CallRecord;
struct CallerEntry;
}  // namespace vantel::call_graph

namespace vantel::request_service {

// A text, or null when absent.
json::Value string_or_null(const std::optional<std::string>& text);

struct NavigationTarget;
struct MethodViolation;
struct ClassViolation;
struct DecorationRecord;

// {"class_name":…, "class_line":…, "base_names":[…], "methods":[…], "cursor_method": name or null}
json::Value to_json(const source_models::CursorContext& context);

// {"name", "line", "end_line", "docstring" (null when absent)}
json::Value to_json(const source_models::ModuleFunction& function);

// {"class_name":…, "class_line":…, "class_end_line":…, "base_names":[…],
//  "methods":[…], "method_lines":{name: line}, "method_ranges":{name: [first, last]}}
json::Value to_json(const source_models::TreeSitterClass& record);

// {"name", "defined_in", "effective_class", "status", "file", "line",
//  "docstring", "overridden_by", "overriders_with_super",
//  "overriders_without_super", "has_downstream_overrides"}. A class may have
// hundreds of thousands of methods: written as text, without a value each.
void write_json(json::Writer& writer, const method_analysis::MethodStatus& record);
json::Value to_json(const method_analysis::MethodStatus& record);  // the same text, as one value

// {"class_name", "file", "line"}
json::Value to_json(const method_analysis::TestDescendantRecord& record);

// The value as the TOML gave it: integers and doubles stay numbers (doubles
// printed as Python prints them), tables keep their member order.
json::Value to_json(const rules::SettingValue& value);

// {"rule", "method", "line", "message", "severity"}
json::Value to_json(const rules::Diagnostic& diagnostic);

json::Value to_json(const hierarchy_resolution::NameCollision& record);

// {"type", "name", "target" (null when none), "line"}
json::Value to_json(const call_graph::CallRecord& record);

// All eight members; "caller_class" and "call_target" null when absent.
json::Value to_json(const call_graph::CallerEntry& entry);

// {"type", "name", "target", "line", "resolved_class", "resolved_file", "resolved_line", "children"}
json::Value to_json(const call_graph::CallChainNode& node);

// {"name", "file", "line"}
json::Value to_json(const NavigationTarget& target);
// {"rule", "severity", "message"}
json::Value to_json(const MethodViolation& violation);
// {"class_name", "line", "rule", "severity", "message"}
json::Value to_json(const ClassViolation& violation);
// {"line", "method_called", "resolves_to_class", "resolves_to_file", "resolves_to_line"}
json::Value to_json(const method_analysis::SuperCall& call);
json::Value to_json(const workspace::DescendantEntry& entry);
// {"class_name", "method", "file", "line", "status"}
json::Value to_json(const workspace::SearchResult& result);

// The scans' records, members in field order.
// Scan lists run to hundreds of thousands of records: written as text
// directly, without a value per record.
void write_json(json::Writer& writer, const workspace::OverriddenMethod& record);
void write_json(json::Writer& writer, const workspace::UniqueMethod& record);
void write_json(json::Writer& writer, const workspace::MroConflict& record);
void write_json(json::Writer& writer, const workspace::NameCollisionFinding& record);

// All members for a Python file; without "rule_codes" and "rule_violations" otherwise.
json::Value to_json(const DecorationRecord& record, bool with_rules);

}  // namespace vantel::request_service
