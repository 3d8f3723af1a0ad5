// The decorations request through the real executable.
#include <gtest/gtest.h>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "source_models/tree_sitter_frontend.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace vantel {
namespace {

// Writes source files into a temporary workspace, asks one process to decorate a list of them, and
// returns the parsed answers in the order of the list. The static helpers flatten an answer into a
// short string, so a test can check names, lines, statuses, rule codes and their order in one
// comparison. Python files are expected to carry rule results, while the Java files get statuses
// alone. The cache directory outlives a single call, so a second call in the same test meets the
// cache left by the first.
class Decorations : public ::testing::Test {
protected:
    // The decorations of each file, in one process.
    std::vector<json::Value> decorate(const std::vector<std::string>& files) {
        const std::string root = ws_.path().string();
        std::string input;
        // One JSON request per line, in list order, which is what lets the tests index answers by
        // file position.
        for (const auto& file : files)
            input += R"({"type": "decorations", "file_path": ")" + root + "/" + file + R"(", "workspace_root": ")" +
                     root + "\"}\n";
        const auto result = testing::run_process(
            {VANTEL_EXECUTABLE}, input, {"VANTEL_INDEX_CACHE_DIR=" + cache_.path().string(), "VANTEL_PYTHON=/none"});
        EXPECT_EQ(result.err, "");
        std::vector<json::Value> out;
        for (const auto& line : testing::lines_of(result.out)) out.push_back(json::parse(line));
        // Non-fatal, because gtest's ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_EQ(out.size(), files.size());
        return out;
    }
    json::Value decorate(const std::string& file) { return decorate(std::vector<std::string>{file}).at(0); }

    // "Class.method@line=status[codes]" per record, in order.
    static std::string methods(const json::Value& v) {
        std::string out;
        for (const auto& m : v.find("methods")->as_array()) {
            out += m.find("class_name")->as_string() + "." + m.find("name")->as_string() + "@" +
                   std::to_string(m.find("line")->as_int()) + "=" + m.find("status")->as_string();
            // Records without rule_codes print no brackets, so "owns[]" means rules ran and found
            // nothing, while "owns" means the member is absent.
            if (const json::Value* codes = m.find("rule_codes")) out += json::to_string(*codes);
            out += " ";
        }
        return out;
    }
    // One "Class@line:rule " entry per violation, in answer order and with a trailing space that
    // the expected strings have to include.
    static std::string class_violations(const json::Value& v) {
        std::string out;
        for (const auto& c : v.find("class_violations")->as_array())
            out += c.find("class_name")->as_string() + "@" + std::to_string(c.find("line")->as_int()) + ":" +
                   c.find("rule")->as_string() + " ";
        return out;
    }
    // Lists member names in answer order, so a comparison catches a missing, added or moved
    // member.
    static std::string keys(const json::Value& v) {
        std::string out;
        for (const auto& [key, value] : v.as_object()) out += key + " ";
        return out;
    }

    testing::TempDir ws_, cache_;
};

// A method shadowed in the MRO of any class of the file is decorated
// "shadowed", whichever class comes first; classes of other files are not
// decorated.
TEST_F(Decorations, OneRecordPerMethodWithTheHighestRankingStatus) {
    // B.run calls super().run(), so it overrides without breaking the chain and gets no rule code.
    ws_.write("ab.py",
              "class A:\n"                         // 1
              "    def run(self):\n"               // 2
              "        return 1\n"                 // 3
              "    @property\n"                    // 4
              "    def keep(self): return 2\n"     // 5
              "class B(A):\n"                      // 6
              "    def run(self):\n"               // 7
              "        return super().run()\n");   // 8
    // The subclass comes first here, which checks that A.run is still found to be shadowed by a
    // class written above it.
    ws_.write("ba.py",
              "class B(A):\n"                      // 1
              "    def run(self): return 1\n"      // 2
              "class A:\n"                         // 3
              "    def run(self): return 2\n");    // 4
    ws_.write("other.py", "from ab import A\nclass C(A):\n    def run(self): return 5\n");
    const auto answers = decorate(std::vector<std::string>{"ab.py", "ba.py", "other.py"});
    EXPECT_EQ(methods(answers[0]), R"(A.keep@5=owns[] A.run@2=shadowed[] B.run@7=overrides[] )");
    EXPECT_EQ(keys(answers[0]), "type file methods class_violations error ");
    // This B.run never calls super().run(), hence VTN005, and A's record still precedes B's
    // although A is written second.
    EXPECT_EQ(methods(answers[1]), R"(A.run@4=shadowed[] B.run@2=overrides["VTN005"] )");
    // Only C's own methods: A lives in another file.
    EXPECT_EQ(methods(answers[2]), R"(C.run@3=overrides["VTN005"] )");

    // Every member of a record, in order, with its navigation targets.
    const auto& run = answers[0].find("methods")->as_array().at(2);
    const std::string root = ws_.path().string();
    // The method's own line is 7, while the navigation targets carry the class lines, 6 for B and
    // 1 for A.
    EXPECT_EQ(json::to_string(run),
              R"({"line":7,"name":"run","status":"overrides","class_name":"B","effective_class":"B","overridden_by":[],)"
              R"("has_downstream_overrides":false,"mro_targets":[{"name":"B","file":")" + root +
                  R"(/ab.py","line":6},{"name":"A","file":")" + root +
                  R"(/ab.py","line":1}],"overrider_targets":[],"rule_codes":[],"rule_violations":[]})");
    // Index 1 is A.run. Its effective class is B because B's definition comes first in B's MRO.
    const auto& a_run = answers[0].find("methods")->as_array().at(1);
    EXPECT_EQ(json::to_string(*a_run.find("effective_class")), R"("B")");
}

TEST_F(Decorations, OverridersAreNavigationTargets) {
    ws_.write("base.py", "class Base:\n    def go(self): return 1\n");
    // Kid lives in another file, so the answer for base.py has to draw on the workspace and not
    // just on the requested file. Kid counts as an overrider even though it calls super().
    ws_.write("kid.py", "from base import Base\nclass Kid(Base):\n    def go(self): return super().go()\n");
    const auto base = decorate("base.py");
    const auto& go = base.find("methods")->as_array().at(0);
    EXPECT_EQ(json::to_string(*go.find("overridden_by")), R"(["Kid"])");
    EXPECT_EQ(json::to_string(*go.find("overrider_targets")),
              R"([{"name":"Kid","file":")" + ws_.path().string() + R"(/kid.py","line":2}])");
}

// MRO failures and other class-level results become class violations, once
// per class and rule, on the class line when they name none.
TEST_F(Decorations, ClassLevelResultsAreClassViolations) {
    // Loop and Loop2 inherit from each other, so neither has an MRO. Bad lists X before its own
    // subclass Y, an order Python's linearisation cannot satisfy.
    ws_.write("mro.py",
              "class Loop(Loop2):\n    pass\nclass Loop2(Loop):\n    pass\n"
              "class X:\n    pass\nclass Y(X):\n    pass\nclass Bad(X, Y):\n    def f(self): return 1\n");
    const auto answer = decorate("mro.py");
    EXPECT_EQ(class_violations(answer), "Loop@1:VTN003 Loop2@3:VTN003 Bad@9:VTN002 ");
    // Bad has no valid MRO, yet its method still gets a record.
    EXPECT_EQ(methods(answer), "Bad.f@10=owns[] ");
}

// The workspace's configuration, suppression comments and test files all
// shape the rule results as they do for the cursor.
TEST_F(Decorations, ConfigurationSuppressionAndTestFiles) {
    const std::string classes =
        "class A:\n    def run(self): return 1\n    def stop(self): return 1\n"
        "class B(A):\n    def run(self): return 2\n    def stop(self): return 2  # noqa: VTN005 on purpose\n";
    ws_.write("m.py", classes);
    ws_.write("tests/test_m.py", classes);
    auto answers = decorate(std::vector<std::string>{"m.py", "tests/test_m.py"});
    EXPECT_EQ(methods(answers[0]), R"(A.run@2=shadowed[] A.stop@3=shadowed[] B.run@5=overrides["VTN005"] B.stop@6=overrides[] )");
    // Index 2 is B.run. The same source under tests/ still breaks the rule, but as a hint and with
    // a marker in the message.
    const auto& in_test = answers[1].find("methods")->as_array().at(2).find("rule_violations")->as_array().at(0);
    EXPECT_EQ(json::to_string(*in_test.find("severity")), R"("hint")");
    EXPECT_NE(in_test.find("message")->as_string().find("[test file]"), std::string::npos);

    ws_.write("pyproject.toml", "[tool.vantel]\nignore = ['VTN005']\n");
    // Uses the cache left by the first call, so the new configuration has to take effect even
    // though m.py is unchanged. The rule code goes away and the statuses stay.
    answers = decorate(std::vector<std::string>{"m.py"});
    EXPECT_EQ(methods(answers[0]), R"(A.run@2=shadowed[] A.stop@3=shadowed[] B.run@5=overrides[] B.stop@6=overrides[] )");
}

TEST_F(Decorations, FailuresAndOtherLanguages) {
    ws_.write("broken.py", "class A:\n    def f(self):\n        return (\n");
    // The byte E9 followed by a quote is not valid UTF-8, and the file declares no other encoding.
    ws_.write("latin.py", std::string("class A:\n    x = '\xE9'\n"));
    ws_.write("notes.txt", "class A: pass\n");
    // missing.py is never written. Putting the four in one process also shows that a failed
    // request does not stop the next.
    const auto answers = decorate(std::vector<std::string>{"broken.py", "latin.py", "notes.txt", "missing.py"});
    const auto failure = [](const json::Value& v) {
        return keys(v) + v.find("error_type")->as_string() + " " + v.find("error_category")->as_string();
    };
    EXPECT_EQ(failure(answers[0]), "type file methods error error_type error_category SyntaxError parse_transient");
    EXPECT_EQ(failure(answers[1]), "type file methods error error_type error_category UndecodableText internal");
    // The text looks like a class, but for a .txt file the answer is an empty method list with a
    // null error, not a failure.
    EXPECT_EQ(json::to_string(answers[2]),
              R"({"type":"decorations","file":")" + ws_.path().string() + R"(/notes.txt","methods":[],"error":null})");
    EXPECT_EQ(failure(answers[3]), "type file methods error error_type error_category FileNotFound file_missing");

    // A missing member fails the request; the generic error carries the type.
    const auto result = testing::run_process({VANTEL_EXECUTABLE}, R"({"type": "decorations", "file_path": "x.py"})"
                                                                  "\n",
                                             {"VANTEL_INDEX_CACHE_DIR=" + cache_.path().string()});
    // The request has no workspace_root.
    const auto generic = json::parse(testing::lines_of(result.out).at(0));
    EXPECT_EQ(json::to_string(*generic.find("type")), R"("decorations")");
    EXPECT_EQ(json::to_string(*generic.find("error_type")), R"("MissingMember")");
}

TEST_F(Decorations, TreeSitterFilesHaveStatusesWithoutRules) {
    if (!source_models::tree_sitter_available()) GTEST_SKIP() << "needs the tree-sitter front end";
    ws_.write("Shapes.java",
              "class Shape {\n  void draw() {}\n  void name() {}\n}\n"
              "class Square extends Shape {\n  void draw() {}\n}\n");
    ws_.write("Loop.java", "class A extends B {}\nclass B extends A {}\n");
    const auto answers = decorate(std::vector<std::string>{"Shapes.java", "Loop.java"});
    // With no rule results the statuses stand without brackets. Shape.draw is "overridden" here,
    // where the Python test expects "shadowed" for the same arrangement.
    EXPECT_EQ(methods(answers[0]), "Shape.draw@2=overridden Shape.name@3=owns Square.draw@6=overrides ");
    // The class_violations member is left out, not sent empty.
    EXPECT_EQ(keys(answers[0]), "type file methods error ");
    // An MRO failure in a tree-sitter file fails the whole request.
    EXPECT_EQ(json::to_string(*answers[1].find("type")), R"("decorations")");
    EXPECT_EQ(json::to_string(*answers[1].find("error_type")), R"("MroError")");
}

// Import cycles through the decorated file are class violations of each of
// its classes, on the line of the import that starts the cycle.
TEST_F(Decorations, ImportCyclesThroughTheFile) {
    ws_.write("pkg/__init__.py", "");
    ws_.write("pkg/a.py", "import os\ntry:\n    from .b import thing\nexcept ImportError:\n    pass\nclass A:\n    pass\n");
    ws_.write("pkg/b.py", "from pkg.c import other\n");
    // The cycle through a.py closes with the import under if True. The one inside later() leads
    // only to b.py.
    ws_.write("pkg/c.py", "def later():\n    from pkg import b\nif True:\n    import pkg.a\n");
    // Imports name the module lib, without the src directory, so the cycle is found only if src is
    // treated as an import root.
    ws_.write("src/lib/x.py", "from lib.y import z\nclass X:\n    pass\n");
    ws_.write("src/lib/y.py", "with open('f') as f:\n    import lib.x\n");
    ws_.write("src/lib/__init__.py", "");
    const auto answers = decorate(std::vector<std::string>{"pkg/a.py", "src/lib/x.py"});
    const auto violation = [](const json::Value& v) {
        const auto& c = v.find("class_violations")->as_array().at(0);
        return c.find("class_name")->as_string() + "@" + std::to_string(c.find("line")->as_int()) + " " +
               c.find("rule")->as_string() + " " + c.find("message")->as_string();
    };
    // The line is that of the import, 3, and not that of class A, 6. The path starts and ends with
    // the decorated file.
    EXPECT_EQ(violation(answers[0]), "A@3 VTN007 Circular import: pkg/a.py -> pkg/b.py -> pkg/c.py -> pkg/a.py");
    EXPECT_EQ(violation(answers[1]), "X@1 VTN007 Circular import: src/lib/x.py -> src/lib/y.py -> src/lib/x.py");
}

}  // namespace
}  // namespace vantel
