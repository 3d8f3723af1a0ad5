// The unparser against CPython 3.12's ast.unparse, expression by expression:
// a fixture of awkward expressions, then every expression of some large
// standard-library modules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "python_frontend/generated/syntax_nodes.h"
#include "python_frontend/parser.h"
#include "python_frontend/tree_walk.h"
#include "python_frontend/unparse.h"
#include "support/subprocess.h"
#include "support/cpython.h"
#include "support/temp_dir.h"

namespace vantel::python {
namespace {

using testing::find_cpython312;
using testing::lines_of;
using testing::run_process;

// Runs the same Python source through a CPython 3.12 child process and through unparse_expression,
// and compares the two texts node by node. The embedded scripts print one hex line per expression,
// so newlines and unusual bytes inside a text cannot break the line-based pairing, and "!" marks a
// node to skip. Pairing is purely by position: both sides have to visit the same nodes in the same
// order, which the tests guard by comparing counts first. Without an interpreter the tests are
// skipped, not failed.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Turns two hex digits at a time into one byte, so "6162" gives "ab". The bound i + 1 < size
// leaves out an unpaired last digit and makes empty input give an empty string. std::stoi throws
// when a pair does not start with a hex digit, so the "!" marker has to be filtered out before
// this call.
std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Has to name the same non-expression kinds as the kinds tuple in kUnparseFiles; is_expression
// covers the ast.expr part. A kind added on one side alone makes the node counts differ.
bool is_unparsed_helper(NodeKind kind) {
    switch (kind) {
        case NodeKind::keyword:
        case NodeKind::arg:
        case NodeKind::arguments:
        case NodeKind::comprehension:
            return true;
        default:
            return false;
    }
}

// One output line per input line: the hex of the UTF-8 (surrogates passed
// through) of ast.unparse of its single expression, or "!" when CPython
// cannot unparse it.
constexpr const char* kUnparseLines = R"(
import ast, sys
for line in sys.stdin.read().split('\n')[:-1]:
    try:
        text = ast.unparse(ast.parse(line).body[0].value)
        print(text.encode('utf-8', 'surrogatepass').hex())
    except Exception:
        print('!')
)";

// For each file named on standard input: a line with the count of its
// expressions and expression helpers (keyword, arg, ...), then one hex line
// per such node in ast.walk order.
constexpr const char* kUnparseFiles = R"(
import ast, sys
for name in sys.stdin.read().split():
    kinds = (ast.expr, ast.keyword, ast.arg, ast.arguments, ast.comprehension)
    nodes = [n for n in ast.walk(ast.parse(open(name, 'rb').read())) if isinstance(n, kinds)]
    print(len(nodes))
    for n in nodes:
        try:
            print(ast.unparse(n).encode('utf-8', 'surrogatepass').hex())
        except Exception:
            print('!')
)";

TEST(Unparse, FixtureExpressionsMatchCPython) {
    std::string python = find_cpython312().value_or("");
    if (python.empty()) GTEST_SKIP() << "no CPython 3.12 interpreter";
    std::string fixture = read_text(std::filesystem::path(VANTEL_SOURCE_DIR) / "tests/python_frontend/fixtures/unparse_expressions.txt");
    auto result = run_process({python, "-c", kUnparseLines}, fixture);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    std::vector<std::string> expected = lines_of(result.out);
    std::vector<std::string> sources = lines_of(fixture);
    // Output line i is compared with source line i, so a differing count would pair unrelated
    // expressions.
    ASSERT_EQ(expected.size(), sources.size());
    int compared = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // CPython gave no text for this line, so there is nothing to compare and it is not
        // counted.
        if (expected[i] == "!") continue;
        auto tree = parse_module_or_throw(sources[i]);
        const NodeRange body = ast::Module(tree->root).body();
        ASSERT_FALSE(body.empty()) << "source: " << sources[i];
        ASSERT_EQ(body.front()->kind, NodeKind::Expr) << "source: " << sources[i];
        const Node* expr = ast::Expr(body.front()).value();
        EXPECT_EQ(unparse_expression(*tree, expr), from_hex(expected[i])) << "source: " << sources[i];
        ++compared;
    }
    // Skipped lines do not fail, so this floor keeps the test from passing when nearly the whole
    // fixture was skipped.
    EXPECT_GT(compared, 500);
}

TEST(Unparse, EveryExpressionAndHelperOfStandardLibraryModulesMatchesCPython) {
    std::string python = find_cpython312().value_or("");
    if (python.empty()) GTEST_SKIP() << "no CPython 3.12 interpreter";
    // Asks the interpreter where its own library lives, so the files read here are the ones
    // matching its grammar.
    auto lib = run_process({python, "-c", "import os; print(os.path.dirname(os.__file__))"}, "");
    ASSERT_EQ(lib.exit_status, 0) << lib.err;
    std::filesystem::path dir = lines_of(lib.out).at(0);
    std::vector<std::filesystem::path> files;
    for (const char* name : {"ast.py", "typing.py", "dataclasses.py", "argparse.py", "inspect.py", "enum.py",
                             "test/test_fstring.py", "test/test_unparse.py", "test/test_grammar.py"}) {
        // Some installations leave out the test package, so absent files are dropped and the rest
        // are still compared.
        if (std::filesystem::exists(dir / name)) files.push_back(dir / name);
    }
    if (files.empty()) GTEST_SKIP() << "standard library sources not found";
    std::string names;
    for (const auto& f : files) names += f.string() + "\n";
    auto result = run_process({python, "-c", kUnparseFiles}, names);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    std::vector<std::string> expected = lines_of(result.out);
    // Index into the script's output, carried across files. Each file takes one count line and
    // then that many node lines, so a count of 3 moves it forward by 4.
    std::size_t at = 0;
    int mismatches = 0;
    for (const auto& file : files) {
        ASSERT_LT(at, expected.size());
        std::size_t count = std::stoul(expected[at++]);
        auto tree = parse_module_or_throw(read_text(file), file.string());
        std::vector<Node*> nodes;
        // The tree walk has to yield nodes in ast.walk order, which is breadth-first, because node
        // i is matched with the i-th line of this file's block.
        for (Node* n : walk(tree->root))
            if (is_expression(n->kind) || is_unparsed_helper(n->kind)) nodes.push_back(n);
        // Fatal, since a differing count would shift the pairing and leave the index at the wrong
        // line for the next file.
        ASSERT_EQ(nodes.size(), count) << file;
        // Both indexes advance in the loop header, so skipping a "!" line keeps them in step.
        for (std::size_t i = 0; i < count; ++i, ++at) {
            if (expected[at] == "!") continue;
            std::string want = from_hex(expected[at]);
            std::string got = unparse_expression(*tree, nodes[i]);
            // The counter rises only when the texts differ. The first 20 differences are printed
            // in full and later ones are just counted, which keeps the log readable while the
            // final check still shows the total.
            if (got != want && ++mismatches <= 20)
                ADD_FAILURE() << file.filename() << ":" << nodes[i]->lineno << "\n  want: " << want << "\n  got:  " << got;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace vantel::python
