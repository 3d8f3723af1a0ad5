#include "rules/inheritance_rules.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "hierarchy_resolution/file_catalogue.h"
#include "python_frontend/tree_access.h"

namespace vantel::rules {

using hierarchy_resolution::BodyShape;
using hierarchy_resolution::ClassInfo;
using method_analysis::MethodStatusWord;

namespace {

bool is_hard_abstract(BodyShape s) { return s == BodyShape::AbstractDecorated; }
bool is_soft_abstract(BodyShape s) { return s == BodyShape::RaisesNotImplemented; }
// An optional hook in a plain base; a required member in a protocol.
bool is_hook_shape(BodyShape s) { return s == BodyShape::Pass || s == BodyShape::DocstringOnly || s == BodyShape::Ellipsis; }
bool is_implementation(BodyShape s) { return !is_hard_abstract(s) && !is_soft_abstract(s); }

const ClassInfo& record_of(const RuleInputs& in, const std::string& name) {
    static const ClassInfo kNoFields;
    const ClassInfo* info = in.hierarchy.find(name);
    return info ? *info : kNoFields;
}

BodyShape shape_of(const ClassInfo& info, const std::string& member) {
    const BodyShape* shape = info.method_body_shapes.find(member);
    return shape ? *shape : BodyShape::Concrete;
}

bool has_hard_abstract_member(const ClassInfo& info) {
    return std::any_of(info.method_body_shapes.begin(), info.method_body_shapes.end(),
                       [](const auto& entry) { return is_hard_abstract(entry.second); });
}

bool class_declares_protocol(const std::string& name, const RuleInputs& in) {
    const ClassInfo& info = record_of(in, name);
    const ClassInfo* protocol_entry = in.hierarchy.find("Protocol");
    const bool bare_name_counts = !protocol_entry || protocol_entry->source != hierarchy_resolution::source_word::kWorkspace;
    for (const auto& base : info.bases) {
        if (base == "typing.Protocol" || base == "typing_extensions.Protocol") return true;
        if (base == "Protocol" && bare_name_counts) return true;
    }
    return false;
}

// The members implemented by the classes of the chain before a position,
// gathered as the position moves on: asking every earlier class about every
// member cost the chain's length per member. Protocol classes are left out
// when asked: they declare members, they do not implement them.
class ImplementedBefore {
public:
    ImplementedBefore(const RuleInputs& in, bool skip_protocols) : in_(in), skip_protocols_(skip_protocols) {}

    bool contains(std::size_t end, std::string_view member) {
        for (; added_ < end && added_ < in_.mro_chain.size(); ++added_) add(in_.mro_chain[added_]);
        return members_.count(member) > 0;
    }

private:
    void add(const std::string& name) {
        if (skip_protocols_ && class_declares_protocol(name, in_)) return;
        const ClassInfo& info = record_of(in_, name);
        for (const auto& method : info.methods)
            if (is_implementation(shape_of(info, method))) members_.insert(method);
    }

    const RuleInputs& in_;
    bool skip_protocols_;
    std::size_t added_ = 0;
    std::unordered_set<std::string_view> members_;
};

// For each method name, the position of the nearest class after the
// analysed one in the chain that defines it; built in one pass, since the
// checks ask this for every method of the class.
std::unordered_map<std::string_view, std::size_t> nearest_definers(const RuleInputs& in) {
    std::unordered_map<std::string_view, std::size_t> nearest;
    for (std::size_t i = 1; i < in.mro_chain.size(); ++i)
        for (const auto& method : record_of(in, in.mro_chain[i]).methods) nearest.try_emplace(method, i);
    return nearest;
}

}  // namespace

std::vector<Diagnostic> check_vtn001_shadow(const RuleInputs& in) {
    std::vector<Diagnostic> found;
    for (const auto& r : in.methods) {
        if (r.status != MethodStatusWord::Shadowed || r.defined_in != in.class_name) continue;
        const std::string& effective = r.effective_class.empty() ? std::string("base") : r.effective_class;
        found.push_back({"VTN001", r.name, r.line,
                         in.class_name + "." + r.name + "() is shadowed \xE2\x80\x94 " + effective + "." + r.name +
                             "() runs instead",
                         nullptr});
    }
    return found;
}

std::vector<Diagnostic> check_vtn004_missing_abstract(const RuleInputs& in) {
    std::vector<Diagnostic> found;
    const ClassInfo& own = record_of(in, in.class_name);
    if (has_hard_abstract_member(own)) return found;
    ImplementedBefore implemented(in, false);
    for (std::size_t i = 1; i < in.mro_chain.size(); ++i) {
        const std::string& ancestor = in.mro_chain[i];
        for (const auto& [member, shape] : record_of(in, ancestor).method_body_shapes) {
            if (!is_hard_abstract(shape) && !is_soft_abstract(shape)) continue;
            if (implemented.contains(i, member) || own.defines(member)) continue;
            const char* kind = is_hard_abstract(shape) ? "abstract" : "required";
            found.push_back({"VTN004", member, own.line,
                             in.class_name + " does not implement " + kind + " method '" + member + "' from " + ancestor,
                             nullptr});
        }
    }
    return found;
}

std::vector<Diagnostic> check_vtn005_super_chain(const RuleInputs& in) {
    std::vector<Diagnostic> found;
    const ClassInfo& own = record_of(in, in.class_name);
    std::optional<std::unordered_map<std::string_view, std::size_t>> nearest;
    for (const auto& r : in.methods) {
        if (r.defined_in != in.class_name) continue;
        if (r.status != MethodStatusWord::Overridden && r.status != MethodStatusWord::Cooperative &&
            r.status != MethodStatusWord::Overrides)
            continue;
        if (own.calls_super_same_name(r.name)) continue;
        if (!nearest) nearest = nearest_definers(in);
        const auto next = nearest->find(r.name);
        if (next == nearest->end() || is_hook_shape(shape_of(record_of(in, in.mro_chain[next->second]), r.name))) continue;
        found.push_back({"VTN005", r.name, r.line,
                         in.class_name + "." + r.name + "() does not call super()." + r.name +
                             "() but is not the last class in the MRO to define it",
                         nullptr});
    }
    return found;
}

namespace {

// The class of that name defined at `line` when there is one (a file may
// define a name twice), else the first of that name breadth-first.
const python::Node* find_class_node(const hierarchy_resolution::FileClassDefinitions& file, std::string_view name,
                                    int line) {
    return hierarchy_resolution::find_class_definition(file, name, line);
}

// The ordinary parameters (passable by position or keyword), `self` left out.
std::vector<std::string> parameter_list(const python::Tree& tree, const python::Node* function) {
    std::vector<std::string> names;
    for (const python::Node* arg : python::ast::Arguments(python::ast::FunctionDef(function).args()).args()) {
        const std::string_view name = python::ast::Arg(arg).arg(tree);
        if (name != "self") names.emplace_back(name);
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace

std::vector<Diagnostic> check_vtn006_signature_mismatch(const RuleInputs& in) {
    std::vector<Diagnostic> found;
    const auto own_file = hierarchy_resolution::cached_class_definitions(in.file_path);
    const python::Node* cls = find_class_node(own_file, in.class_name, record_of(in, in.class_name).line);
    const python::Tree* tree = own_file.tree.get();
    if (!cls) return found;

    struct Own {
        std::vector<std::string> params;
        int line = 0;
    };
    OrderedMap<Own> own;  // a later definition replaces an earlier one in its place
    for (const python::Node* member : python::ast::ClassDef(cls).body())
        if (python::is_function_def(member))
            own.set(std::string(python::ast::FunctionDef(member).name(*tree)),
                    Own{parameter_list(*tree, member), static_cast<int>(member->lineno)});

    // Each definer's class body is looked up once, with the last definition
    // of each of its names: looking for each method afresh cost the body's
    // length per method.
    struct Definer {
        hierarchy_resolution::FileClassDefinitions file;
        std::unordered_map<std::string_view, const python::Node*> last_definitions;
    };
    std::unordered_map<std::size_t, std::optional<Definer>> definers;  // by place in the chain
    const auto definer_at = [&](std::size_t i) -> const Definer* {
        auto [it, added] = definers.try_emplace(i);
        if (!added) return it->second ? &*it->second : nullptr;
        const std::string& ancestor = in.mro_chain[i];
        const ClassInfo& info = record_of(in, ancestor);
        auto file = hierarchy_resolution::cached_class_definitions(info.file);
        const python::Node* base_cls = find_class_node(file, ancestor, info.line);
        if (!base_cls) return nullptr;
        Definer& definer = it->second.emplace();
        definer.file = std::move(file);
        const python::Tree& base_tree = *definer.file.tree;
        for (const python::Node* member : python::ast::ClassDef(base_cls).body())
            if (python::is_function_def(member))
                definer.last_definitions.insert_or_assign(python::ast::FunctionDef(member).name(base_tree), member);
        return &*it->second;
    };

    const auto nearest = own.empty() ? std::unordered_map<std::string_view, std::size_t>() : nearest_definers(in);
    for (const auto& [method, mine] : own) {
        const auto place = nearest.find(method);
        if (place == nearest.end()) continue;
        const std::size_t i = place->second;
        const std::string& ancestor = in.mro_chain[i];
        const ClassInfo& info = record_of(in, ancestor);
        // Judged against the nearest definer only.
        if (is_hook_shape(shape_of(info, method)) || info.file.empty()) continue;
        const Definer* definer = definer_at(i);
        if (!definer) continue;
        // The base's last definition of the name is the one that stands,
        // as on the analysed class's side (a property and its setter).
        const auto theirs_node = definer->last_definitions.find(method);
        if (theirs_node == definer->last_definitions.end()) continue;
        const auto theirs = parameter_list(*definer->file.tree, theirs_node->second);
        if (theirs != mine.params)
            found.push_back({"VTN006", method, mine.line,
                             in.class_name + "." + method + "(" + joined(mine.params) + ") differs from " + ancestor +
                                 "." + method + "(" + joined(theirs) + ")",
                             nullptr});
    }
    return found;
}

std::vector<Diagnostic> check_vtn008_name_collision(const RuleInputs& in) {
    std::vector<Diagnostic> found;
    for (const auto& c : in.name_collisions) {
        // An external class known only by name has no file to point at.
        const std::string where = c.external_file.empty() ? std::string("another file") : c.external_file;
        found.push_back({"VTN008", "", c.workspace_line, "Class '" + c.workspace_class + "' also exists in " + where,
                         nullptr});
    }
    return found;
}

std::vector<Diagnostic> check_vtn010_protocol_compliance(const RuleInputs& in) {
    std::vector<Diagnostic> found;
    const ClassInfo& own = record_of(in, in.class_name);
    if (class_declares_protocol(in.class_name, in) || has_hard_abstract_member(own)) return found;
    ImplementedBefore implemented(in, true);
    for (std::size_t i = 1; i < in.mro_chain.size(); ++i) {
        const std::string& protocol = in.mro_chain[i];
        if (!class_declares_protocol(protocol, in)) continue;
        for (const auto& [member, shape] : record_of(in, protocol).method_body_shapes) {
            if (!is_hook_shape(shape) || implemented.contains(i, member)) continue;
            found.push_back({"VTN010", member, own.line,
                             in.class_name + " does not implement protocol member '" + member + "' from " + protocol,
                             nullptr});
        }
    }
    return found;
}

}  // namespace vantel::rules
