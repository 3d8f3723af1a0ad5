// The workspace_scan request and its four scans, through the executable.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "source_models/tree_sitter_frontend.h"
#include "support/cpython.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace vantel {
namespace {

// Scans small workspaces through the real executable and compares what is listed under dead_code.
// Each scan() starts a new process, parses its first response line and leaves its standard error
// in err_; records() then flattens the parsed answer into one short string. Both read root_, so a
// test with a workspace of its own must set root_ before it calls either.
class WorkspaceScan : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = ws_.path().string();
        // The expected strings hold line numbers from this text, so a line added in the middle
        // shifts them. Loop and Loop2 inherit from each other, and Broken lists Base ahead of
        // Base's own subclass Mid, so Python's method resolution order exists for none of the
        // three.
        ws_.write("m.py",
                  "class Base:\n"                      // 1
                  "    def run(self): return 1\n"      // 2
                  "    def only(self): return 5\n"     // 3
                  "    def hook(self): pass\n"         // 4
                  "class Mid(Base):\n"                 // 5
                  "    def run(self): return 2\n"      // 6
                  "class Leaf(Mid):\n"                 // 7
                  "    def run(self): return 3\n"      // 8
                  "class Mixin:\n"                     // 9
                  "    def go(self): return 4\n"       // 10
                  "class Handler:\n"                   // 11
                  "    def go(self): return 5\n"       // 12
                  "class App(Mixin, Handler):\n"       // 13
                  "    pass\n"                         // 14
                  "class Loop(Loop2):\n    pass\nclass Loop2(Loop):\n    def x(self): return 1\n"
                  "class Broken(Base, Mid):\n    def run(self): return 9\n");
        ws_.write("tests/test_m.py", "from m import Base, Mixin, Handler\nclass T(Base):\n    def only(self): return 0\n"
                                     "class TApp(Mixin, Handler):\n    pass\n");
    }
    // An empty mode leaves scan_mode out of the request. The interpreter is set to /none only when
    // env is empty, so a caller that passes any variable must also name VANTEL_PYTHON itself.
    json::Value scan(const std::string& mode, const std::vector<std::string>& env = {}) {
        std::string request = R"({"type": "workspace_scan", "workspace_root": ")" + root_ + "\"";
        if (!mode.empty()) request += R"(, "scan_mode": ")" + mode + "\"";
        std::vector<std::string> environment = {"VANTEL_INDEX_CACHE_DIR=" + cache_.path().string()};
        environment.insert(environment.end(), env.begin(), env.end());
        if (env.empty()) environment.push_back("VANTEL_PYTHON=/none");
        const auto result = testing::run_process({VANTEL_EXECUTABLE}, request + "}\n", environment);
        err_ = result.err;
        return json::parse(testing::lines_of(result.out).at(0));
    }
    // "file:Class.method@line" per record, with what follows in brackets.
    std::string records(const json::Value& v) const {
        std::string out;
        for (const auto& r : v.find("dead_code")->as_array()) {
            std::string file = r.find("file")->as_string();
            if (file.rfind(root_ + "/", 0) == 0) file = file.substr(root_.size() + 1);
            out += file + ":" + r.find("class_name")->as_string();
            if (const json::Value* method = r.find("method")) out += "." + method->as_string();
            out += "@" + std::to_string(r.find("line")->as_int());
            // A record with effective_class must also carry effective_line, which is read without
            // a check.
            if (const json::Value* effective = r.find("effective_class"))
                out += "[" + effective->as_string() + "@" + std::to_string(r.find("effective_line")->as_int()) + "]";
            if (const json::Value* via = r.find("via_class")) out += "<" + via->as_string();
            if (const json::Value* test = r.find("is_test"); test && test->as_bool()) out += " test";
            out += " ";
        }
        return out;
    }

    testing::TempDir ws_, cache_, packages_;
    std::string root_, err_;
};

TEST_F(WorkspaceScan, EachModeRunsItsScanAndListsUnderDeadCode) {
    // The deeper override replaces its parent's; a sibling base earlier in an
    // MRO makes the later one's method dead; a test subclass counts for nothing.
    const auto dead = scan("");
    // The request named no mode, so this also fixes dead as the default.
    EXPECT_EQ(json::to_string(*dead.find("scan_mode")), R"("dead")");
    EXPECT_EQ(records(dead), "m.py:Base.run@2[Leaf@8] m.py:Handler.go@12[Mixin@10] m.py:Mid.run@6[Leaf@8] ");
    EXPECT_EQ(records(scan("Unique")), records(dead));  // modes are compared exactly

    const auto unique = scan("unique");
    EXPECT_EQ(json::to_string(*unique.find("scan_mode")), R"("unique")");
    // T.only overrides Base.only; a pass body is a placeholder, not unique.
    EXPECT_EQ(records(unique), "m.py:Base.only@3 m.py:Handler.go@12 m.py:Mixin.go@10 ");
    // A class whose order cannot be computed is reported on standard error and the scan goes on to
    // list the others. err_ holds the output of the latest scan alone, so these checks must stay
    // ahead of the next scan() call.
    EXPECT_NE(err_.find("[VANTEL] scan_unique failed for Loop2 in " + root_ + "/m.py: MroError: "), std::string::npos);
    EXPECT_NE(err_.find("[VANTEL] scan_unique failed for Broken in " + root_ + "/m.py: MroError: "), std::string::npos);

    const auto conflicts = scan("conflicts");
    // Handler.go appears twice because conflicts are listed for each class that joins the two
    // bases: once through App and once through TApp, which is marked as a test. The dead scan
    // lists the same method once.
    EXPECT_EQ(records(conflicts), "m.py:Handler.go@12[Mixin@10]<App m.py:Handler.go@12[Mixin@10]<TApp test ");
    // The workspace imports nothing but its own module m, so there is no installed class to share
    // a name with.
    EXPECT_EQ(json::to_string(*scan("name_collisions").find("dead_code")), "[]");

    EXPECT_EQ(json::to_string(dead).rfind(R"({"type":"workspace_scan","scan_mode":"dead","dead_code":[)", 0), 0u);
    const auto first = dead.find("dead_code")->as_array().at(0);
    EXPECT_EQ(json::to_string(first), R"({"file":")" + root_ + R"(/m.py","class_name":"Base","method":"run","line":2,)"
                                      R"("status":"overridden","effective_class":"Leaf","effective_file":")" +
                                          root_ + R"(/m.py","effective_line":8})");
}

TEST_F(WorkspaceScan, ALongChainAcrossFilesWithOneThatDoesNotParse) {
    // C0 ... C59, two classes per file, each file importing the last class of
    // the one before; chain15.py (C30, C31) does not parse, so C32 starts a
    // chain of its own. Every class overrides run and owns own_i: the
    // deepest override of each chain wins, far past the hierarchy's depth limit.
    testing::TempDir ws;
    // File f defines C(2f) and C(2f+1) and imports C(2f-1). For f = 1 that is "from chain0 import
    // C1", then C2(C1) and C3(C2); file 0 has no import and C0 no base.
    for (int f = 0; f < 30; ++f) {
        std::string text = f ? "from chain" + std::to_string(f - 1) + " import C" + std::to_string(2 * f - 1) + "\n" : "";
        for (int i = 2 * f; i < 2 * f + 2; ++i)
            text += "class C" + std::to_string(i) + (i ? "(C" + std::to_string(i - 1) + ")" : "") +
                    ":\n    def run(self): return " + std::to_string(i) + "\n    def own_" + std::to_string(i) +
                    "(self): return 1\n";
        // One bad line at the end drops the whole file, including the two well-formed classes
        // above it.
        if (f == 15) text += "def broken(:\n";
        ws.write("chain" + std::to_string(f) + ".py", text);
    }
    root_ = ws.path().string();
    const auto dead = scan("dead");
    std::map<std::string, std::string> effective;  // class to the class overriding its run
    for (const auto& r : dead.find("dead_code")->as_array())
        effective[r.find("class_name")->as_string()] = r.find("effective_class")->as_string();
    std::map<std::string, std::string> expected;
    // The winners C29 and C59 are not overridden, so they have no entry, and neither have C30 and
    // C31. That leaves C0 to C28 and C32 to C58, 56 entries in all.
    for (int i = 0; i < 59; ++i)
        if (i < 29) expected["C" + std::to_string(i)] = "C29";
        else if (i >= 32) expected["C" + std::to_string(i)] = "C59";
    EXPECT_EQ(effective, expected);

    const auto unique = scan("unique");
    std::set<std::string> owned;
    for (const auto& r : unique.find("dead_code")->as_array())
        owned.insert(r.find("class_name")->as_string() + "." + r.find("method")->as_string());
    // Of the 60 classes, the two in chain15.py are lost, and each of the other 58 gives its own_i.
    // No run may appear here, since each one overrides or is overridden; a single one would raise
    // the count.
    EXPECT_EQ(owned.size(), 58u);
    EXPECT_TRUE(owned.count("C59.own_59") && owned.count("C0.own_0") && !owned.count("C30.own_30"));
}

TEST_F(WorkspaceScan, AnEmptyWorkspaceAndAMissingRoot) {
    testing::TempDir empty;
    // Called directly because scan() always sends a workspace_root and reads one response, while
    // here two requests share a process and the second has no root.
    const auto result = testing::run_process(
        {VANTEL_EXECUTABLE},
        R"({"type": "workspace_scan", "workspace_root": ")" + empty.path().string() + R"(", "scan_mode": "conflicts"})"
        "\n"
        R"({"type": "workspace_scan"})"
        "\n",
        {"VANTEL_INDEX_CACHE_DIR=" + cache_.path().string(), "VANTEL_PYTHON=/none"});
    const auto lines = testing::lines_of(result.out);
    EXPECT_EQ(lines.at(0), R"({"type":"workspace_scan","scan_mode":"conflicts","dead_code":[],"error":null})");
    EXPECT_NE(lines.at(1).find(R"("error_type":"MissingMember")"), std::string::npos);
}

TEST_F(WorkspaceScan, NameCollisionsWithInstalledClassesOncePerClassAndFile) {
    const auto python = testing::find_cpython312();
    if (!python) GTEST_SKIP() << "no CPython 3.12 interpreter";
    packages_.write("fakepkg/__init__.py", "class Provider:\n    pass\nclass BaseProvider(Provider):\n    def run(self): pass\n");
    ws_.write("provider.py", "from fakepkg import BaseProvider\nclass Provider(BaseProvider):\n    def run(self): pass\n"
                             "class Other(BaseProvider):\n    pass\n");
    const auto found = scan("name_collisions", {"VANTEL_PYTHON=" + *python, "PYTHONPATH=" + packages_.path().string()});
    // The workspace's Provider reaches the installed Provider through BaseProvider, hence
    // via_class. Other inherits from the same installed classes but shares a name with neither, so
    // it adds no record.
    EXPECT_EQ(json::to_string(*found.find("dead_code")),
              R"([{"file":")" + root_ + R"(/provider.py","class_name":"Provider","line":2,"status":"name_collision",)"
              R"("external_file":")" + packages_.path().string() + R"(/fakepkg/__init__.py","via_class":"BaseProvider"}])");
}

TEST_F(WorkspaceScan, TreeSitterClassesTakePart) {
    if (!source_models::tree_sitter_available()) GTEST_SKIP() << "needs the tree-sitter front end";
    ws_.write("J.java",
              "class Base {\n  void draw() {}\n}\nclass Kid extends Base {\n  void draw() {}\n  void draw(int a) {}\n}\n");
    EXPECT_NE(records(scan("dead")).find("J.java:Base.draw@2[Kid@"), std::string::npos);
}

}  // namespace
}  // namespace vantel
