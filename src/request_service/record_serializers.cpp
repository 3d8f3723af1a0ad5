/*
 * Turns analysis records into their JSON wire form in two ways: to_json overloads return a
 * json::Value, while write_json overloads put text straight into a json::Writer. Nested records
 * are converted by calling to_json on each part, so a change to an inner overload shows in every
 * record that uses it. The order in which members are listed or written here is the order handed
 * to the JSON layer. No state is kept between calls.
 */
#include "request_service/record_serializers.h"

#include "method_analysis/super_calls.h"
#include "request_service/decorations.h"
#include "workspace/navigation.h"
#include "workspace/scans.h"

#include "call_graph/call_chain.h"
#include "call_graph/call_classification.h"
#include "call_graph/caller_entry.h"
#include "hierarchy_resolution/name_collision.h"
#include "method_analysis/descendant_records.h"
#include "method_analysis/method_statuses.h"
#include "rules/rule_catalogue.h"
#include "rules/setting_value.h"
#include "source_models/cursor_context.h"
#include "source_models/python_source_model.h"
#include "source_models/tree_sitter_records.h"

namespace vantel::request_service {

// The name lists are built as arrays first and then moved into the object. An empty list gives []
// and not null; only cursor_method can be null here.
json::Value to_json(const source_models::CursorContext& context) {
    json::Array bases(context.base_names.begin(), context.base_names.end());
    json::Array methods(context.methods.begin(), context.methods.end());
    return json::Object{
        {"class_name", context.class_name},
        {"class_line", context.class_line},
        {"base_names", std::move(bases)},
        {"methods", std::move(methods)},
        {"cursor_method", context.cursor_method ? json::Value(*context.cursor_method) : json::Value()},
    };
}

// Null means that no docstring was recorded. A docstring that is present but empty stays "", so
// clients can tell the two apart.
json::Value to_json(const source_models::ModuleFunction& function) {
    return json::Object{
        {"name", function.name},
        {"line", function.line},
        {"end_line", function.end_line},
        {"docstring", function.docstring ? json::Value(*function.docstring) : json::Value()},
    };
}

json::Value to_json(const source_models::TreeSitterClass& record) {
    // Method names become the keys of this object, in the order the record's container yields
    // them. The space is reserved up front because a class can have very many methods.
    json::Object lines;
    lines.reserve(record.method_lines.size());
    for (const auto& [name, line] : record.method_lines) lines.emplace_back(name, line);
    json::Object ranges;
    ranges.reserve(record.method_ranges.size());
    // Each range becomes a two-element array: a method with first 10 and last 14 is written as
    // [10, 14] under its name.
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

// Writes one complete object into whatever the writer has open, so a caller can stream many
// records into one array. Calls on the writer must stay in nesting order, and each begin needs its
// matching end.
void write_json(json::Writer& w, const method_analysis::MethodStatus& r) {
    // Writes a key and its list of names. The brackets are written even when the list is empty, so
    // the member is present as [] and never dropped.
    const auto names = [&](std::string_view key, const std::vector<std::string>& list) {
        w.key(key);
        w.begin_array();
        for (const auto& name : list) w.string(name);
        w.end_array();
    };
    w.begin_object();
    w.member("name", r.name);
    w.member("defined_in", r.defined_in);
    w.member("effective_class", r.effective_class);
    // The status is stored as a code value and travels as the word that status_word gives for it.
    // DecorationRecord uses the same function, so both records share one vocabulary.
    w.member("status", method_analysis::status_word(r.status));
    w.member("file", r.file);
    w.member("line", r.line);
    w.member("docstring", r.docstring);
    names("overridden_by", r.overridden_by);
    names("overriders_with_super", r.overriders_with_super);
    names("overriders_without_super", r.overriders_without_super);
    w.member("has_downstream_overrides", r.has_downstream_overrides);
    w.end_object();
}

json::Value to_json(const method_analysis::MethodStatus& record) {
    // The streaming form fills text.text, and the finished text is then returned as one value. A
    // member added to write_json therefore appears here without a second edit. The writer works on
    // text.text, so text must be declared before it.
    json::Serialized text;
    json::Writer writer(text.text);
    write_json(writer, record);
    return text;
}

json::Value to_json(const method_analysis::TestDescendantRecord& record) {
    return json::Object{{"class_name", record.class_name}, {"file", record.file}, {"line", record.line}};
}

// Arrays and tables call this function again for their contents, so recursion goes as deep as the
// value is nested. A table holding a = [1, 2.5] becomes {"a": [1, 2.5]}, with the integer and the
// double still distinct.
json::Value to_json(const rules::SettingValue& value) {
    using Kind = rules::SettingValue::Kind;
    // There is no default label, so a compiler with switch warnings on can point out a kind that
    // has no case. The return after the switch turns such a value into null.
    switch (value.kind()) {
    case Kind::Null: return json::Value();
    case Kind::Bool: return json::Value(value.as_bool());
    // Every TOML integer fits in 64 signed bits, so none becomes unsigned or double.
    case Kind::Integer: return json::Value(static_cast<long long>(value.as_integer()));
    case Kind::Double: return json::Value(value.as_double());
    case Kind::String: return json::Value(value.as_string());
    case Kind::Array: {
        json::Array items;
        items.reserve(value.as_array().size());
        for (const auto& item : value.as_array()) items.push_back(to_json(item));
        return items;
    }
    case Kind::Table: {
        json::Object members;
        members.reserve(value.as_table().size());
        // Members are appended in the table's own iteration order, which is what keeps the order
        // promised in the header.
        for (const auto& [key, member] : value.as_table()) members.emplace_back(key, to_json(member));
        return members;
    }
    }
    return json::Value();
}

// The severity goes through to_json instead of being placed as text, so its JSON type follows the
// value it holds.
json::Value to_json(const rules::Diagnostic& d) {
    return json::Object{{"rule", d.rule}, {"method", d.method}, {"line", d.line}, {"message", d.message},
                        {"severity", to_json(d.severity)}};
}

json::Value to_json(const hierarchy_resolution::NameCollision& r) {
    return json::Object{{"workspace_class", r.workspace_class}, {"workspace_file", r.workspace_file},
                        {"workspace_line", r.workspace_line},   {"external_file", r.external_file},
                        {"external_source", r.external_source}, {"via_class", r.via_class}};
}

// Both arms are spelled as json::Value because the conditional operator needs one common type.
// Only an absent text becomes null: an empty string stays "".
json::Value string_or_null(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

json::Value to_json(const call_graph::CallRecord& r) {
    return json::Object{{"type", r.type}, {"name", r.name}, {"target", string_or_null(r.target)}, {"line", r.line}};
}

// An absent class or target keeps its key with a null value, so the set of members does not vary
// from entry to entry. The cast makes the line a signed integer of at least 64 bits before it
// becomes a JSON value.
json::Value to_json(const call_graph::CallerEntry& e) {
    return json::Object{
        {"caller_class", string_or_null(e.caller_class)},
        {"caller_method", e.caller_method},
        {"caller_class_bases", json::Array(e.caller_class_bases.begin(), e.caller_class_bases.end())},
        {"file", e.file},
        {"line", static_cast<long long>(e.line)},
        {"call_type", e.call_type},
        {"call_name", e.call_name},
        {"call_target", string_or_null(e.call_target)},
    };
}

json::Value to_json(const NavigationTarget& t) {
    return json::Object{{"name", t.name}, {"file", t.file}, {"line", static_cast<long long>(t.line)}};
}

json::Value to_json(const MethodViolation& v) {
    return json::Object{{"rule", v.rule}, {"severity", to_json(v.severity)}, {"message", v.message}};
}

json::Value to_json(const ClassViolation& v) {
    return json::Object{{"class_name", v.class_name},
                        {"line", v.line},
                        {"rule", v.rule},
                        {"severity", to_json(v.severity)},
                        {"message", v.message}};
}

// The nine members built first are sent for every record. The two rule members are appended after
// them, so switching rules on does not move the others.
json::Value to_json(const DecorationRecord& r, bool with_rules) {
    // Targets are records and need converting one at a time, whereas overridden_by can be built
    // straight from its iterators.
    json::Array mro_targets, overrider_targets;
    for (const auto& t : r.mro_targets) mro_targets.push_back(to_json(t));
    for (const auto& t : r.overrider_targets) overrider_targets.push_back(to_json(t));
    json::Value out(json::Object{
        {"line", r.line},
        {"name", r.name},
        {"status", std::string(method_analysis::status_word(r.status))},
        {"class_name", r.class_name},
        {"effective_class", r.effective_class},
        {"overridden_by", json::Array(r.overridden_by.begin(), r.overridden_by.end())},
        {"has_downstream_overrides", r.has_downstream_overrides},
        {"mro_targets", std::move(mro_targets)},
        {"overrider_targets", std::move(overrider_targets)},
    });
    // Without rules the two keys are left out altogether. With rules and no findings they are
    // present as empty arrays, so a client can tell "not checked" from "nothing found".
    if (with_rules) {
        out.add("rule_codes", json::Array(r.rule_codes.begin(), r.rule_codes.end()));
        json::Array violations;
        for (const auto& v : r.rule_violations) violations.push_back(to_json(v));
        out.add("rule_violations", std::move(violations));
    }
    return out;
}

json::Value to_json(const method_analysis::SuperCall& c) {
    return json::Object{{"line", c.line},
                        {"method_called", c.method_called},
                        {"resolves_to_class", c.resolves_to_class},
                        {"resolves_to_file", c.resolves_to_file},
                        {"resolves_to_line", c.resolves_to_line}};
}

// Lines and statuses come from two separate containers and are not matched against each other or
// against methods. A method has a key in each object only if the record has an entry for it there.
json::Value to_json(const workspace::DescendantEntry& e) {
    json::Object lines, statuses;
    for (const auto& [method, line] : e.method_lines) lines.emplace_back(method, line);
    for (const auto& [method, status] : e.method_statuses) statuses.emplace_back(method, status);
    return json::Object{{"name", e.name},
                        {"file", e.file},
                        {"line", static_cast<long long>(e.line)},
                        {"parent", e.parent},
                        {"methods", json::Array(e.methods.begin(), e.methods.end())},
                        {"method_lines", std::move(lines)},
                        {"method_statuses", std::move(statuses)},
                        {"is_test", e.is_test}};
}

json::Value to_json(const workspace::SearchResult& r) {
    return json::Object{{"class_name", r.class_name},
                        {"method", r.method},
                        {"file", r.file},
                        {"line", static_cast<long long>(r.line)},
                        {"status", r.status}};
}

// Children are converted first, depth first, and then moved into their parent, so the whole call
// tree becomes one nested value. Recursion goes as deep as the chain, which is limited by the
// max_depth used to build it. A leaf still carries "children": [].
json::Value to_json(const call_graph::CallChainNode& n) {
    json::Array children;
    for (const auto& child : n.children) children.push_back(to_json(child));
    return json::Object{{"type", n.type},
                        {"name", n.name},
                        {"target", string_or_null(n.target)},
                        {"line", n.line},
                        {"resolved_class", string_or_null(n.resolved_class)},
                        {"resolved_file", string_or_null(n.resolved_file)},
                        {"resolved_line", n.resolved_line ? json::Value(static_cast<long long>(*n.resolved_line)) : json::Value(nullptr)},
                        {"children", std::move(children)}};
}

namespace {

// The members an overridden-method record and an MRO-conflict record share, in wire order.
template <typename Record>
void write_losing_definition(json::Writer& w, const Record& r) {
    // Writes members only; the caller opens and closes the object. That lets MroConflict add its
    // own members after effective_line, while OverriddenMethod closes straight away. A change here
    // alters both records.
    w.member("file", r.file);
    w.member("class_name", r.class_name);
    w.member("method", r.method);
    w.member("line", r.line);
    w.member("status", r.status);
    w.member("effective_class", r.effective_class);
    w.member("effective_file", r.effective_file);
    w.member("effective_line", r.effective_line);
}

}  // namespace

void write_json(json::Writer& w, const workspace::OverriddenMethod& r) {
    w.begin_object();
    write_losing_definition(w, r);
    w.end_object();
}

// Has the leading members of the other method findings but none of the effective_ ones, so it does
// not use the shared helper. A member added to that helper does not reach this record.
void write_json(json::Writer& w, const workspace::UniqueMethod& r) {
    w.begin_object();
    w.member("file", r.file);
    w.member("class_name", r.class_name);
    w.member("method", r.method);
    w.member("line", r.line);
    w.member("status", r.status);
    w.end_object();
}

// The shared members must come before via_class and is_test to keep the wire order.
void write_json(json::Writer& w, const workspace::MroConflict& r) {
    w.begin_object();
    write_losing_definition(w, r);
    w.member("via_class", r.via_class);
    w.member("is_test", r.is_test);
    w.end_object();
}

// Describes a class and not one of its methods, so there is no method member and line belongs to
// the class entry.
void write_json(json::Writer& w, const workspace::NameCollisionFinding& r) {
    w.begin_object();
    w.member("file", r.file);
    w.member("class_name", r.class_name);
    w.member("line", r.line);
    w.member("status", r.status);
    w.member("external_file", r.external_file);
    w.member("via_class", r.via_class);
    w.end_object();
}

}  // namespace vantel::request_service
