// Docstrings as Python's ast.get_docstring and inspect.cleandoc give them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python_frontend/syntax_tree.h"

namespace vantel::python {

// The raw docstring of a module, class or function definition: its first
// statement when that is an expression statement holding a str constant.
std::optional<std::string_view> raw_docstring(const Tree& tree, const Node* node);

// ast.get_docstring(node, clean): absent when there is none.
std::optional<std::string> get_docstring(const Tree& tree, const Node* node, bool clean = true);

// inspect.cleandoc: tabs expanded, common indentation of the lines after the
// first removed, leading and trailing blank lines dropped.
std::string clean_docstring(std::string_view text);

// str.expandtabs(8) of UTF-8 text (columns count code points).
std::string expand_tabs(std::string_view text);

// Python's str.isspace for one code point.
bool is_python_space(char32_t cp);

// str.strip() of UTF-8 text.
std::string_view strip_python_space(std::string_view text);

// str.splitlines() of UTF-8 text: every line boundary Python knows ends a line.
std::vector<std::string_view> python_splitlines(std::string_view text);

}  // namespace vantel::python
