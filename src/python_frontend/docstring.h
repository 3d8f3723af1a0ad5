// Docstrings of modules, classes and functions, as ast.get_docstring reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python_frontend/syntax_tree.h"

namespace vantel::python {

// The docstring of a Module, ClassDef, FunctionDef or AsyncFunctionDef: the
// value of a first body statement that is an expression statement holding a
// str constant (not bytes, not an f-string). With `clean`, the text goes
// through clean_docstring. Absent for any other node or body.
std::optional<std::string> get_docstring(const Tree& tree, const Node* node, bool clean = true);

// inspect.cleandoc: tabs expanded to 8-column stops, the first line's leading
// whitespace removed, the common indentation of the other non-blank lines
// removed, empty lines dropped at both ends.
std::string clean_docstring(std::string_view text);

// str.expandtabs(8): columns restart after each "\n" and "\r".
std::string expand_tabs(std::string_view text);

// str.isspace for one code point.
bool is_python_space(char32_t cp);

// str.strip() with Python's notion of white space.
std::string_view strip_python_space(std::string_view text);

// str.splitlines(): every Python line boundary ends a line; a final boundary
// adds no empty line.
std::vector<std::string_view> python_splitlines(std::string_view text);

}  // namespace vantel::python
