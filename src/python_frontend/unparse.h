// Expressions printed back as canonical source text: the text CPython 3.12's
// ast.unparse gives for the same expression node.
#pragma once

#include <string>

#include "python_frontend/syntax_tree.h"

namespace vantel::python {

// The canonical text of an expression node, as ast.unparse(expr) writes it:
// written on its own, a tuple, named expression or yield comes out in
// parentheses where CPython puts them. The helper nodes keyword, arg,
// arguments, comprehension, alias and withitem print as ast.unparse prints
// them too; statements and patterns give their structural dump.
std::string unparse(const Tree& tree, const Node* expr);

}  // namespace vantel::python
