#pragma once
#include <optional>
#include <string>
#include "python_frontend/syntax_tree.h"
namespace vantel::python {
std::optional<std::string> get_docstring(const Tree& tree, const Node* node, bool clean = true);
}
