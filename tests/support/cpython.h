// CPython 3.12 as a test oracle for the Python front end.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantel::testing {

// The CPython 3.12 interpreter (pyenv's newest 3.12, else python3.12 on PATH), if any.
std::optional<std::string> find_cpython312();

// Plain and Attributes: ast.dump; Status: "OK" or the error; Unparse, Walk, Docstrings: see
// scripts/compare-with-cpython.py.
enum class DumpMode { Plain, Attributes, Status, Unparse, Walk, Docstrings };

// One line per file as CPython reports it: the dump, "OK" or "ERROR <Kind> <line>".
std::vector<std::string> cpython_lines(const std::string& python, const std::vector<std::string>& files, DumpMode mode);

// The same lines from `vantel dump-ast`.
std::vector<std::string> vantel_lines(const std::vector<std::string>& files, DumpMode mode);

// The directory of the interpreter's standard library (Lib/), if found.
std::optional<std::string> cpython_stdlib_dir(const std::string& python);

}  // namespace vantel::testing
