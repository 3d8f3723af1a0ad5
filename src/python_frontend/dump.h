// The canonical structural dump of a tree: ast.dump() of CPython 3.12.
#pragma once

#include <cstdio>
#include <string>

#include "python_frontend/syntax_tree.h"

namespace vantel::python {

// ast.dump(node), or ast.dump(node, include_attributes=True).
std::string dump(const Tree& tree, const Node* node, bool include_attributes = false);
// The same written to a file as it is made, without holding all of it.
void dump_to(std::FILE* file, const Tree& tree, const Node* node, bool include_attributes = false);

// repr() of the value of a Constant or MatchSingleton.
std::string constant_repr(const Tree& tree, const Node* constant);

}  // namespace vantel::python
