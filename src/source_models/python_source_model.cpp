/*
 * Answers questions about Python source from its syntax tree: which class, method or free function
 * surrounds a line, and what a function's body, decorators and docstring look like. The two entry
 * points that take a path parse the file and pass the tree on to cursor_context_in or
 * module_function_in, which callers holding a tree can use directly. Both decide whether a line is
 * inside a statement through definition_span, so that function sets the limits for every cursor
 * answer. Nodes belong to their Tree, and names are copied into strings before a tree read here is
 * released.
 */
#include "source_models/python_source_model.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "platform/file_reading.h"
#include "python_frontend/docstring.h"
#include "python_frontend/dump.h"
#include "python_frontend/generated/syntax_nodes.h"
#include "python_frontend/parser.h"
#include "python_frontend/tree_walk.h"

namespace vantel::source_models {

namespace ast = python::ast;
using python::ConstTag;
using python::Node;
using python::NodeKind;
using python::NodeList;
using python::Tree;

namespace {

std::unique_ptr<Tree> read_and_parse(const std::string& file_path) {
    std::string bytes = read_file_bytes(file_path);
    return python::parse_module_or_throw(bytes, file_path);
}

bool is_function(const Node* node) {
    return node->kind == NodeKind::FunctionDef || node->kind == NodeKind::AsyncFunctionDef;
}

// The fallback covers an empty list, such as the else part of an if that has none.
int last_line_of(const NodeList* body, int fallback) {
    std::size_t n = python::list_size(body);
    return n ? static_cast<int>(python::list_node(body, n - 1)->end_lineno) : fallback;
}

}  // namespace

LineSpan definition_span(const Node* statement) {
    LineSpan span{static_cast<int>(statement->lineno), static_cast<int>(statement->end_lineno)};
    std::vector<const NodeList*> bodies;
    if (statement->kind == NodeKind::ClassDef) bodies.push_back(ast::ClassDef(statement).body_list());
    else if (is_function(statement)) bodies.push_back(ast::FunctionDef(statement).body_list());
    else bodies = iter_block_bodies(statement);
    if (bodies.empty()) return span;
    span.last = span.first;
    for (const NodeList* body : bodies) span.last = std::max(span.last, last_line_of(body, span.first));
    return span;
}

std::vector<const NodeList*> iter_block_bodies(const Node* statement) {
    switch (statement->kind) {
        case NodeKind::If: {
            const ast::If block(statement);
            return {block.body_list(), block.orelse_list()};
        }
        case NodeKind::For:
        case NodeKind::AsyncFor: {
            const ast::For block(statement);
            return {block.body_list(), block.orelse_list()};
        }
        case NodeKind::While: {
            const ast::While block(statement);
            return {block.body_list(), block.orelse_list()};
        }
        case NodeKind::With:
        case NodeKind::AsyncWith:
            return {ast::With(statement).body_list()};
        case NodeKind::Try: {
            const ast::Try block(statement);
            std::vector<const NodeList*> bodies{block.body_list()};
            // Handlers go between the body and the else part, which keeps the list in source order
            // for a try with several except clauses.
            for (const Node* handler : block.handlers()) bodies.push_back(ast::ExceptHandler(handler).body_list());
            bodies.push_back(block.orelse_list());
            bodies.push_back(block.finalbody_list());
            return bodies;
        }
        default:
            // match and try/except* are deliberately not looked into.
            return {};
    }
}

const Node* find_innermost_class(const NodeList* body, int cursor_line) {
    for (std::size_t i = 0; i < python::list_size(body); ++i) {
        const Node* statement = python::list_node(body, i);
        if (is_function(statement)) {
            if (!definition_span(statement).contains(cursor_line)) continue;
            if (const Node* found = find_innermost_class(ast::FunctionDef(statement).body_list(), cursor_line)) return found;
            continue;
        }
        std::vector<const NodeList*> bodies = iter_block_bodies(statement);
        if (!bodies.empty()) {
            if (!definition_span(statement).contains(cursor_line)) continue;
            for (const NodeList* sub : bodies)
                if (const Node* found = find_innermost_class(sub, cursor_line)) return found;
            continue;
        }
        // Classes arrive here because iter_block_bodies returns nothing for them. The nested
        // search goes first, and the class itself is the answer only when that finds nothing.
        if (statement->kind == NodeKind::ClassDef && definition_span(statement).contains(cursor_line)) {
            const Node* nested = find_innermost_class(ast::ClassDef(statement).body_list(), cursor_line);
            return nested ? nested : statement;
        }
    }
    return nullptr;
}

// Looks only at the direct statements of the class. A cursor in a function nested in a method
// therefore gives the method, and a def placed under an if in the class body is not found.
const Node* find_cursor_method(const Node* class_node, int cursor_line) {
    for (const Node* statement : ast::ClassDef(class_node).body())
        if (is_function(statement) && definition_span(statement).contains(cursor_line)) return statement;
    return nullptr;
}

// The root gets no entry, and that absence is what ends the climb in is_under_class.
ParentMap build_parent_map(const Tree& tree) {
    ParentMap parents;
    for (const Node* node : python::walk(tree.root))
        python::for_each_child(node, [&](const Node* c) { parents.emplace(c, node); });
    return parents;
}

// The climb starts at the parent, so a class does not count as being under itself. A class at any
// height is enough, even with functions in between.
bool is_under_class(const Node* node, const ParentMap& parents) {
    for (auto it = parents.find(node); it != parents.end(); it = parents.find(it->second))
        if (it->second->kind == NodeKind::ClassDef) return true;
    return false;
}

// Tests the form and not the position: a bare string expression passes wherever it stands in a
// body.
bool is_docstring_node(const Node* statement) {
    if (statement->kind != NodeKind::Expr) return false;
    const Node* value = ast::Expr(statement).value();
    return value->kind == NodeKind::Constant && value->const_tag == ConstTag::Str;
}

bool is_ellipsis_node(const Node* statement) {
    if (statement->kind != NodeKind::Expr) return false;
    const Node* value = ast::Expr(statement).value();
    return value->kind == NodeKind::Constant && value->const_tag == ConstTag::Ellipsis;
}

bool is_notimplemented_raise(const Tree& tree, const Node* statement) {
    if (statement->kind != NodeKind::Raise) return false;
    const Node* exc = ast::Raise(statement).exc();
    if (!exc) return false;
    // Accepts both "raise NotImplementedError" and "raise NotImplementedError(text)" by reducing
    // the call to the thing called. A bare raise has no expression and was turned away above.
    if (exc->kind == NodeKind::Call) exc = ast::Call(exc).func();
    return exc->kind == NodeKind::Name && ast::Name(exc).id(tree) == "NotImplementedError";
}

// An abstract decorator decides before the body is read. Otherwise bare strings are dropped and
// the rest is judged: a docstring followed by pass gives Pass, a docstring alone gives
// DocstringOnly, and two remaining statements give Concrete, even when both are pass.
BodyShape classify_body_shape(const Tree& tree, const Node* func, const std::vector<std::string>& decorator_names) {
    for (const std::string& name : decorator_names)
        if (std::find(ABSTRACT_DECORATOR_NAMES.begin(), ABSTRACT_DECORATOR_NAMES.end(), name) != ABSTRACT_DECORATOR_NAMES.end())
            return BodyShape::AbstractDecorated;
    std::vector<const Node*> remaining;
    bool removed = false;
    for (const Node* statement : ast::FunctionDef(func).body()) {
        if (is_docstring_node(statement)) removed = true;
        else remaining.push_back(statement);
    }
    if (remaining.empty()) return removed ? BodyShape::DocstringOnly : BodyShape::Pass;
    if (remaining.size() == 1) {
        const Node* only = remaining.front();
        if (is_notimplemented_raise(tree, only)) return BodyShape::RaisesNotImplemented;
        if (is_ellipsis_node(only)) return BodyShape::Ellipsis;
        if (only->kind == NodeKind::Pass) return BodyShape::Pass;
    }
    return BodyShape::Concrete;
}

// Recurses to the left end of the chain and appends on the way back, so a.b.c is built as "a",
// "a.b", "a.b.c". When the left end is another expression, as in f().x, its dump is followed by
// ".x".
std::string attribute_to_string(const Tree& tree, const Node* node) {
    if (node->kind == NodeKind::Name) return std::string(ast::Name(node).id(tree));
    if (node->kind == NodeKind::Attribute) {
        const ast::Attribute attribute(node);
        std::string text = attribute_to_string(tree, attribute.value());
        text += '.';
        text += attribute.attr(tree);
        return text;
    }
    return python::dump(tree, node);
}

std::string decorator_to_string(const Tree& tree, const Node* dec) {
    // Removes one call only: @app.route("/") gives "app.route", but in @f(1)(2) the part called is
    // itself a call and comes out as a dump.
    if (dec->kind == NodeKind::Call) dec = ast::Call(dec).func();
    return attribute_to_string(tree, dec);
}

std::optional<std::string> get_docstring_summary(const Tree& tree, const Node* def, int max_lines) {
    std::optional<std::string> raw = python::get_docstring(tree, def, false);
    if (!raw) return std::nullopt;
    std::string expanded = python::expand_tabs(*raw);
    std::string summary;
    int taken = 0;
    bool any = false;
    for (std::string_view line : python::python_splitlines(expanded)) {
        std::string_view trimmed = python::strip_python_space(line);
        if (trimmed.empty()) continue;
        // Set before the limit is tested, so a max_lines of 0 on a docstring with text gives an
        // empty summary, not an absent one.
        any = true;
        if (taken >= max_lines) break;
        if (taken++) summary += '\n';
        summary += trimmed;
    }
    if (!any) return std::nullopt;
    return summary;
}

std::optional<CursorContext> find_python_cursor_context(const std::string& file_path, int cursor_line, int /*cursor_col*/) {
    std::unique_ptr<Tree> tree = read_and_parse(file_path);
    return cursor_context_in(*tree, cursor_line);
}

std::optional<CursorContext> cursor_context_in(const Tree& parsed, int cursor_line) {
    const Tree* tree = &parsed;
    const Node* cls = find_innermost_class(ast::Module(tree->root).body_list(), cursor_line);
    if (!cls) return std::nullopt;
    const ast::ClassDef definition(cls);
    CursorContext context;
    context.class_name = std::string(definition.name(*tree));
    context.class_line = static_cast<int>(cls->lineno);
    for (const Node* base : definition.bases()) context.base_names.push_back(attribute_to_string(*tree, base));
    std::unordered_set<std::string_view> listed;  // a class may have a great many methods
    for (const Node* statement : definition.body()) {
        if (!is_function(statement)) continue;
        const std::string_view name = ast::FunctionDef(statement).name(*tree);
        // A property and its setter share a name, which is listed once, at the place of its first
        // definition.
        if (listed.insert(name).second) context.methods.emplace_back(name);
    }
    if (const Node* method = find_cursor_method(cls, cursor_line))
        context.cursor_method = std::string(ast::FunctionDef(method).name(*tree));
    return context;
}

std::optional<ModuleFunction> find_cursor_module_function(const std::string& file_path, int cursor_line, int /*cursor_col*/) {
    std::unique_ptr<Tree> tree = read_and_parse(file_path);
    return module_function_in(*tree, cursor_line);
}

std::optional<ModuleFunction> module_function_in(const Tree& parsed, int cursor_line) {
    const Tree* tree = &parsed;
    ParentMap parents = build_parent_map(*tree);
    const Node* innermost = nullptr;
    for (const Node* node : python::walk(tree->root)) {
        if (!is_function(node) || !definition_span(node).contains(cursor_line)) continue;
        if (!innermost || node->lineno > innermost->lineno) innermost = node;
    }
    if (!innermost || is_under_class(innermost, parents)) return std::nullopt;
    LineSpan span = definition_span(innermost);
    return ModuleFunction{std::string(ast::FunctionDef(innermost).name(*tree)), span.first, span.last,
                          get_docstring_summary(*tree, innermost)};
}

}  // namespace vantel::source_models
