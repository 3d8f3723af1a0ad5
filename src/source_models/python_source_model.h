// What one Python source file says, as the cursor request and the file
// class catalogue ask it: the class and method under the cursor, the
// module-level function under it, method body shapes, decorator and base
// texts, docstring summaries.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python_frontend/syntax_tree.h"

namespace vantel::source_models {

struct PythonCursorContext {
    std::string class_name;
    int class_line = 0;
    std::vector<std::string> base_names;
    std::vector<std::string> methods;
    std::optional<std::string> cursor_method;
};

struct ModuleFunction {
    std::string name;
    int line = 0;
    int end_line = 0;
    std::optional<std::string> docstring;
};

inline constexpr std::array<std::string_view, 8> ABSTRACT_DECORATOR_NAMES = {
    "abc.abstractmethod", "abc.abstractproperty", "abc.abstractclassmethod", "abc.abstractstaticmethod",
    "abstractmethod",     "abstractproperty",     "abstractclassmethod",     "abstractstaticmethod",
};

// Both read and parse the file anew; unreadable files, undecodable text and
// syntax errors are thrown as Failure. cursor_col has no effect.
std::optional<PythonCursorContext> find_cursor_context(const std::string& file_path, int cursor_line, int cursor_col);
std::optional<ModuleFunction> find_cursor_module_function(const std::string& file_path, int cursor_line, int cursor_col);

// The same over an already parsed module.
std::optional<PythonCursorContext> cursor_context_in(const python::Tree& tree, int cursor_line);
std::optional<ModuleFunction> module_function_in(const python::Tree& tree, int cursor_line);

// One of "abstract_decorated", "raises_notimplemented", "ellipsis", "pass", "docstring_only", "concrete".
std::string classify_body_shape(const python::Tree& tree, const python::Node* func,
                                const std::vector<std::string>& decorator_names);

// The decorator expression's text: a call's callee, by the dotted-name rule.
std::string decorator_to_string(const python::Tree& tree, const python::Node* dec);

// Docstring summary: at most max_lines trimmed, non-blank lines joined by "\n".
std::optional<std::string> get_docstring(const python::Tree& tree, const python::Node* node, int max_lines = 3);

// Dotted-name rule: a name, an attribute chain, or else the structural dump.
std::string attribute_to_string(const python::Tree& tree, const python::Node* node);

}  // namespace vantel::source_models
