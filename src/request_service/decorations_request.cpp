// The decorations request: the cursor request's analysis run once per class
// of a file, with no cursor method, merged into one record per method.
#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "hierarchy_resolution/file_catalogue.h"
#include "hierarchy_resolution/workspace_index.h"
#include "platform/failure.h"
#include "platform/file_reading.h"
#include "python_frontend/parser.h"
#include "python_frontend/tree_access.h"
#include "request_service/decorations.h"
#include "request_service/envelope.h"
#include "request_service/handlers.h"
#include "request_service/record_serializers.h"
#include "request_service/request_members.h"
#include "rules/rule_evaluation.h"
#include "rules/suppression.h"
#include "source_models/language_registry.h"
#include "source_models/tree_sitter_frontend.h"
#include "workspace/class_analysis.h"

namespace vantel::request_service {

namespace hr = hierarchy_resolution;
namespace ma = method_analysis;

namespace {

// Which record wins when two analyses of the file speak of one method.
int status_rank(ma::MethodStatusWord status) {
    // Only the order of the numbers matters. A record found Shadowed (6) in a subclass's analysis
    // replaces the same method's Owns (1) from its own class. The switch has no default, so a
    // compiler can warn when a new status is not ranked.
    switch (status) {
    case ma::MethodStatusWord::Shadowed: return 6;
    case ma::MethodStatusWord::Overridden: return 5;
    case ma::MethodStatusWord::Overrides: return 4;
    case ma::MethodStatusWord::Cooperative: return 3;
    case ma::MethodStatusWord::Abstract: return 2;
    case ma::MethodStatusWord::Owns: return 1;
    }
    return 0;
}

// A rule result whose severity is null is sent as "info"; other values pass unchanged.
rules::SettingValue severity_or_info(const rules::SettingValue& severity) {
    return severity.kind() == rules::SettingValue::Kind::Null ? rules::SettingValue("info") : severity;
}

// The classes of the chain that have a file, in MRO order.
std::vector<NavigationTarget> mro_targets(const workspace::ClassAnalysis& analysis) {
    std::vector<NavigationTarget> targets;
    for (const auto& name : analysis.mro_chain) {
        const hr::ClassInfo* entry = analysis.hierarchy.classes.find(name);
        // A class without a known file gives nothing to open and is left out. A line of 0 is
        // replaced by 1, so the editor still gets a valid position at the top of the file.
        if (entry && !entry->file.empty()) targets.push_back({name, entry->file, entry->line ? entry->line : 1});
    }
    return targets;
}

// Names the index cannot find are dropped, so this list may be shorter than overridden_by. The two
// must not be paired by position; each target carries its own name.
std::vector<NavigationTarget> overrider_targets(const hr::WorkspaceIndex& index,
                                                const std::vector<std::string>& overridden_by) {
    std::vector<NavigationTarget> targets;
    for (const auto& name : overridden_by)
        if (const auto location = hr::search_workspace_for_class(index, name))
            targets.push_back({name, location->file, location->line});
    return targets;
}

// Copies the analysis record and adds the navigation targets. The MRO targets come from the
// analysed class, not from the method's definer, so a shadowed base method gets the chain of the
// subclass under analysis. Rule results stay empty here; the Python path fills them in afterwards.
DecorationRecord decoration_of(const ma::MethodStatus& record, int line, const workspace::ClassAnalysis& analysis,
                               const hr::WorkspaceIndex& index) {
    DecorationRecord out;
    out.line = line;
    out.name = record.name;
    out.status = record.status;
    out.class_name = record.defined_in;
    out.effective_class = record.effective_class;
    out.overridden_by = record.overridden_by;
    out.has_downstream_overrides = record.has_downstream_overrides;
    out.mro_targets = mro_targets(analysis);
    out.overrider_targets = overrider_targets(index, record.overridden_by);
    return out;
}

// The line of the first function of a name in a class's own body. Each
// body is listed once: searching it per method cost its length per method.
class MethodLines {
public:
    // Keeps a reference to the tree, which must outlive this object.
    explicit MethodLines(const python::Tree& tree) : tree_(tree) {}
    int line_of(const python::Node* cls, std::string_view method) {
        // The entry is created on the first question about a class, even if its body has no
        // functions, so later questions never walk the body again.
        auto [it, added] = by_class_.try_emplace(cls);
        if (added)
            for (const python::Node* member : python::ast::ClassDef(cls).body())
                if (python::is_function_def(member)) it->second.try_emplace(python::ast::FunctionDef(member).name(tree_), member);
        const auto found = it->second.find(method);
        // Returns 0 when the body lists no function of that name.
        return found == it->second.end() ? 0 : hr::def_line(found->second);
    }

private:
    const python::Tree& tree_;
    std::unordered_map<const python::Node*, std::unordered_map<std::string_view, const python::Node*>> by_class_;
};

// The same for a record read through tree-sitter, whose lines are listed once per name.
std::unordered_map<std::string_view, int> tree_sitter_method_lines(const source_models::TreeSitterClass& cls) {
    // The keys are views into the class record, so the map must not outlive it. As above, the
    // first line listed for a name is kept.
    std::unordered_map<std::string_view, int> lines;
    for (const auto& [name, line] : cls.method_lines) lines.try_emplace(name, line);
    return lines;
}

// Sets both rule lists together, so that code i always belongs to violation i. The codes are
// copied out before the violations are moved away.
void set_violations(DecorationRecord& record, std::vector<MethodViolation> violations) {
    record.rule_codes.clear();
    for (const auto& v : violations) record.rule_codes.push_back(v.rule);
    record.rule_violations = std::move(violations);
}

// The python flag is passed to each record's serializer, since only Python records carry rule
// results.
json::Value decorations_json(const FileDecorations& decorations) {
    json::Array methods;
    for (const auto& record : decorations.methods) methods.push_back(to_json(record, decorations.python));
    return methods;
}

}  // namespace

// Analyses the classes one after another and merges what they say about each method. A class's
// analysis can also mention methods of another class in the file, so one method may turn up
// several times; the highest ranked status is kept and rule results are joined. Records come out
// in the order their methods were first met.
FileDecorations decorations_python(workspace::WorkspaceSession& session, const std::string& file_path,
                                   const python::Tree& parsed) {
    const python::Tree* tree = &parsed;
    const auto classes = hr::class_definitions(*tree);
    std::map<std::string, const python::Node*, std::less<>> first_of_name;  // also the file's class names
    // emplace does not overwrite, so when the file defines a class name twice, the name leads to
    // the first definition.
    for (const python::Node* cls : classes) first_of_name.emplace(python::ast::ClassDef(cls).name(*tree), cls);

    FileDecorations out;
    out.python = true;
    // Lives outside the callback because a subclass's analysis may need the results already
    // gathered for a base class of the same file.
    std::map<std::pair<std::string, std::string>, std::vector<MethodViolation>> method_results;
    OrderedMap<DecorationRecord> merged;  // key: defining class "\0" method
    MethodLines method_lines(*tree);
    workspace::analyse_file_classes(session, file_path, *tree, {}, [&](workspace::FileClassResults& results) {
        const python::Node* cls = results.node;
        const std::string& name = results.name;
        const int class_line = results.line;
        const workspace::ClassAnalysis& analysis = results.analysis;
        // A result that names a method is filed under class and method; the others belong to the
        // class and use the class's line when they have none of their own.
        for (const auto& d : results.diagnostics) {
            if (!d.method.empty())
                method_results[{name, d.method}].push_back({d.rule, severity_or_info(d.severity), d.message});
            else
                out.class_violations.push_back(
                    {name, d.line ? d.line : class_line, d.rule, severity_or_info(d.severity), d.message});
        }

        const hr::WorkspaceIndex& index = session.index();
        for (const auto& record : analysis.methods) {
            const bool own = record.defined_in == name;
            // Kept are the class's own methods, and shadowed ones whose definer is in this file.
            // If B(A) redefines run, B's analysis can mark A.run as shadowed, and that must reach
            // A.run's decoration. Other inherited methods are dropped, as this class does not
            // define them.
            if (!own && !(record.status == ma::MethodStatusWord::Shadowed && first_of_name.count(record.defined_in)))
                continue;
            // For its own methods the node under analysis is used rather than a lookup by name,
            // which would lead to the first definition when two classes share a name.
            const python::Node* definer = own ? cls : first_of_name.at(record.defined_in);
            DecorationRecord decoration = decoration_of(record, method_lines.line_of(definer, record.name), analysis, index);
            auto results = method_results.find({record.defined_in, record.name});
            set_violations(decoration, results == method_results.end() ? std::vector<MethodViolation>{} : results->second);

            std::string key = record.defined_in;
            // The separator keeps different pairs apart: without it, class "AB" with method "c"
            // and class "A" with method "Bc" would both give "ABc".
            key.push_back('\0');
            key += record.name;
            DecorationRecord* held = merged.find(key);
            if (!held) {
                merged.set(std::move(key), std::move(decoration));
                continue;
            }
            // On equal rank the earlier record stays, so a record is replaced only by a strictly
            // higher status.
            if (status_rank(record.status) <= status_rank(held->status)) continue;
            // Copied before the held record is overwritten, so its violations survive the change
            // of status. They come first, followed by the new record's violations whose rule the
            // held record did not have.
            std::vector<MethodViolation> violations = held->rule_violations;
            for (auto& v : decoration.rule_violations)
                if (std::find(held->rule_codes.begin(), held->rule_codes.end(), v.rule) == held->rule_codes.end())
                    violations.push_back(std::move(v));
            // Must run before the assignment, so that the replacement brings the joined violations
            // and matching codes with it. Assigning through the pointer leaves the method at its
            // place in the map.
            set_violations(decoration, std::move(violations));
            *held = std::move(decoration);
        }
    });
    for (auto& [key, record] : merged) out.methods.push_back(std::move(record));

    std::vector<ClassViolation> unique;
    std::set<std::pair<std::string, std::string>> seen;  // (class, rule)
    // Keeps the first result per class name and rule. Two results of one rule on the same class
    // become one, and the later line and message are dropped.
    for (auto& v : out.class_violations)
        if (seen.emplace(v.class_name, v.rule).second) unique.push_back(std::move(v));
    out.class_violations = std::move(unique);
    return out;
}

// Needs no merging, because each class contributes only methods it defines itself. Records follow
// the order of the classes and, within a class, that of its analysis.
FileDecorations decorations_treesitter(workspace::WorkspaceSession& session, const std::string& file_path,
                                       const std::vector<source_models::TreeSitterClass>& records) {
    FileDecorations out;
    // One memo is handed to the analysis of each class, so it is shared for this file and dropped
    // at the end of the call.
    hr::LookupMemo memo;
    for (const auto& cls : records) {
        const auto analysis = workspace::analyse_class(session, cls.class_name, cls.base_names, file_path,
                                                       cls.class_line, std::nullopt, nullptr, &memo);
        // One class with a failed MRO ends the whole call, and records already gathered for
        // earlier classes are lost.
        if (analysis.mro_failure) std::rethrow_exception(analysis.mro_failure);
        const hr::WorkspaceIndex& index = session.index();
        const auto lines = tree_sitter_method_lines(cls);
        for (const auto& record : analysis.methods) {
            if (record.defined_in != cls.class_name) continue;
            const auto line = lines.find(record.name);
            out.methods.push_back(decoration_of(record, line == lines.end() ? 0 : line->second, analysis, index));
        }
    }
    return out;
}

// Only reading the file is guarded here. A missing member, or a failure in the analysis that
// follows, throws out of this function instead of becoming an error member.
json::Value process_decorations_request(workspace::WorkspaceSessions& sessions, const json::Value& request) {
    const std::string file_path = require_path(request, "file_path");
    const std::string workspace_root = require_path(request, "workspace_root");
    json::Value response(json::Object{{"type", "decorations"}, {"file", file_path}});

    if (source_models::is_python(file_path)) {
        std::shared_ptr<const python::Tree> tree;
        try {
            // The shared pointer keeps the tree alive through the analysis below, which works on
            // references into it. A file that cannot be parsed is answered with no methods and the
            // error's message, type and category, before a session is requested.
            tree = hr::cached_parse_or_throw(file_path);
        } catch (const std::exception& failure) {
            response.add("methods", json::Array{});
            response.add("error", failure.what());
            response.add("error_type", std::string(error_type_name(failure)));
            response.add("error_category", std::string(classify_error(failure)));
            return response;
        }
        const FileDecorations decorations = decorations_python(sessions.session(workspace_root), file_path, *tree);
        response.add("methods", decorations_json(decorations));
        json::Array violations;
        for (const auto& v : decorations.class_violations) violations.push_back(to_json(v));
        // Only a Python file that was parsed gets this member; clients must expect it to be absent
        // otherwise.
        response.add("class_violations", std::move(violations));
        response.add("error", nullptr);
        return response;
    }

    if (source_models::is_supported(file_path) && source_models::tree_sitter_available()) {
        std::vector<source_models::TreeSitterClass> classes;
        try {
            classes = source_models::extract_classes_from_file(file_path);
        } catch (const std::exception& failure) {
            // Unlike the Python branch, this one reports the message alone, without error type or
            // category.
            response.add("methods", json::Array{});
            response.add("error", failure.what());
            return response;
        }
        const FileDecorations decorations = decorations_treesitter(sessions.session(workspace_root), file_path, classes);
        response.add("methods", decorations_json(decorations));
        response.add("error", nullptr);
        return response;
    }

    // A file in an unsupported language, or one needing tree-sitter when it is not available, is
    // answered with no methods and a null error, so the client sees no failure.
    response.add("methods", json::Array{});
    response.add("error", nullptr);
    return response;
}

}  // namespace vantel::request_service
