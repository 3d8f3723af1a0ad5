#pragma once
#include <optional>
#include <string>
#include <vector>
#include "python_frontend/syntax_tree.h"
#include "source_models/body_shape.h"
#include "source_models/cursor_context.h"
#include "platform/json/json_value.h"
namespace vantel::source_models {
std::optional<CursorContext> find_python_cursor_context(const std::string& file_path, int cursor_line, int cursor_col);
struct ModuleFunction { std::string name; int line; int end_line; std::optional<std::string> docstring; };
std::optional<ModuleFunction> find_cursor_module_function(const std::string& file_path, int cursor_line, int cursor_col);
BodyShape classify_body_shape(const python::Tree&, const python::Node* func, const std::vector<std::string>& decorator_names);
std::string decorator_to_string(const python::Tree&, const python::Node* dec);
std::string attribute_to_string(const python::Tree&, const python::Node* node);
json::Value to_json(const ModuleFunction&);
}
