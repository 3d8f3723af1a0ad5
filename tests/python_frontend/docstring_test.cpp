// Docstrings as ast.get_docstring gives them: a table of cleaning cases, then
// every class and function of some standard-library modules against CPython.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "python_frontend/docstring.h"
#include "python_frontend/generated/syntax_nodes.h"
#include "python_frontend/parser.h"
#include "python_frontend/tree_walk.h"
#include "support/subprocess.h"
#include "support/cpython.h"
#include "support/temp_dir.h"

namespace vantel::python {
namespace {

// Checks docstring extraction at three levels: raw strings through clean_docstring, a small parsed
// module through get_docstring, and real library modules against a CPython 3.12 interpreter. The
// last test runs a Python script in a child process, parses the files whose paths it prints, and
// compares definition by definition. Results are paired by position, so walk has to visit
// definitions in the same order as ast.walk. Without an interpreter that test is skipped and the
// two tables remain.
TEST(Docstring, CleaningAsInspectCleandoc) {
    // The margin is the smallest indent among the lines after the first, and the first line is
    // stripped on its own. In the third case the later lines are indented 4, 6 and 4, so 4 columns
    // go and b keeps 2. Tabs are expanded to stops of 8 beforehand: third starts at column 16, the
    // margin is 8, and 8 spaces stay.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"   first\n   second", "first\nsecond"},
        {"first\n    a\n      b\n    c", "first\na\n  b\nc"},
        {"\n\n    body\n\n", "body"},
        {"first\n\n    x\n   ", "first\n\nx"},           // blank line inside kept
        {"first\n        \n    x", "first\n    \nx"},     // whitespace beyond the margin stays
        {"\tfirst\n\tsecond\n\t\tthird", "first\nsecond\n        third"},
        {"a\tb\n  c\td", "a       b\nc     d"},             // stops counted from each line start
        {"x\n\u3000\u3000y\n\u3000z", "x\n\u3000y\nz"},     // wide spaces are white space, one column each
        {"", ""},
        {"   \n  \n", "  "},                           // no margin: a blank line is kept as written
        {"first\r\n  second", "first\r\nsecond"},          // only line feeds split
    };
    for (const auto& [raw, cleaned] : cases) EXPECT_EQ(clean_docstring(raw), cleaned) << raw;
}

TEST(Docstring, WhichNodesAndStatementsHaveOne) {
    // Each function tests one condition: f starts with bytes, g with a formatted string, h has its
    // string second, and k shows that a u prefix still makes a plain string.
    auto tree = parse_module_or_throw(
        "'module doc'\n"
        "class A:\n    '''  class doc\n       more'''\n"
        "def f():\n    b'bytes'\n"
        "async def g():\n    f'fmt'\n"
        "def h():\n    x = 1\n    'late'\n"
        "def k():\n    u'unicode'\n");
    const NodeRange body = ast::Module(tree->root).body();
    // Fatal, because the table below indexes body up to 5.
    ASSERT_EQ(body.size(), 6u);
    const std::vector<std::pair<const Node*, std::optional<std::string>>> cases = {
        {tree->root, "module doc"},
        {body[0], std::nullopt},  // an expression statement is not a definition
        {body[1], "class doc\nmore"},
        {body[2], std::nullopt},
        {body[3], std::nullopt},
        {body[4], std::nullopt},
        {body[5], "unicode"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(get_docstring(*tree, cases[i].first), cases[i].second) << i;
    // With false the text comes back as written, keeping the two leading spaces and the seven
    // before more.
    EXPECT_EQ(get_docstring(*tree, body[1], false), "  class doc\n       more");
}

TEST(Docstring, StandardLibraryDefinitionsMatchCPython) {
    std::string python = testing::find_cpython312().value_or("");
    if (python.empty()) GTEST_SKIP() << "no CPython 3.12 interpreter";
    // Per file: the count of definitions, then two hex lines per definition
    // (cleaned and raw docstring, "-" when there is none), in ast.walk order.
    const char* script = R"(
import ast, sys, os
d = os.path.dirname(os.__file__)
for name in sys.stdin.read().split():
    path = os.path.join(d, name)
    if not os.path.exists(path):
        print(-1); continue
    kinds = (ast.Module, ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)
    nodes = [n for n in ast.walk(ast.parse(open(path, 'rb').read())) if isinstance(n, kinds)]
    print(path); print(len(nodes))
    for n in nodes:
        for clean in (True, False):
            doc = ast.get_docstring(n, clean)
            print('-' if doc is None else doc.encode('utf-8', 'surrogatepass').hex())
)";
    auto result = testing::run_process({python, "-c", script}, "inspect.py typing.py argparse.py textwrap.py pydoc.py test/test_inspect/test_inspect.py test/test_docstrings.py");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    std::vector<std::string> lines = testing::lines_of(result.out);
    // Turns two hex digits into one byte, so 6162 becomes ab. The dash becomes nullopt, the value
    // get_docstring gives for no docstring.
    auto decode = [](const std::string& hex) -> std::optional<std::string> {
        if (hex == "-") return std::nullopt;
        std::string out;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return out;
    };
    std::size_t at = 0;
    int checked = 0;
    // A file's record is its path, its count, then two lines per definition; at moves past each
    // line as it is used.
    while (at < lines.size()) {
        if (lines[at] == "-1") {
            ++at;
            continue;
        }
        std::string path = lines[at++];
        std::size_t count = std::stoul(lines[at++]);
        // Binary mode, so that the parser gets the same bytes as ast.parse, line endings included.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        auto tree = parse_module_or_throw(s.str(), path);
        std::vector<Node*> defs;
        for (Node* n : walk(tree->root))
            if (n->kind == NodeKind::Module || n->kind == NodeKind::ClassDef || n->kind == NodeKind::FunctionDef ||
                n->kind == NodeKind::AsyncFunctionDef)
                defs.push_back(n);
        // Fatal, because with a different count the reads below would drift into the next record
        // or past the end.
        ASSERT_EQ(defs.size(), count) << path;
        for (Node* def : defs) {
            // Cleaned first, then raw: the order of the script's inner loop.
            EXPECT_EQ(get_docstring(*tree, def, true), decode(lines[at++])) << path << ":" << def->lineno;
            EXPECT_EQ(get_docstring(*tree, def, false), decode(lines[at++])) << path << ":" << def->lineno;
            ++checked;
        }
    }
    // Keeps the test from passing when the files were missing and nothing was compared.
    EXPECT_GT(checked, 1000);
}

}  // namespace
}  // namespace vantel::python
