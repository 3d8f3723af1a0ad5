#pragma once
#include <string>
#include "python_frontend/syntax_tree.h"
namespace vantel::python {
std::string unparse(const Tree& tree, const Node* expr);
}
