// The node schema: the generated code is what the generator makes of the
// schema file, and the schema's kinds and fields are CPython 3.12's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "python_frontend/generated/syntax_nodes.h"
#include "python_frontend/parser.h"
#include "python_frontend/syntax_tree.h"
#include "support/cpython.h"
#include "support/subprocess.h"

namespace vantel::python {
namespace {

namespace fs = std::filesystem;
using testing::find_cpython312;
using testing::run_process;

// Holds the node schema to three references: the generator script's own check, the field lists of
// the ast classes in CPython 3.12, and a small tree built by the parser. The first two start a
// Python process and are skipped when no interpreter is found, while the third needs none.
TEST(SyntaxSchema, GeneratedCodeIsCurrent) {
    auto python = find_cpython312();
    if (!python) GTEST_SKIP() << "no CPython 3.12 interpreter found";
    const std::string generator = (fs::path(VANTEL_SOURCE_DIR) / "scripts/generate-syntax-nodes.py").string();
    // The exit status carries the verdict, and the script's error output is shown if it is not
    // zero.
    auto result = run_process(std::vector<std::string>{*python, generator, "--check"}, "");
    EXPECT_EQ(result.exit_status, 0) << result.err;
}

TEST(SyntaxSchema, KindsAndFieldsAreCPythons) {
    auto python = find_cpython312();
    if (!python) GTEST_SKIP() << "no CPython 3.12 interpreter found";
    // Both strings grow in one loop, so the script answers in the order of the expected lines and
    // the whole text can be compared at once. The order of fields counts too.
    std::string expected, names;
    // Count serves as the end bound, which relies on the kinds being numbered from 0 without gaps.
    for (std::size_t k = 0; k < static_cast<std::size_t>(NodeKind::Count); ++k) {
        const KindInfo& info = kind_info(static_cast<NodeKind>(k));
        names += std::string(info.name) + " ";
        expected += info.name;
        // The spacing has to equal that of Python's print: a kind Return with the field value
        // gives "Return positions: value", and a kind without fields ends at the colon.
        expected += info.has_positions ? " positions:" : " plain:";
        for (const FieldInfo& f : info.fields) expected += std::string(" ") + f.name;
        expected += "\n";
    }
    const std::string script =
        "import ast, sys\n"
        "for name in sys.stdin.read().split():\n"
        "    cls = getattr(ast, name)\n"
        "    print(name, 'positions:' if 'lineno' in cls._attributes else 'plain:', *cls._fields)\n";
    auto result = run_process(std::vector<std::string>{*python, "-c", script}, names);
    // A kind that the ast module lacks makes getattr raise, so it shows up here as a nonzero
    // status.
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, expected);
}

// The views read the fields the generic table names, in a tree the parser built.
TEST(SyntaxSchema, ViewsReadWhatTheParserStored) {
    auto parsed = parse_module_text("class C(B, metaclass=M):\n    def f(self, x=1) -> int:\n        return x\n");
    ASSERT_TRUE(parsed.ok());
    const Tree& tree = *parsed.tree;
    ast::Module module(tree.root);
    ASSERT_EQ(module.body().size(), 1u);
    ast::ClassDef cls(module.body()[0]);
    EXPECT_EQ(cls.name(tree), "C");
    ASSERT_EQ(cls.bases().size(), 1u);
    EXPECT_EQ(ast::Name(cls.bases()[0]).id(tree), "B");
    ASSERT_EQ(cls.keywords().size(), 1u);
    // The name is optional because a ** argument in a class or call has none.
    EXPECT_EQ(ast::Keyword(cls.keywords()[0]).arg(tree), std::optional<std::string_view>("metaclass"));
    ast::FunctionDef f(cls.body()[0]);
    EXPECT_EQ(f.name(tree), "f");
    ast::Arguments args(f.args());
    ASSERT_EQ(args.args().size(), 2u);
    EXPECT_EQ(ast::Arg(args.args()[1]).arg(tree), "x");
    // Defaults belong to the last arguments, so this single one goes with x and not with self.
    EXPECT_EQ(args.defaults().size(), 1u);
    // An absent optional child reads as a null pointer.
    EXPECT_EQ(args.vararg(), nullptr);
    EXPECT_EQ(ast::Name(f.returns()).id(tree), "int");
    EXPECT_EQ(ast::Return(f.body()[0]).value()->kind, NodeKind::Name);
}

}  // namespace
}  // namespace vantel::python
