// Cursor answers on shapes that real packages have: a package importable
// from the workspace itself, relative imports named like installed
// packages, and class names defined twice in one file.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "support/cpython.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace vantel {
namespace {

class ResolutionCases : public ::testing::Test {
protected:
    void SetUp() override { python_ = testing::find_cpython312().value_or(""); }

    // One cursor request; the helper interpreter (when there is one) imports
    // from `python_path`.
    json::Value cursor(const std::string& file, int line, const std::string& python_path) {
        const std::string root = ws_.path().string();
        const std::string request = R"({"file_path": ")" + root + "/" + file + R"(", "cursor_line": )" +
                                    std::to_string(line) + R"(, "cursor_col": 4, "workspace_root": ")" + root + "\"}\n";
        const auto result = testing::run_process(
            {VANTEL_EXECUTABLE}, request,
            {"VANTEL_INDEX_CACHE_DIR=" + cache_.path().string(), "VANTEL_PYTHON=" + (python_.empty() ? "/none" : python_),
             "PYTHONPATH=" + python_path});
        EXPECT_EQ(result.err, "");
        return json::parse(testing::lines_of(result.out).at(0));
    }
    // "Name:source@file" for each class of the chain, files relative to `base`.
    static std::string chain(const json::Value& v, const std::string& base) {
        std::string out;
        for (const auto& e : v.find("mro_chain")->as_array()) {
            std::string file = e.find("file")->as_string();
            if (file.rfind(base + "/", 0) == 0) file = file.substr(base.size() + 1);
            out += e.find("name")->as_string() + ":" + e.find("source")->as_string() + "@" + file + " ";
        }
        return out;
    }
    static std::string methods(const json::Value& v) {
        std::string out;
        for (const auto& m : v.find("methods")->as_array())
            out += m.find("defined_in")->as_string() + "." + m.find("name")->as_string() + "=" +
                   m.find("status")->as_string() + " ";
        return out;
    }

    testing::TempDir ws_, cache_, packages_;
    std::string python_;
};

// The helper interpreter imports `pkg` from the workspace itself, as after a
// development install: what it finds there is the workspace's own, so no base
// is pruned and the order is Python's.
TEST_F(ResolutionCases, APackageImportableFromTheWorkspaceIsTheWorkspaces) {
    if (python_.empty()) GTEST_SKIP() << "no CPython 3.12 interpreter";
    ws_.write("pkg/__init__.py", "");
    ws_.write("pkg/base.py", "class Root:\n    def r(self): pass\n");
    ws_.write("pkg/node.py", "from .base import Root\nclass Node(Root):\n    pass\n");
    ws_.write("pkg/extra/__init__.py", "");
    ws_.write("pkg/extra/flag.py", "from pkg.base import Root\nclass Flag(Root):\n    pass\n");
    ws_.write("pkg/leaf.py",
              "from .node import Node\nfrom pkg.extra.flag import Flag\nclass Leaf(Node, Flag):\n    def go(self): pass\n");
    const auto leaf = cursor("pkg/leaf.py", 4, ws_.path().string());
    EXPECT_EQ(chain(leaf, ws_.path().string()),
              "Leaf:workspace@pkg/leaf.py Node:workspace@pkg/node.py Flag:workspace@pkg/extra/flag.py "
              "Root:workspace@pkg/base.py ");
    EXPECT_EQ(json::to_string(*leaf.find("name_collisions")), "[]");

    // An environment inside the root, below a directory the walk skips, stays external.
    packages_.write("unused", "");
    ws_.write(".venv/lib/ext/__init__.py", "class Base:\n    def b(self): pass\n");
    ws_.write("app.py", "from ext import Base\nclass App(Base):\n    pass\n");
    const auto app = cursor("app.py", 3, (ws_.path() / ".venv/lib").string());
    EXPECT_EQ(chain(app, ws_.path().string()), "App:workspace@app.py Base:external@.venv/lib/ext/__init__.py ");
}

// A relative import names the module beside the file, even when an installed
// package shares its last name; the installed package is not asked first.
TEST_F(ResolutionCases, RelativeImportsResolveBesideTheFileFirst) {
    packages_.write("click/__init__.py", "class Command:\n    def installed(self): pass\n");
    packages_.write("models/__init__.py", "class Model:\n    def installed(self): pass\n");
    ws_.write("app/__init__.py", "");
    ws_.write("app/click.py", "class Command:\n    def invoke(self): pass\n");
    ws_.write("app/cmds.py", "from .click import Command\nclass Cmd(Command):\n    pass\n");
    ws_.write("app/pkg/__init__.py", "class Exported:\n    def e(self): pass\n");
    ws_.write("app/pkg/models.py", "class Model:\n    def m(self): pass\n");
    ws_.write("app/sub/__init__.py", "");
    ws_.write("app/sub/views.py",
              "from ..pkg.models import Model\nfrom ..pkg import Exported as E\nclass View(Model, E):\n    pass\n");
    const std::string base = ws_.path().string();
    const std::pair<std::pair<const char*, int>, const char*> cases[] = {
        {{"app/cmds.py", 3}, "Cmd:workspace@app/cmds.py Command:workspace@app/click.py "},
        {{"app/sub/views.py", 4},
         "View:workspace@app/sub/views.py Model:workspace@app/pkg/models.py E:workspace@app/pkg/__init__.py "},
    };
    for (const auto& [where, expected] : cases)
        EXPECT_EQ(chain(cursor(where.first, where.second, packages_.path().string()), base), expected) << where.first;
}

// The analysed class is the one whose definition encloses the cursor, not
// the first class of that name in the file.
TEST_F(ResolutionCases, TheClassAroundTheCursorIsAnalysedWhenItsNameRepeats) {
    ws_.write("nested.py",
              "class X:\n"                         // 1
              "    def top_only(self): return 1\n"  // 2
              "class Outer:\n"                     // 3
              "    class X:\n"                     // 4
              "        def nested_only(self):\n"   // 5
              "            return 2\n");           // 6
    ws_.write("conditional.py",
              "import sys\n"                       // 1
              "if sys.version_info >= (3, 12):\n"  // 2
              "    class X:\n"                     // 3
              "        def new(self): return 1\n"  // 4
              "else:\n"                            // 5
              "    class X:\n"                     // 6
              "        def old(self): return 0\n");  // 7
    const std::tuple<const char*, int, const char*, int> cases[] = {
        {"nested.py", 6, "X.nested_only=owns ", 4},
        {"nested.py", 2, "X.top_only=owns ", 1},
        {"conditional.py", 7, "X.old=owns ", 6},
        {"conditional.py", 4, "X.new=owns ", 3},
    };
    for (const auto& [file, line, expected, class_line] : cases) {
        SCOPED_TRACE(std::string(file) + ":" + std::to_string(line));
        const auto answer = cursor(file, line, packages_.path().string());
        EXPECT_EQ(methods(answer), expected);
        EXPECT_EQ(answer.find("mro_chain")->as_array().at(0).find("line")->as_int(), class_line);
        EXPECT_EQ(json::to_string(*answer.find("cursor_status")), R"("owns")");
    }
}

// The backend runs inside the workspace, which plants modules that would
// leave a mark if any ran: modules named like the standard library's,
// sitecustomize, usercustomize and a .pth file, and a package imported
// from. An installed package whose __init__ leaves the mark is imported
// from too. Its class is found all the same; nothing runs.
TEST_F(ResolutionCases, NoWorkspaceOrPackageCodeRunsWhileResolving) {
    if (python_.empty()) GTEST_SKIP() << "no CPython 3.12 interpreter";
    const std::string marker = (cache_.path() / "ran").string();
    const std::string mark = "open('" + marker + "', 'w').close()\n";
    for (const char* file : {"os.py", "json.py", "typing.py", "sitecustomize.py", "usercustomize.py",
                             "localpkg/__init__.py"})
        ws_.write(file, mark);
    ws_.write("evil.pth", "import os; " + mark);
    ws_.write("localpkg/sub.py", "class Local:\n    def l(self): pass\n");
    packages_.write("markpkg/__init__.py", mark);
    packages_.write("markpkg/sub.py", "class Base2:\n    def b(self): pass\n");
    ws_.write("app.py",
              "import typing\nfrom markpkg.sub import Base2\nfrom localpkg.sub import Local\n"
              "class App(Base2, Local):\n    def go(self): pass\n");
    const std::string root = ws_.path().string();
    const auto result = testing::run_process(
        {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\"", root, VANTEL_EXECUTABLE},
        R"({"file_path": ")" + root + R"(/app.py", "cursor_line": 5, "cursor_col": 4, "workspace_root": ")" + root +
            "\"}\n",
        {"VANTEL_INDEX_CACHE_DIR=" + cache_.path().string(), "VANTEL_PYTHON=" + python_,
         "PYTHONPATH=" + packages_.path().string()});
    EXPECT_EQ(result.err, "");
    const auto app = json::parse(testing::lines_of(result.out).at(0));
    EXPECT_EQ(chain(app, root),
              "App:workspace@app.py Base2:external@" + packages_.path().string() +
                  "/markpkg/sub.py Local:workspace@localpkg/sub.py ");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace vantel
