// Expressions printed back as source, as ast.unparse prints them (expected
// texts taken from CPython 3.12); the differential test covers the stdlib.
#include "python_frontend/unparse.h"

#include <gtest/gtest.h>

#include "python_frontend/generated/syntax_nodes.h"
#include "python_frontend/parser.h"

namespace vantel::python {
namespace {

// Parses each source text as a module, takes the value of its first statement and checks that
// unparse_expression prints exactly the expected text. Where the two columns are equal, the
// spelling has to survive the round trip. Where they differ, the printer has to normalise, for
// example by dropping parentheses that precedence makes needless.
TEST(PythonUnparse, MatchesCPythonOnPrecedenceLiteralsAndFStrings) {
    // Each pair is source, then expected text. A doubled backslash reaches the parser as an escape
    // sequence, while the single \n in the triple-quoted case is a real newline. 1e400 overflows a
    // double to infinity and comes back as 1e309, a literal that overflows again. (1).real becomes
    // 1 .real because without the space the dot would be read as part of the number.
    const std::pair<const char*, const char*> cases[] = {
        {"(a + b) * c", "(a + b) * c"},
        {"a + (b * c)", "a + b * c"},
        {"a - (b - c)", "a - (b - c)"},
        {"(a - b) - c", "a - b - c"},
        {"a ** b ** c", "a ** b ** c"},
        {"(a ** b) ** c", "(a ** b) ** c"},
        {"-a ** b", "-a ** b"},
        {"(-a) ** b", "(-a) ** b"},
        {"not (a and b) or c", "not (a and b) or c"},
        {"a or (b and c) or d", "a or (b and c) or d"},
        {"a if (b if c else d) else e", "a if (b if c else d) else e"},
        {"(lambda: 1)()", "(lambda: 1)()"},
        {"lambda a, /, b=1, *c, d, e=2, **f: 0", "lambda a, /, b=1, *c, d, e=2, **f: 0"},
        {"x[1:2, ::3]", "x[1:2, ::3]"},
        {"x[()]", "x[()]"},
        {"x[a,]", "x[a,]"},
        {"(1, 2)", "(1, 2)"},
        {"()", "()"},
        {"(1,)", "(1,)"},
        {"{*()}", "{*()}"},
        {"{**a, 'b': 1}", "{**a, 'b': 1}"},
        {"[*a, *b]", "[*a, *b]"},
        {"'it''s'", "'its'"},
        {"'a\\nb\\t\\x00\\u200b'", "'a\\nb\\t\\x00\\u200b'"},
        {"b'\\x00\"\\''", "b'\\x00\"\\''"},
        {"u'x'", "u'x'"},
        {"1e400", "1e309"},
        {"1e400j", "1e309j"},
        {"0x10", "16"},
        {"10 ** 30", "10 ** 30"},
        {"1.5e-05", "1.5e-05"},
        {"3 .real", "3 .real"},
        {"True .real", "True .real"},
        {"f'{x!r:>{w}} {{}} {y=}'", "f'{x!r:>{w}} {{}} y={y!r}'"},
        {"f\"{'a'}\" f'\\n'", "f'{'a'}\\n'"},
        {"f'''{x}\n'''", "f'{x}\\n'"},
        {"await x", "await x"},
        {"(yield)", "(yield)"},
        {"(yield a, b)", "(yield (a, b))"},
        {"(x := 1)", "(x := 1)"},
        {"a < b < c", "a < b < c"},
        {"a is not b", "a is not b"},
        {"a not in b", "a not in b"},
        {"f(*a, b=1, **c)", "f(*a, b=1, **c)"},
        {"(x for x in y if z)", "(x for x in y if z)"},
        {"{k: v async for k, v in d}", "{k: v async for k, v in d}"},
        {"a.b.c", "a.b.c"},
        {"(1).real", "1 .real"},
        {"f'{x:{y}.{z}}'", "f'{x:{y}.{z}}'"},
    };
    for (const auto& [source, expected] : cases) {
        SCOPED_TRACE(source);
        auto tree = parse_module_or_throw(source);
        const NodeRange body = ast::Module(tree->root).body();
        // These fatal checks keep front() off an empty body and the Expr view off another kind of
        // statement. The comparison after them is non-fatal, so one wrong text does not hide the
        // later cases.
        ASSERT_FALSE(body.empty());
        const Node* stmt = body.front();
        ASSERT_EQ(stmt->kind, NodeKind::Expr);
        EXPECT_EQ(unparse_expression(*tree, ast::Expr(stmt).value()), expected);
    }
}

}  // namespace
}  // namespace vantel::python
