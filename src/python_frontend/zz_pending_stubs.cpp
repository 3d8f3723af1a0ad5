// TEMPORARY, never committed.
#include "python_frontend/unparse.h"
#include "python_frontend/docstring.h"
#include "source_models/python_source_model.h"
#include "platform/failure.h"
namespace vantel::python {
// Follows value and func links down to a name and builds the text on the way back, dropping call
// arguments: a.b(1).c gives a.b().c. Any other kind gives ?, even in the middle of a chain, so
// x[0].y gives ?.y.
std::string unparse(const Tree& tree, const Node* expr) {
    if (expr->kind == NodeKind::Name) return std::string(identifier(tree, expr, "id"));
    if (expr->kind == NodeKind::Attribute) return unparse(tree, child(expr, "value")) + "." + std::string(identifier(tree, expr, "attr"));
    if (expr->kind == NodeKind::Call) return unparse(tree, child(expr, "func")) + "()";
    return "?";
}
std::optional<std::string> get_docstring(const Tree&, const Node*, bool) { return std::nullopt; }
}
namespace vantel::source_models {
// Throws for any input, unlike the lookup below it, which reports an empty result.
std::optional<CursorContext> find_python_cursor_context(const std::string&, int, int) { throw Failure(FailureKind::NotImplemented, "stub"); }
std::optional<ModuleFunction> find_cursor_module_function(const std::string&, int, int) { return std::nullopt; }
BodyShape classify_body_shape(const python::Tree&, const python::Node*, const std::vector<std::string>&) { return BodyShape::Concrete; }
std::string decorator_to_string(const python::Tree&, const python::Node*) { return ""; }
std::string attribute_to_string(const python::Tree&, const python::Node*) { return ""; }
json::Value to_json(const ModuleFunction&) { return nullptr; }
}
