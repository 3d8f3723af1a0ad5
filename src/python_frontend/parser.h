// Python 3.12 parser: source bytes to a syntax tree, or the error that
// CPython's ast.parse would raise (its kind, line and message).
#pragma once

#include <memory>
#include <string_view>

#include "python_frontend/syntax_tree.h"
#include "python_frontend/tokenizer.h"

namespace vantel::python {

struct ParseResult {
    std::unique_ptr<Tree> tree;  // set on success
    SyntaxProblem error;         // set on failure
    bool ok() const { return tree != nullptr; }
};

// Decodes the bytes (strict UTF-8) and parses them as a module.
ParseResult parse_module_bytes(std::string_view bytes);
// The same, taking over the buffer when it can serve as the tree's text.
ParseResult parse_module_bytes(std::string&& bytes);

// Parses already decoded text (see decode_source).
ParseResult parse_module_text(std::string text);

// Like parse_module_bytes, but failures are thrown as vantel::Failure with
// the matching kind (syntax, indentation, tab, undecodable text).
std::unique_ptr<Tree> parse_module_or_throw(std::string_view bytes, std::string_view file_name = "<unknown>");
// Throws the problem as parse_module_or_throw does.
[[noreturn]] void throw_syntax_problem(const SyntaxProblem& problem, std::string_view file_name);

}  // namespace vantel::python
