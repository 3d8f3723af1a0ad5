#include "rules/inheritance_rules.h"

#include <algorithm>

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

bool implemented_before_protocol(const std::string& member, const std::string& protocol, const RuleInputs& in) {
    for (const auto& name : in.mro_chain) {
        if (name == protocol) return false;
        if (class_declares_protocol(name, in)) continue;
        const ClassInfo& info = record_of(in, name);
        if (info.defines(member) && is_implementation(shape_of(info, member))) return true;
    }
    return false;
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
    for (std::size_t i = 1; i < in.mro_chain.size(); ++i) {
        const std::string& ancestor = in.mro_chain[i];
        for (const auto& [member, shape] : record_of(in, ancestor).method_body_shapes) {
            if (!is_hard_abstract(shape) && !is_soft_abstract(shape)) continue;
            bool implemented = false;
            for (std::size_t k = 0; k < i && !implemented; ++k) {
                const ClassInfo& candidate = record_of(in, in.mro_chain[k]);
                implemented = candidate.defines(member) && is_implementation(shape_of(candidate, member));
            }
            if (implemented || own.defines(member)) continue;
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
    for (const auto& r : in.methods) {
        if (r.defined_in != in.class_name) continue;
        if (r.status != MethodStatusWord::Overridden && r.status != MethodStatusWord::Cooperative &&
            r.status != MethodStatusWord::Overrides)
            continue;
        if (own.calls_super_same_name(r.name)) continue;
        const ClassInfo* next = nullptr;
        for (std::size_t i = 1; i < in.mro_chain.size() && !next; ++i) {
            const ClassInfo& candidate = record_of(in, in.mro_chain[i]);
            if (candidate.defines(r.name)) next = &candidate;
        }
        if (!next || is_hook_shape(shape_of(*next, r.name))) continue;
        found.push_back({"VTN005", r.name, r.line,
                         in.class_name + "." + r.name + "() does not call super()." + r.name +
                             "() but is not the last class in the MRO to define it",
                         nullptr});
    }
    return found;
}

namespace {

// The first class of that name, outer levels before nested ones.
// The class of that name defined at `line` when there is one (a file may
// define a name twice), else the first of that name breadth-first.
const python::Node* find_class_node(const hierarchy_resolution::FileClassDefinitions& file, std::string_view name,
                                    int line) {
    if (!file.tree) return nullptr;
    const python::Tree& tree = *file.tree;
    const python::Node* first = nullptr;
    for (const python::Node* cls : *file.classes) {
        if (python::ast::ClassDef(cls).name(tree) != name) continue;
        if (static_cast<int>(cls->lineno) == line) return cls;
        if (!first) first = cls;
    }
    return first;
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

    for (const auto& [method, mine] : own) {
        for (std::size_t i = 1; i < in.mro_chain.size(); ++i) {
            const std::string& ancestor = in.mro_chain[i];
            const ClassInfo& info = record_of(in, ancestor);
            if (!info.defines(method)) continue;
            // Judged against the nearest definer only.
            if (is_hook_shape(shape_of(info, method)) || info.file.empty()) break;
            const auto base_file = hierarchy_resolution::cached_class_definitions(info.file);
            const python::Tree* base_tree = base_file.tree.get();
            const python::Node* base_cls = find_class_node(base_file, ancestor, info.line);
            if (!base_cls) break;
            // The base's last definition of the name is the one that stands,
            // as on the analysed class's side (a property and its setter).
            const python::Node* theirs_node = nullptr;
            for (const python::Node* member : python::ast::ClassDef(base_cls).body())
                if (python::is_function_def(member) && python::ast::FunctionDef(member).name(*base_tree) == method)
                    theirs_node = member;
            if (!theirs_node) break;
            const auto theirs = parameter_list(*base_tree, theirs_node);
            if (theirs != mine.params)
                found.push_back({"VTN006", method, mine.line,
                                 in.class_name + "." + method + "(" + joined(mine.params) + ") differs from " + ancestor +
                                     "." + method + "(" + joined(theirs) + ")",
                                 nullptr});
            break;
        }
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
    for (std::size_t i = 1; i < in.mro_chain.size(); ++i) {
        const std::string& protocol = in.mro_chain[i];
        if (!class_declares_protocol(protocol, in)) continue;
        for (const auto& [member, shape] : record_of(in, protocol).method_body_shapes) {
            if (!is_hook_shape(shape) || implemented_before_protocol(member, protocol, in)) continue;
            found.push_back({"VTN010", member, own.line,
                             in.class_name + " does not implement protocol member '" + member + "' from " + protocol,
                             nullptr});
        }
    }
    return found;
}

}  // namespace vantel::rules
