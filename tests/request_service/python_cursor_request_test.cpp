// The cursor request on Python workspaces, through the real executable.
#include <gtest/gtest.h>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "support/subprocess.h"
#include "support/cpython.h"
#include "support/temp_dir.h"

namespace vantel {
namespace {

// Checks cursor and decorations answers on a Python workspace: the ancestor chain with the origin
// of each class, method statuses, rule violations and failures. SetUp writes the workspace and,
// outside it, a package that only the interpreter's search path makes reachable. cursor() and
// decorations() build a request and pass it to ask(), which runs one process and returns its
// single answer; chain(), statuses() and rules() then flatten parts of that answer into short
// strings for comparison.
class PythonCursor : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = ws_.path().string();
        // Stays empty when no suitable interpreter is found. ask() then passes a dummy path, and
        // the test that needs installed packages skips itself.
        python_ = testing::find_cpython312().value_or("");
        // Tests place the cursor by these line numbers, so insertions in the middle would move it.
        // Broken lists Shape ahead of Shape's own subclass Square, which has no valid order, and
        // Loop and Loop2 form a cycle.
        ws_.write("shapes.py",
                  "import abc\n"
                  "class Shape(abc.ABC):\n"                    // 2
                  "    def area(self): ...\n"                    // 3
                  "    def name(self): return 'shape'\n"         // 4
                  "    def save(self): return 1\n"               // 5
                  "class Square(Shape):\n"                      // 6
                  "    def area(self): return 4\n"               // 7
                  "    def name(self): return 'square'  # noqa: vtn005\n"  // 8
                  "class Broken(Shape, Square):\n"             // 9
                  "    def area(self): return 0\n"               // 10
                  "class Loop(Loop2):\n"                        // 11
                  "    pass\n"                                   // 12
                  "class Loop2(Loop):\n"                        // 13
                  "    pass\n"                                   // 14
                  "class Err(Exception, object):\n"             // 15
                  "    def save(self): return 2\n"               // 16
                  "def top():\n"                                // 17
                  "    '''Top level.'''\n"                       // 18
                  "    return 1\n");                              // 19
        // Big overrides name and calls super(), which decides the status of Square.name. Mixin is
        // unrelated to Shape, but listed before Square in Mixed it gets ahead of Shape.save.
        ws_.write("kids.py",
                  "from shapes import Square\n"
                  "class Big(Square):\n"
                  "    def name(self):\n"
                  "        return super().name() + '!'\n"
                  "class Mixin:\n"
                  "    def save(self): return 3\n"
                  "class Mixed(Mixin, Square):\n"
                  "    pass\n");
        // FakeErr overrides Err.save from a test file, so it should be reported as a test
        // descendant and not change the status of Err.save.
        ws_.write("tests/test_kids.py", "from shapes import Err\nclass FakeErr(Err):\n    def save(self): return 0\n");
        ws_.write("provider.py", "from fakepkg import BaseProvider\nclass Provider(BaseProvider):\n    def run(self): pass\n");
        // This file is present in every test of the fixture, and ask() still requires an empty
        // standard error, so it must not cause messages while other files are queried.
        ws_.write("broken_syntax.py", "class (:\n");
        // The package's own Provider shares its name with the workspace class that derives from
        // BaseProvider, which sets up the collision test.
        packages_.write("fakepkg/__init__.py", "class Provider:\n    pass\nclass BaseProvider(Provider):\n    def run(self): pass\n");
    }

    json::Value cursor(const std::string& file, int line) {
        return ask(R"({"file_path": ")" + root_ + "/" + file + R"(", "cursor_line": )" + std::to_string(line) +
                   R"(, "cursor_col": 0, "workspace_root": ")" + root_ + "\"}\n");
    }
    json::Value decorations(const std::string& file) {
        return ask(R"({"type": "decorations", "file_path": ")" + root_ + "/" + file + R"(", "workspace_root": ")" + root_ +
                   "\"}\n");
    }
    json::Value ask(const std::string& request) {
        const auto result = testing::run_process(
            {VANTEL_EXECUTABLE}, request,
            {"VANTEL_INDEX_CACHE_DIR=" + cache_.path().string(), "VANTEL_PYTHON=" + (python_.empty() ? "/none" : python_),
             "PYTHONPATH=" + packages_.path().string()});
        // Every request of this fixture, including those answered with an error, must leave
        // standard error empty.
        EXPECT_EQ(result.err, "");
        return json::parse(testing::lines_of(result.out).at(0));
    }
    static std::string text(const json::Value& v, const char* member) { return json::to_string(*v.find(member)); }
    // Writes name:source pairs in chain order, each followed by a space, which is why the expected
    // strings end in one.
    static std::string chain(const json::Value& v) {
        std::string out;
        for (const auto& e : v.find("mro_chain")->as_array())
            out += e.find("name")->as_string() + ":" + e.find("source")->as_string() + " ";
        return out;
    }
    static std::string statuses(const json::Value& v) {
        std::string out;
        for (const auto& m : v.find("methods")->as_array())
            out += m.find("defined_in")->as_string() + "." + m.find("name")->as_string() + "=" +
                   m.find("status")->as_string() + " ";
        return out;
    }
    // Violations about a whole class have an empty method name and come out as, for example,
    // "VTN002: ".
    static std::string rules(const json::Value& v) {
        std::string out;
        for (const auto& d : v.find("rule_violations")->as_array())
            out += d.find("rule")->as_string() + ":" + d.find("method")->as_string() + " ";
        return out;
    }

    testing::TempDir ws_, cache_, packages_;
    std::string root_, python_;
};

TEST_F(PythonCursor, StatusesAlongTheChainAndBelowIt) {
    const auto square = cursor("shapes.py", 8);
    // The standard library base appears under its qualified name, abc.ABC, and ends the chain;
    // object is not added because no class here names it.
    EXPECT_EQ(chain(square), "Square:workspace Shape:workspace abc.ABC:stdlib ");
    EXPECT_EQ(text(square, "cursor_status"), R"("cooperative")");  // Big calls super().name()
    EXPECT_EQ(text(square, "effective_class"), R"("Square")");
    // The text fixes the order too: name, the method under the cursor, comes before area, which is
    // defined above it, and the base's record comes before the subclass's. Square.area is
    // overridden by Broken.area, so Broken counts as an overrider even though its own MRO fails.
    EXPECT_EQ(statuses(square),
              "Shape.name=shadowed Square.name=cooperative Shape.area=shadowed Square.area=overridden Shape.save=owns ");
    EXPECT_EQ(text(square, "child_override"), "null");
    EXPECT_EQ(rules(square), "");  // the comment on line 8 silences the broken super() chain of name

    const auto shape = cursor("shapes.py", 5);
    EXPECT_EQ(text(shape, "cursor_status"), R"("owns")");  // FakeErr is no descendant of Shape
    // Mixed(Mixin, Square): Mixin's save runs for Mixed, not Shape's.
    EXPECT_EQ(text(shape, "child_override"), R"({"shadowing_class":"Mixin","child_class":"Mixed"})");
    // Shape.area has no decorator; its bare ... body is what sets it apart from name and save in
    // the same class, which are not abstract.
    EXPECT_EQ(text(cursor("shapes.py", 3), "cursor_status"), R"("abstract")");
}

TEST_F(PythonCursor, TestDescendantsAndPlaceholders) {
    const auto err = cursor("shapes.py", 16);
    EXPECT_EQ(chain(err), "Err:workspace Exception:stdlib object:stdlib ");
    // FakeErr.save overrides this method, yet the status stays "owns", because an override in a
    // test class is listed separately.
    EXPECT_EQ(text(err, "cursor_status"), R"("owns")");
    EXPECT_EQ(text(err, "test_descendants"),
              R"([{"class_name":"FakeErr","file":")" + root_ + R"(/tests/test_kids.py","line":2}])");
    // child_override does report test classes. Here the class that shadows the method and the
    // child it is shadowed for are the same.
    EXPECT_EQ(text(err, "child_override"), R"({"shadowing_class":"FakeErr","child_class":"FakeErr"})");
    EXPECT_EQ(rules(err), "");
}

TEST_F(PythonCursor, MroFailuresBecomeDiagnostics) {
    const auto broken = cursor("shapes.py", 10);
    // When no order can be computed, the chain shrinks to the class itself and the reason is
    // reported as a violation instead of a request error.
    EXPECT_EQ(chain(broken), "Broken:workspace ");
    EXPECT_EQ(rules(broken), "VTN002: ");
    const auto loop = cursor("shapes.py", 12);
    // A cycle has a rule of its own, distinct from the one for an inconsistent base order.
    EXPECT_EQ(rules(loop), "VTN003: ");
}

TEST_F(PythonCursor, ModuleFunctionsAndFailures) {
    EXPECT_EQ(text(cursor("shapes.py", 19), "cursor_function"),
              R"({"name":"top","line":17,"end_line":19,"docstring":"Top level.","file":")" + root_ + R"(/shapes.py"})");
    const auto broken = cursor("broken_syntax.py", 1);
    EXPECT_EQ(text(broken, "error_category"), R"("parse_transient")");
    EXPECT_EQ(text(broken, "error_type"), R"("SyntaxError")");
    // A directory that exists is treated like a missing file.
    const auto directory = cursor("tests", 1);
    EXPECT_EQ(text(directory, "error_category"), R"("file_missing")");
}

TEST_F(PythonCursor, InstalledPackageBasesArePrunedWhenTheyNameAWorkspaceClass) {
    // The base lives in an installed package, which cannot be looked up without an interpreter.
    if (python_.empty()) GTEST_SKIP() << "no CPython 3.12 interpreter";
    const auto provider = cursor("provider.py", 3);
    // Python would continue the chain with the package's own Provider. It is left out here because
    // a workspace class has that name, and the collision record below tells where it came from.
    EXPECT_EQ(chain(provider), "Provider:workspace BaseProvider:external ");
    EXPECT_EQ(text(provider, "name_collisions"),
              R"([{"workspace_class":"Provider","workspace_file":")" + root_ + R"(/provider.py","workspace_line":2,"external_file":")" +
                  packages_.path().string() + R"(/fakepkg/__init__.py","external_source":"external","via_class":"BaseProvider"}])");
    EXPECT_EQ(rules(provider), "VTN008: ");  // BaseProvider.run is a hook (pass): no broken chain
    EXPECT_EQ(text(decorations("provider.py"), "class_violations"), "[]");  // collisions are the cursor's alone
}

// A class whose bases nothing defines: every lookup of every base misses,
// with the helper interpreter there when one is.
TEST_F(PythonCursor, ThousandsOfUndefinedBasesAreAnswered) {
    std::string bases;
    // Builds "U0, U1, ..., U1999"; no file defines any of these names.
    for (int i = 0; i < 2000; ++i) bases += (i ? ", U" : "U") + std::to_string(i);
    ws_.write("many.py", "class Many(" + bases + "):\n    def go(self): return 1\n");
    const auto many = cursor("many.py", 2);
    EXPECT_EQ(text(many, "error"), "null");
    const auto& chain = many.find("mro_chain")->as_array();
    // The class itself plus its 2000 bases. ASSERT guards the indexing below and, inside the loop,
    // stops at the first wrong entry instead of reporting thousands.
    ASSERT_EQ(chain.size(), 2001u);
    for (std::size_t i = 1; i < chain.size(); ++i) {
        // Entry 0 is Many, so base number i - 1 sits at index i.
        ASSERT_EQ(chain[i].find("name")->as_string(), "U" + std::to_string(i - 1));
        ASSERT_EQ(chain[i].find("source")->as_string(), "not_found");
    }
    EXPECT_EQ(statuses(many), "Many.go=owns ");
}

}  // namespace
}  // namespace vantel

namespace vantel {
namespace {

// Sends eight requests to one process, the odd ones first and a valid one last, so the last answer
// also shows that earlier failures did not end the loop. The fixture is not used because the
// workspace needs its own bad files.
TEST(PythonCursorBadInput, AnswersEveryOddRequestWithoutFailingTheLoop) {
    testing::TempDir ws, cache;
    const std::string file = ws.write("m.py", "class A:\n    def f(self):\n        pass\n").string();
    // The literal is split after \x7f because a hex escape would otherwise swallow the E of ELF.
    // The explicit length of 12 keeps the three zero bytes and what follows them, which a plain C
    // string would cut off.
    const std::string binary = ws.write("blob.py", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe", 12)).string();
    ws.write("pyproject.toml", "\xff\xfe this is not TOML");
    const std::string root = ws.path().string();
    // Line and column are inserted as raw JSON text, so a test can send a fraction, a quoted
    // number or an exponent.
    auto request = [&](const std::string& path, const std::string& line, const std::string& col) {
        return R"({"file_path": ")" + path + R"(", "cursor_line": )" + line + R"(, "cursor_col": )" + col +
               R"(, "workspace_root": ")" + root + "\"}\n";
    };
    const auto result = testing::run_process(
        {VANTEL_EXECUTABLE},
        request(file, "999", "0") + request(file, "-3", "-1") + request(file, "2.0", "0") + request(file, "\"2\"", "0") +
            request(file, "2", "1e300") + request(binary, "1", "0") + request(root, "1", "0") + request(file, "2", "0"),
        {"VANTEL_INDEX_CACHE_DIR=" + cache.path().string(), "VANTEL_PYTHON=/none"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    const auto lines = testing::lines_of(result.out);
    ASSERT_EQ(lines.size(), 8u) << result.out;
    // The index is the position of the request in the input, counted from 0.
    auto member = [&](std::size_t i, const char* name) { return json::to_string(*json::parse(lines[i]).find(name)); };
    EXPECT_EQ(member(0, "cursor_class"), "null");  // beyond the end: outside every class
    EXPECT_EQ(member(1, "cursor_class"), "null");
    EXPECT_EQ(member(2, "cursor_method"), R"("f")");  // a whole-valued number is a line
    // The quoted "2" is refused, not converted, although the number 2.0 is accepted.
    EXPECT_EQ(member(3, "error_type"), R"("InvalidMember")");
    // 1e300 is a whole number too, but far beyond any integer type, so it must be rejected rather
    // than converted.
    EXPECT_EQ(member(4, "error_type"), R"("InvalidMember")");
    EXPECT_EQ(member(5, "error_type"), R"("UndecodableText")");
    EXPECT_EQ(member(5, "error_category"), R"("internal")");
    EXPECT_EQ(member(6, "error_category"), R"("file_missing")");
    // A pyproject.toml that is not UTF-8 counts as no configuration.
    EXPECT_EQ(member(7, "cursor_method"), R"("f")");
    EXPECT_EQ(member(7, "error"), "null");
}

}  // namespace
}  // namespace vantel
