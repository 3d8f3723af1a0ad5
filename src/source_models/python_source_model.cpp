#include "source_models/python_source_model.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "platform/failure.h"
#include "python_frontend/docstring.h"
#include "python_frontend/dump.h"
#include "python_frontend/parser.h"
#include "python_frontend/tree_walk.h"

namespace vantel::source_models {

using python::Node;
using python::NodeKind;
using python::Tree;

namespace {

std::unique_ptr<Tree> read_and_parse(const std::string& path) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw os_failure(errno ? errno : ENOENT, path);
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw os_failure(errno ? errno : EIO, path);
    return python::parse_module_or_throw(ss.str(), path);
}

bool is_function(const Node* n) { return n->kind == NodeKind::FunctionDef || n->kind == NodeKind::AsyncFunctionDef; }

const python::NodeList* body_of(const Node* n) {
    switch (n->kind) {
        case NodeKind::Module: return n->slot(0).list;
        case NodeKind::FunctionDef: case NodeKind::AsyncFunctionDef: return n->slot(2).list;
        case NodeKind::ClassDef: return n->slot(3).list;
        default: return nullptr;
    }
}

// Last line of a definition's span: the end of its body's last statement.
int span_end(const Node* def) {
    const python::NodeList* body = body_of(def);
    const Node* last = python::list_node(body, python::list_size(body) - 1);
    return static_cast<int>(last->end_lineno);
}

bool span_contains(const Node* def, int line) {
    return static_cast<int>(def->lineno) <= line && line <= span_end(def);
}

// Sub-bodies of the statements the class search looks through.
std::vector<const python::NodeList*> iter_block_bodies(const Node* n) {
    switch (n->kind) {
        case NodeKind::If:
        case NodeKind::While:
            return {n->slot(1).list, n->slot(2).list};
        case NodeKind::For:
        case NodeKind::AsyncFor:
            return {n->slot(2).list, n->slot(3).list};
        case NodeKind::With:
        case NodeKind::AsyncWith:
            return {n->slot(1).list};
        case NodeKind::Try: {
            std::vector<const python::NodeList*> out{n->slot(0).list};
            const python::NodeList* handlers = n->slot(1).list;
            for (std::size_t i = 0; i < python::list_size(handlers); ++i) out.push_back(python::list_node(handlers, i)->slot(2).list);
            out.push_back(n->slot(2).list);
            out.push_back(n->slot(3).list);
            return out;
        }
        default:
            return {};
    }
}

const Node* find_innermost_class(const python::NodeList* body, int line) {
    for (std::size_t i = 0; i < python::list_size(body); ++i) {
        const Node* stmt = python::list_node(body, i);
        if (is_function(stmt)) {
            if (span_contains(stmt, line))
                if (const Node* found = find_innermost_class(body_of(stmt), line)) return found;
            continue;
        }
        auto sub_bodies = iter_block_bodies(stmt);
        if (!sub_bodies.empty()) {
            if (static_cast<int>(stmt->lineno) <= line && line <= static_cast<int>(stmt->end_lineno))
                for (const auto* sub : sub_bodies)
                    if (const Node* found = find_innermost_class(sub, line)) return found;
            continue;
        }
        if (stmt->kind == NodeKind::ClassDef && span_contains(stmt, line)) {
            const Node* nested = find_innermost_class(body_of(stmt), line);
            return nested ? nested : stmt;
        }
    }
    return nullptr;
}

const Node* find_cursor_method(const Node* cls, int line) {
    const python::NodeList* body = body_of(cls);
    for (std::size_t i = 0; i < python::list_size(body); ++i) {
        const Node* stmt = python::list_node(body, i);
        if (is_function(stmt) && span_contains(stmt, line)) return stmt;
    }
    return nullptr;
}

bool is_docstring_node(const Node* stmt) {
    if (stmt->kind != NodeKind::Expr) return false;
    const Node* v = stmt->slot(0).node;
    return v->kind == NodeKind::Constant && v->const_tag == python::ConstTag::Str;
}

bool is_ellipsis_node(const Node* stmt) {
    if (stmt->kind != NodeKind::Expr) return false;
    const Node* v = stmt->slot(0).node;
    return v->kind == NodeKind::Constant && v->const_tag == python::ConstTag::Ellipsis;
}

bool is_notimplemented_raise(const Tree& tree, const Node* stmt) {
    if (stmt->kind != NodeKind::Raise) return false;
    const Node* exc = stmt->slot(0).node;
    if (!exc) return false;
    if (exc->kind == NodeKind::Call) exc = exc->slot(0).node;
    return exc->kind == NodeKind::Name && tree.text(exc->slot(0).text) == "NotImplementedError";
}

}  // namespace

std::string attribute_to_string(const Tree& tree, const Node* node) {
    if (node->kind == NodeKind::Name) return std::string(tree.text(node->slot(0).text));
    if (node->kind == NodeKind::Attribute)
        return attribute_to_string(tree, node->slot(0).node) + "." + std::string(tree.text(node->slot(1).text));
    return python::dump(tree, node);
}

std::string decorator_to_string(const Tree& tree, const Node* dec) {
    if (dec->kind == NodeKind::Call) dec = dec->slot(0).node;
    return attribute_to_string(tree, dec);
}

std::optional<std::string> get_docstring(const Tree& tree, const Node* node, int max_lines) {
    auto raw = python::raw_docstring(tree, node);
    if (!raw) return std::nullopt;
    std::string expanded = python::expand_tabs(*raw);
    std::string out;
    int kept = 0;
    std::size_t begin = 0;
    while (begin <= expanded.size() && kept < max_lines) {
        std::size_t end = expanded.find_first_of("\n\r\v\f", begin);
        if (end == std::string::npos) end = expanded.size();
        std::string_view line = python::strip_python_space(std::string_view(expanded).substr(begin, end - begin));
        if (!line.empty()) {
            if (kept) out += '\n';
            out.append(line);
            ++kept;
        }
        begin = end + 1;
    }
    if (kept == 0) return std::nullopt;
    return out;
}

std::string classify_body_shape(const Tree& tree, const Node* func, const std::vector<std::string>& decorator_names) {
    for (const auto& name : decorator_names)
        for (auto abstract : ABSTRACT_DECORATOR_NAMES)
            if (name == abstract) return "abstract_decorated";
    std::vector<const Node*> rest;
    bool removed = false;
    const python::NodeList* body = body_of(func);
    for (std::size_t i = 0; i < python::list_size(body); ++i) {
        const Node* stmt = python::list_node(body, i);
        if (is_docstring_node(stmt)) removed = true;
        else rest.push_back(stmt);
    }
    if (rest.empty()) return removed ? "docstring_only" : "pass";
    if (rest.size() == 1) {
        if (is_notimplemented_raise(tree, rest[0])) return "raises_notimplemented";
        if (is_ellipsis_node(rest[0])) return "ellipsis";
        if (rest[0]->kind == NodeKind::Pass) return "pass";
    }
    return "concrete";
}

std::optional<PythonCursorContext> cursor_context_in(const Tree& tree, int cursor_line) {
    const Node* cls = find_innermost_class(body_of(tree.root), cursor_line);
    if (!cls) return std::nullopt;
    PythonCursorContext ctx;
    ctx.class_name = std::string(tree.text(cls->slot(0).text));
    ctx.class_line = static_cast<int>(cls->lineno);
    const python::NodeList* bases = cls->slot(1).list;
    for (std::size_t i = 0; i < python::list_size(bases); ++i)
        ctx.base_names.push_back(attribute_to_string(tree, python::list_node(bases, i)));
    const python::NodeList* body = body_of(cls);
    for (std::size_t i = 0; i < python::list_size(body); ++i) {
        const Node* stmt = python::list_node(body, i);
        if (!is_function(stmt)) continue;
        std::string name(tree.text(stmt->slot(0).text));
        bool seen = false;
        for (const auto& m : ctx.methods) seen = seen || m == name;
        if (!seen) ctx.methods.push_back(name);
    }
    if (const Node* method = find_cursor_method(cls, cursor_line))
        ctx.cursor_method = std::string(tree.text(method->slot(0).text));
    return ctx;
}

std::optional<ModuleFunction> module_function_in(const Tree& tree, int cursor_line) {
    // Parent map and breadth-first order in one pass.
    std::vector<Node*> order = python::walk(tree.root);
    std::unordered_map<const Node*, const Node*> parent;
    for (Node* n : order) python::for_each_child(n, [&](Node* c) { parent[c] = n; });
    const Node* innermost = nullptr;
    for (const Node* n : order)
        if (is_function(n) && span_contains(n, cursor_line))
            if (!innermost || n->lineno > innermost->lineno) innermost = n;
    if (!innermost) return std::nullopt;
    for (auto it = parent.find(innermost); it != parent.end(); it = parent.find(it->second))
        if (it->second->kind == NodeKind::ClassDef) return std::nullopt;
    ModuleFunction f;
    f.name = std::string(tree.text(innermost->slot(0).text));
    f.line = static_cast<int>(innermost->lineno);
    f.end_line = span_end(innermost);
    f.docstring = source_models::get_docstring(tree, innermost, 3);
    return f;
}

std::optional<PythonCursorContext> find_cursor_context(const std::string& file_path, int cursor_line, int) {
    auto tree = read_and_parse(file_path);
    return cursor_context_in(*tree, cursor_line);
}

std::optional<ModuleFunction> find_cursor_module_function(const std::string& file_path, int cursor_line, int) {
    auto tree = read_and_parse(file_path);
    return module_function_in(*tree, cursor_line);
}

}  // namespace vantel::source_models
