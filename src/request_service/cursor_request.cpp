/*
 * Answers what the editor shows for one cursor position. The request is validated, the file is
 * parsed to find the class around the cursor, and the workspace session analyses that class. The
 * analysis then feeds the lookup of the cursor method's status, the search for a descendant that
 * hides the method, the test descendants and the rules. When no class is found, a shorter response
 * is returned before a session is even requested. The work throws freely, and one outer function
 * turns exceptions into an error response.
 */
#include "request_service/cursor_request.h"

#include <unordered_set>

#include "hierarchy_resolution/file_catalogue.h"
#include "hierarchy_resolution/hierarchy_builder.h"
#include "hierarchy_resolution/mro.h"
#include "hierarchy_resolution/workspace_index.h"
#include "workspace/class_analysis.h"
#include "workspace/workspace_session.h"
#include "method_analysis/descendant_collection.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "request_service/envelope.h"
#include "request_service/handlers.h"
#include "request_service/record_serializers.h"
#include "request_service/request_members.h"
#include "rules/rule_evaluation.h"
#include "source_models/language_registry.h"
#include "source_models/python_source_model.h"
#include "source_models/tree_sitter_frontend.h"

namespace vantel::request_service {

namespace hr = hierarchy_resolution;
namespace ma = method_analysis;

namespace {

// Keeps what follows the last dot: "pkg.models.Base" gives "Base", and a name without a dot comes
// back whole.
std::string short_name(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

// A chain name without a record in the hierarchy still gets an entry with the same members,
// holding empty strings and zeros, so the response has one entry per class of the chain.
json::Value mro_chain_entry(const std::string& name, const hr::HierarchyMap& hierarchy) {
    const hr::ClassInfo* info = hierarchy.find(name);
    if (!info)
        return json::Object{{"name", name}, {"file", ""}, {"line", 0}, {"docstring", ""}, {"method_count", 0}, {"source", ""}};
    return json::Object{{"name", name},
                        {"file", info->file},
                        {"line", info->line},
                        {"docstring", info->docstring},
                        {"method_count", static_cast<long long>(info->methods.size())},
                        {"source", info->source}};
}


}  // namespace

// The class must match as well as the name, since the list can hold records of the same method
// defined in other classes. The first match wins.
std::pair<std::optional<std::string>, std::optional<std::string>> find_cursor_method_status(
    const std::vector<ma::MethodStatus>& methods, const std::optional<std::string>& cursor_method,
    const std::string& cursor_class) {
    if (!cursor_method) return {};
    for (const auto& record : methods)
        if (record.name == *cursor_method && record.defined_in == cursor_class)
            return {std::string(ma::status_word(record.status)), record.effective_class};
    // With both values absent, the request goes on to skip the child search, because an absent
    // status equals neither "owns" nor "overrides".
    return {};
}

// Walks the descendants with a callback whose return value steers the walk. Each class is tested
// twice: does it define the method itself, and does a base written before the cursor class define
// it? The first hit stops the walk and is the result.
std::optional<ChildOverride> check_shadowed_by_child(const hr::WorkspaceIndex& index, const std::string& cursor_class,
                                                     const std::optional<std::string>& cursor_method,
                                                     const std::optional<std::string>& cursor_class_file) {
    if (!cursor_method) return std::nullopt;
    const std::string cursor_short = short_name(cursor_class);
    std::optional<ChildOverride> found;
    std::unordered_set<std::string> seen;  // the cursor class itself is not: a namesake below is walked
    hr::for_each_descendant(index, cursor_class, cursor_class_file, [&](const hr::ChildEntry& child, const std::string&) {
        // A descendant reached by two paths, as in a diamond, is tested once; the first entry with
        // a given name decides.
        if (!seen.insert(child.name).second) return hr::DescendantStep::Pass;
        const auto info = hr::find_class_record(child.file, child.name);
        // Without a record the class cannot be tested, but the classes below it still can, so the
        // walk goes on.
        if (!info) return hr::DescendantStep::Descend;
        if (info->defines(*cursor_method)) {
            found = ChildOverride{child.name, child.name};
            return hr::DescendantStep::Stop;
        }
        // Bases are tried in written order because an earlier base comes first in the lookup. With
        // the cursor in Base, Child(Mixin, Base) reports Mixin as shadowing and Child as the child
        // if Mixin defines the method; Child(Base, Mixin) stops at Base and reports nothing.
        for (const auto& base : info->bases) {
            const std::string base_short = short_name(base);
            // Only last name parts are compared, so a base written as "models.Base" also ends the
            // scan for Base.
            if (base_short == cursor_short) break;
            const auto location = hr::search_workspace_for_class(index, base_short);
            // A base the workspace index does not know, such as a library class, is skipped and
            // the next one is tried.
            if (!location) continue;
            const auto base_info = hr::find_class_record(location->file, base_short);
            if (base_info && base_info->defines(*cursor_method)) {
                found = ChildOverride{base_short, child.name};
                return hr::DescendantStep::Stop;
            }
        }
        return hr::DescendantStep::Descend;
    });
    return found;
}

// Runs the whole request in stages and throws on the first failure. Required members are read
// before the file is touched, so a malformed request is reported ahead of a missing file.
json::Value process_request_unguarded(workspace::WorkspaceSessions& sessions, const json::Value& request) {
    const std::string file_path = require_path(request, "file_path");
    const auto cursor_line = require_integer(request, "cursor_line");
    const auto cursor_col = require_integer(request, "cursor_col");
    const std::string workspace_root = require_path(request, "workspace_root");

    if (!is_regular_file(file_path)) throw Failure(FailureKind::FileNotFound, file_path);

    // The entries are filled by position below: 0 is parse, 1 resolve, 2 mro and 3 shadow.
    // Reordering this list without changing those indexes would put times under the wrong names.
    json::Value timings(json::Object{{"parse", 0.0}, {"resolve", 0.0}, {"mro", 0.0}, {"shadow", 0.0}});
    auto& stage = timings.as_object();
    // The request's 64-bit numbers are clamped before narrowing, so 3000000000 becomes 2147483647
    // instead of wrapping to a negative line.
    const int line = static_cast<int>(std::clamp<std::int64_t>(cursor_line, INT32_MIN, INT32_MAX));
    const int col = static_cast<int>(std::clamp<std::int64_t>(cursor_col, INT32_MIN, INT32_MAX));

    double start = monotonic_seconds();
    std::optional<source_models::CursorContext> context;
    const bool python = source_models::is_python(file_path);
    // A file whose modification time has not changed is not parsed again;
    // one that does not parse is read afresh so that its error is reported.
    const auto tree = python ? hr::cached_parse(file_path) : nullptr;
    // A cached tree is searched by line alone, while the other paths read the file and also use
    // the column. An unsupported language, or one needing tree-sitter when that is not available,
    // leaves the context empty.
    if (tree) context = source_models::cursor_context_in(*tree, line);
    else if (python) context = source_models::find_python_cursor_context(file_path, line, col);
    else if (source_models::is_supported(file_path) && source_models::tree_sitter_available())
        context = source_models::find_cursor_context(file_path, line, col);
    stage[0].second = elapsed_ms(start);

    // A cursor outside any class is not an error. For Python the module-level function around it
    // is looked up, from the same tree if there is one; otherwise the function stays null.
    if (!context) {
        json::Value cursor_function(nullptr);
        if (python)
            if (auto function = tree ? source_models::module_function_in(*tree, line)
                                     : source_models::find_cursor_module_function(file_path, line, col)) {
                cursor_function = to_json(*function);
                cursor_function.add("file", file_path);
            }
        json::Value response = build_empty_response(file_path, std::move(cursor_function));
        response.add("timings", std::move(timings));
        return response;
    }

    const std::string& class_name = context->class_name;
    const std::optional<std::string>& cursor_method = context->cursor_method;

    workspace::WorkspaceSession& session = sessions.session(workspace_root);
    workspace::AnalysisTimes times;
    // Holds everything the rest of the function reads: the names bound below are references into
    // it, so it must live until the response is built. The call also fills times.
    const workspace::ClassAnalysis analysis = workspace::analyse_class(
        session, class_name, context->base_names, file_path, context->class_line, cursor_method, &times);
    stage[1].second = times.resolve;
    stage[2].second = times.mro;
    stage[3].second = times.statuses;
    const hr::HierarchyMap& hierarchy = analysis.hierarchy.classes;
    const std::vector<hr::NameCollision>& collisions = analysis.hierarchy.name_collisions;
    const std::vector<std::string>& chain = analysis.mro_chain;
    const auto& methods = analysis.methods;

    json::Array mro_chain;
    for (const auto& name : chain) mro_chain.push_back(mro_chain_entry(name, hierarchy));
    const auto [cursor_status, effective_class] = find_cursor_method_status(methods, cursor_method, class_name);

    json::Value child_override(nullptr);
    // Only a method that the cursor class defines with one of these two statuses can be reported
    // as hidden by a child; for other statuses the descendants are not walked.
    if ((cursor_status == "owns" || cursor_status == "overrides") && cursor_method && !cursor_method->empty())
        if (auto found = check_shadowed_by_child(session.index(), class_name, cursor_method, file_path))
            child_override = json::Object{{"shadowing_class", found->shadowing_class}, {"child_class", found->child_class}};

    json::Array test_descendants;
    if (cursor_method && !cursor_method->empty())
        if (const auto* list = ma::test_descendant_map(session.descendant_caches(), class_name, file_path).find(*cursor_method))
            for (const auto& record : *list) test_descendants.push_back(to_json(record));

    start = monotonic_seconds();
    // The braces fill the rule input by position, so their order must follow its fields. An MRO
    // error is passed to the rules here rather than thrown, and the cursor response is still
    // built.
    const auto diagnostics = rules::evaluate_rules(
        {class_name, file_path, methods, hierarchy, chain, collisions, analysis.mro_error, analysis.circular,
         workspace_root, session.rule_config(), &session.import_graph()});
    timings.add("rules", elapsed_ms(start));

    // The method records are written straight to JSON text instead of first becoming a tree of
    // values. The writer works on this object's text, so the array must be closed before the
    // object is moved into the response.
    json::Serialized method_records;
    json::Writer writer(method_records.text);
    writer.begin_array();
    for (const auto& record : methods) write_json(writer, record);
    writer.end_array();
    json::Array collision_records, rule_violations;
    for (const auto& record : collisions) collision_records.push_back(to_json(record));
    for (const auto& record : diagnostics) rule_violations.push_back(to_json(record));

    // Added member by member: the members of an initializer list are copied,
    // and the lists here grow with the class.
    json::Value response(json::Object{});
    // Matches the thirteen members added below, which spares regrowing the list; a new member
    // should raise the number.
    response.as_object().reserve(13);
    response.add("cursor_class", class_name);
    response.add("cursor_method", string_or_null(cursor_method));
    response.add("cursor_status", string_or_null(cursor_status));
    response.add("effective_class", string_or_null(effective_class));
    response.add("mro_chain", std::move(mro_chain));
    response.add("methods", std::move(method_records));
    response.add("child_override", std::move(child_override));
    response.add("name_collisions", std::move(collision_records));
    response.add("test_descendants", std::move(test_descendants));
    response.add("rule_violations", std::move(rule_violations));
    response.add("file_path", file_path);
    response.add("timings", std::move(timings));
    response.add("error", nullptr);
    return response;
}

// The outer guard of the cursor request: a standard exception from any stage, from a missing
// member to a failed analysis, becomes an error response, and no partial result is returned.
json::Value process_request(workspace::WorkspaceSessions& sessions, const json::Value& request) {
    try {
        return process_request_unguarded(sessions, request);
    } catch (const std::exception& failure) {
        return build_error_response(failure);
    }
}

}  // namespace vantel::request_service
