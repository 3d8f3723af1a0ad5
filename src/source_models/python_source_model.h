// What one Python file says at a cursor position and about its methods: the
// innermost class and method around the cursor, the module-level function
// under it, body shapes, decorator texts and docstring summaries. Files are
// read and parsed anew on every call; nothing is cached here.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "python_frontend/syntax_tree.h"
#include "source_models/body_shape.h"
#include "source_models/cursor_context.h"

namespace vantel::source_models {

struct ModuleFunction {
    std::string name;
    int line = 0;      // the def (or async) keyword
    int end_line = 0;  // last line of the last body statement
    std::optional<std::string> docstring;  // summary, at most three lines

    friend bool operator==(const ModuleFunction&, const ModuleFunction&) = default;
};

// Decorator texts that mark a method abstract, whatever its body.
inline constexpr std::array<std::string_view, 8> ABSTRACT_DECORATOR_NAMES = {
    "abc.abstractmethod", "abc.abstractproperty", "abc.abstractclassmethod", "abc.abstractstaticmethod",
    "abstractmethod",     "abstractproperty",     "abstractclassmethod",     "abstractstaticmethod",
};

// The innermost class whose span holds the cursor line, its positional base
// texts, its directly defined methods and the method under the cursor; absent
// outside every class. cursor_col is accepted and ignored. Fails with the
// read, decoding or syntax failure of the file.
std::optional<CursorContext> find_python_cursor_context(const std::string& file_path, int cursor_line, int cursor_col);

// The innermost function around the cursor line when it is not inside any
// class (a method, or a function nested in one, gives absent).
std::optional<ModuleFunction> find_cursor_module_function(const std::string& file_path, int cursor_line, int cursor_col);

// The same two answers from a tree already parsed.
std::optional<CursorContext> cursor_context_in(const python::Tree& tree, int cursor_line);
std::optional<ModuleFunction> module_function_in(const python::Tree& tree, int cursor_line);

BodyShape classify_body_shape(const python::Tree& tree, const python::Node* func, const std::vector<std::string>& decorator_names);

// The decorator's dotted name, arguments of a decorator call dropped.
std::string decorator_to_string(const python::Tree& tree, const python::Node* dec);

// Names and attribute chains as dotted text; any other expression as its
// structural dump.
std::string attribute_to_string(const python::Tree& tree, const python::Node* node);

// The docstring's first max_lines non-blank lines, each trimmed, joined with
// line feeds; absent when there is no docstring or it is blank.
std::optional<std::string> get_docstring_summary(const python::Tree& tree, const python::Node* def, int max_lines = 3);

// Building blocks, exposed for the file class catalogue and for tests.

// First and last line of a class or function definition (keyword line to the
// end of its last body statement), or of a block statement (to the end of its
// last sub-body).
struct LineSpan {
    int first = 0;
    int last = 0;
    bool contains(int line) const { return first <= line && line <= last; }
};
LineSpan definition_span(const python::Node* statement);

// The sub-bodies a class search looks through, in search order; empty for
// statements that are not if/try/with/for/while blocks.
std::vector<const python::NodeList*> iter_block_bodies(const python::Node* statement);

const python::Node* find_innermost_class(const python::NodeList* body, int cursor_line);
const python::Node* find_cursor_method(const python::Node* class_node, int cursor_line);

using ParentMap = std::unordered_map<const python::Node*, const python::Node*>;
ParentMap build_parent_map(const python::Tree& tree);
bool is_under_class(const python::Node* node, const ParentMap& parents);

bool is_docstring_node(const python::Node* statement);
bool is_ellipsis_node(const python::Node* statement);
bool is_notimplemented_raise(const python::Tree& tree, const python::Node* statement);

}  // namespace vantel::source_models
