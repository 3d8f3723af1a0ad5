// Prints an expression back as source text: ast.unparse of CPython 3.12.
#pragma once

#include <string>

#include "python_frontend/syntax_tree.h"

namespace vantel::python {

// ast.unparse(expr) for an expression node (and for arguments, keyword,
// comprehension, arg, Slice and pattern-free helper nodes reached from one).
std::string unparse_expression(const Tree& tree, const Node* expr);

}  // namespace vantel::python
