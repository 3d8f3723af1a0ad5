// Hostile input ends in a clean result of the right kind, never a crash or a hang.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "python_frontend/dump.h"
#include "python_frontend/generated/syntax_nodes.h"
#include "python_frontend/parser.h"

namespace vantel::python {
namespace {

std::string outcome(std::string_view bytes) {
    ParseResult r = parse_module_bytes(bytes);
    return r.ok() ? "OK" : std::string(error_kind_name(r.error.kind));
}

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(PythonBadInput, EndsInTheErrorCPythonGives) {
    std::mt19937 rng(7);
    std::string binary(4096, '\0');
    for (char& ch : binary) ch = static_cast<char>(rng());
    struct Case {
        std::string name;
        std::string bytes;
        const char* expected;
    };
    const Case cases[] = {
        {"binary bytes", binary, "UnicodeDecodeError"},
        {"truncated UTF-8 sequence", "x = '\xe2\x82'\n", "UnicodeDecodeError"},
        {"surrogate encoded in UTF-8", "x = '\xed\xa0\x80'\n", "UnicodeDecodeError"},
        {"null byte in valid UTF-8", std::string("x = 1\n\0\n", 8), "SyntaxError"},
        {"only carriage returns", "\r\r\r", "OK"},
        {"byte order mark only", "\xef\xbb\xbf", "OK"},
        {"100000 nested brackets", repeat("(", 100000) + repeat(")", 100000), "SyntaxError"},
        {"100000 unclosed brackets", repeat("[", 100000), "SyntaxError"},
        {"deep unary minus", "x = " + repeat("-", 100000) + "1\n", "MemoryError"},
        {"deep not", "x = " + repeat("not ", 50000) + "y\n", "MemoryError"},
        {"deep lambdas", repeat("lambda: ", 5000) + "0\n", "MemoryError"},
        {"deep conditional expression", "x = " + repeat("a if b else ", 50000) + "c\n", "MemoryError"},
        {"long addition chain", "x = 1" + repeat(" + 1", 100000) + "\n", "RecursionError"},
        {"long elif chain", "if a: pass\n" + repeat("elif a: pass\n", 20000), "MemoryError"},
        {"long attribute chain", "a" + repeat(".b", 100000) + "\n", "RecursionError"},
        {"long call chain", "f" + repeat("()", 100000) + "\n", "RecursionError"},
        // The depth check passes over statements too small to be deep; one nested in a
        // method, at CPython's exact limit, must still be found.
        {"addition chain in a method, deepest accepted",
         "class C:\n    def f(self):\n        return 1" + repeat(" + 1", 2991) + "\n", "OK"},
        {"addition chain in a method, one too deep",
         "x = 1\nclass C:\n    def g(self): pass\n    def f(self):\n        return 1" + repeat(" + 1", 2992) +
             "\n    def h(self): pass\n",
         "RecursionError"},
        {"deep indentation", [] {
             std::string s;
             for (int i = 0; i < 150; ++i) s += std::string(static_cast<std::size_t>(i), ' ') + "if x:\n";
             return s + std::string(150, ' ') + "pass\n";
         }(), "IndentationError"},
        {"deep f-string nesting", repeat("f'{", 200) + "x" + repeat("}'", 200) + "\n", "SyntaxError"},
        {"unterminated triple quote", "x = '''" + repeat("abc\n", 1000), "SyntaxError"},
        {"backslash at end of file", "x = 1 + \\", "SyntaxError"},
        // Error paths that look for the longest part that parses must not try every part.
        {"long broken replacement field", "x = f'{a[" + repeat("b,", 100000) + "@]}'\n", "SyntaxError"},
        {"long broken value after '='", "if x = a[" + repeat("b,", 100000) + "@]:\n  pass\n", "SyntaxError"},
        // Each item's name alone before another name is read on after, one reading inside another.
        {"long run of names in pairs", "x = " + repeat("a b, ", 50000) + "{\n", "MemoryError"},
        // Guessing at a missing comma inside each of many unclosed calls (a fuzzer's find).
        {"nested calls without commas", repeat("f(a ", 150), "SyntaxError"},
        // Reading each failed subscript again as a comprehension gone wrong, inside
        // one another (a fuzzer's find).
        {"nested subscripts without commas", "x = " + repeat("[1, 2 ", 150) + repeat("s, ", 5000), "SyntaxError"},
        {"nested calls without commas, with unpacking", repeat("f(*a b ", 150), "SyntaxError"},
        {"nested braces after operands", repeat("a {b ", 150), "SyntaxError"},
        // Each level of failed unpacking calls and subscripts reads the comprehension
        // inside it again, which reads the ones inside that (exponential unless each is read once).
        {"nested unpacking calls and subscripts", "y = " + repeat("f(*x[", 95) + "a b" + repeat("])", 95) + "\n",
         "SyntaxError"},
        {"nested braces after operands, closed", "x " + repeat("{x {", 95) + "k: a, b c" + repeat("}}", 95) + "\n",
         "SyntaxError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.bytes), c.expected);
    }
}

TEST(PythonBadInput, ParsesAFiftyMegabyteFile) {
    std::string chunk =
        "class C(Base):\n    def method(self, x: int = 1) -> str:\n        return f'{x!r:>10}' + str(self.y[1:2])\n";
    std::string big = repeat(chunk, (50u << 20) / chunk.size());
    ParseResult r = parse_module_bytes(big);
    ASSERT_TRUE(r.ok()) << r.error.message;
    EXPECT_EQ(ast::Module(r.tree->root).body().size(), (50u << 20) / chunk.size());
}

}  // namespace
}  // namespace vantel::python
