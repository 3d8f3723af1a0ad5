/*
 * Runs PythonEnvironment against a CPython 3.12 interpreter and against small scripts, and checks
 * how it locates modules, lists package directories and describes classes. The fixture puts its
 * own packages on PYTHONPATH, and planted code writes a marker file if it runs; tests then require
 * that the marker is absent. Environment variables and the current directory affect an interpreter
 * when it starts, so tests change those first and then call set_interpreter() or stop(), and the
 * next query starts a new process. Queries that fail give an empty answer rather than an
 * exception.
 */
#include "hierarchy_resolution/python_environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <optional>

#include "support/cpython.h"
#include "support/temp_dir.h"

namespace vantel::hierarchy_resolution {
namespace {

using testing::TempDir;

class PythonEnvironmentTest : public ::testing::Test {
protected:
    // Without an interpreter python_ stays empty and the skip returns before PYTHONPATH is
    // touched; TearDown checks the same field and then has nothing to restore.
    void SetUp() override {
        python_ = testing::find_cpython312().value_or("");
        if (python_.empty()) GTEST_SKIP() << "no CPython 3.12 interpreter";
        // An installed-package directory of our own, reached through PYTHONPATH.
        packages_.write("fakepkg/__init__.py",
                        "import sys\n"
                        "open(" + quoted(ran_marker()) + ", 'w').close()\n"
                        "print('noise on stdout'); print('noise on stderr', file=sys.stderr)\n"
                        "class Widget:\n"
                        "    size = 3\n"
                        "    def __init__(self): pass\n"
                        "    def _private(self): pass\n"
                        "    def draw(self): pass\n"
                        "    @property\n"
                        "    def area(self): return 1\n"
                        "    @classmethod\n"
                        "    def make(cls): return cls()\n"
                        "    class Inner: pass\n");
        packages_.write("fakepkg/sub.py", "class Part: pass\n");
        packages_.write("blocker/__init__.py", "import time\ntime.sleep(120)\n");
        // Stays unset when there was no PYTHONPATH, so TearDown can tell removing the variable
        // from putting back an old value.
        if (const char* old = std::getenv("PYTHONPATH")) old_pythonpath_ = old;
        ::setenv("PYTHONPATH", packages_.path().c_str(), 1);
        // Comes after setenv, since the interpreter takes PYTHONPATH from the environment it is
        // started with.
        environment_.set_interpreter(python_);
    }
    void TearDown() override {
        environment_.stop();
        if (python_.empty()) return;
        if (old_pythonpath_) ::setenv("PYTHONPATH", old_pythonpath_->c_str(), 1);
        else ::unsetenv("PYTHONPATH");
    }

    // A Python string literal of the path.
    static std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }
    // Where planted code leaves its mark when it runs; nothing may write it.
    std::filesystem::path ran_marker() const { return marks_.path() / "ran"; }
    // One line with its newline, so it can make up a whole module or finish an import line in a
    // .pth file.
    std::string marking_code() const { return "open(" + quoted(ran_marker()) + ", 'w').close()\n"; }

    std::string python_;
    std::optional<std::string> old_pythonpath_;
    TempDir packages_, marks_;
    // Declared last and so destroyed first, while the directories its interpreter may be using
    // still exist.
    PythonEnvironment environment_;
};

TEST_F(PythonEnvironmentTest, LooksUpModulesAndPackages) {
    const auto package = environment_.find_module("fakepkg");
    ASSERT_TRUE(package.has_value());
    EXPECT_EQ(package->origin, (packages_.path() / "fakepkg" / "__init__.py").string());
    ASSERT_TRUE(package->package_paths.has_value());
    // A package's search path is its own directory; a plain module such as fakepkg.sub has none,
    // which is how the two are told apart.
    EXPECT_EQ(*package->package_paths, std::vector<std::string>{(packages_.path() / "fakepkg").string()});

    const auto module = environment_.find_module("fakepkg.sub");
    ASSERT_TRUE(module.has_value());
    EXPECT_EQ(module->origin, (packages_.path() / "fakepkg" / "sub.py").string());
    EXPECT_FALSE(module->package_paths.has_value());

    // A frozen standard-library module is reported by its source file.
    const auto frozen = environment_.find_module("abc");
    ASSERT_TRUE(frozen && frozen->origin);
    EXPECT_TRUE(frozen->origin->ends_with("/abc.py")) << *frozen->origin;

    EXPECT_FALSE(environment_.find_module("no_such_module_anywhere").has_value());
    EXPECT_FALSE(environment_.find_module("fakepkg.missing").has_value());
    EXPECT_FALSE(environment_.find_module("").has_value());
    EXPECT_FALSE(std::filesystem::exists(ran_marker()));  // fakepkg/__init__.py never ran
}

// Modules are found on disk as the import system finds them, without
// running a package's __init__ on the way to its submodules.
TEST_F(PythonEnvironmentTest, FindsEveryKindOfModuleWithoutImporting) {
    packages_.write("nspkg/inner.py", "class Inner: pass\n");  // a namespace package
    // An empty file could not be loaded as an extension module, nor the .pyc below as bytecode, so
    // finding them shows that a lookup goes by file name and does not load.
    packages_.write("native.so", "");
    packages_.write("compiled.pyc", "");
    // both exists as a package and as a module in the same directory; Python's finder prefers the
    // package, and so must the lookup.
    packages_.write("both/__init__.py", "");
    packages_.write("both.py", "");
    packages_.write("sidefx/__init__.py", marking_code());
    packages_.write("sidefx/deep/__init__.py", marking_code());
    packages_.write("sidefx/deep/leaf.py", "class Leaf: pass\n");
    const std::string dir = packages_.path().string();
    struct Case {
        const char* name;
        std::optional<std::string> origin;                    // nullopt: no origin at all
        std::optional<std::vector<std::string>> package_paths;  // nullopt: a plain module
    };
    // A namespace package has directories but no file, hence no origin. sys is compiled into the
    // interpreter and gives the word built-in instead of a path.
    const Case cases[] = {
        {"nspkg", std::nullopt, std::vector<std::string>{dir + "/nspkg"}},
        {"nspkg.inner", dir + "/nspkg/inner.py", std::nullopt},
        {"native", dir + "/native.so", std::nullopt},
        {"compiled", dir + "/compiled.pyc", std::nullopt},
        {"both", dir + "/both/__init__.py", std::vector<std::string>{dir + "/both"}},
        {"sidefx.deep.leaf", dir + "/sidefx/deep/leaf.py", std::nullopt},
        {"sys", "built-in", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = environment_.find_module(c.name);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->origin, c.origin);
        EXPECT_EQ(found->package_paths, c.package_paths);
    }
    // leaf is a plain module and cannot have submodules. The last three names are relative or have
    // an empty part between or after dots, and are absent rather than errors.
    for (const char* missing : {"sidefx.deep.leaf.more", "nspkg.absent", ".relative", "a..b", "fakepkg."})
        EXPECT_FALSE(environment_.find_module(missing).has_value()) << missing;
    EXPECT_FALSE(std::filesystem::exists(ran_marker()));
}

TEST_F(PythonEnvironmentTest, ReportsOwnAttributesOfClassesLoadedAtStartOnly) {
    // Looking fakepkg up loads nothing, so its classes are never inspected.
    ASSERT_TRUE(environment_.find_module("fakepkg.sub").has_value());
    ASSERT_TRUE(environment_.find_module("fakepkg").has_value());
    // Widget is defined in fakepkg/__init__.py and Part in fakepkg/sub.py, so either would show up
    // here if a lookup had imported its module.
    EXPECT_FALSE(environment_.loaded_class_attributes("Widget").has_value());
    EXPECT_FALSE(environment_.loaded_class_attributes("Part").has_value());
    EXPECT_FALSE(std::filesystem::exists(ran_marker()));

    // Classes of the modules the interpreter loads by itself are, with
    // callables and descriptors told from plain values.
    auto own = [&](const char* name) {
        // Double-underscore names other than __init__ are dropped, and an absent class gives an
        // empty list, which makes the searches below fail.
        std::vector<std::pair<std::string, bool>> got;
        if (const auto attrs = environment_.loaded_class_attributes(name))
            for (const auto& a : *attrs)
                if (a.name.rfind("__", 0) != 0 || a.name == "__init__") got.emplace_back(a.name, a.callable_or_descriptor);
        return got;
    };
    using Pairs = std::vector<std::pair<std::string, bool>>;
    const Pairs spec = own("ModuleSpec");  // properties and methods, from importlib's bootstrap
    // parent, has_location and cached are properties, which are not callable but are descriptors,
    // so they carry true.
    for (const auto& expected : Pairs{{"__init__", true}, {"parent", true}, {"has_location", true}, {"cached", true}})
        EXPECT_NE(std::find(spec.begin(), spec.end(), expected), spec.end()) << expected.first;
    const Pairs importer = own("BuiltinImporter");  // a class attribute, class and static methods
    // _ORIGIN is a plain value on the class, the one member here that must carry false.
    for (const auto& expected : Pairs{{"_ORIGIN", false}, {"find_spec", true}, {"create_module", true}})
        EXPECT_NE(std::find(importer.begin(), importer.end(), expected), importer.end()) << expected.first;
    EXPECT_TRUE(environment_.loaded_class_attributes("KeyError").has_value());  // a builtin
    EXPECT_FALSE(environment_.package_directories().empty());
}

TEST_F(PythonEnvironmentTest, NeverImportsFromTheCurrentDirectory) {
    TempDir workspace;
    const auto marker = workspace.path() / "imported";
    workspace.write("wsmod/__init__.py", "open(" + std::string("'") + marker.string() + "', 'w').close()\n");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(workspace.path());
    environment_.stop();  // start afresh from inside the workspace
    // An ordinary import lookup of a submodule runs the parent's __init__ first, so asking for
    // wsmod.sub would leave the marker if the current directory were searched.
    const auto found = environment_.find_module("wsmod.sub");
    std::filesystem::current_path(previous);
    EXPECT_FALSE(found.has_value());
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Code planted where a plain interpreter would run it: in the current
// directory (the backend may run inside the workspace), the user's site
// directory, and packages the lookups name. None of it may run.
TEST_F(PythonEnvironmentTest, NoPlantedCodeRunsFromTheWorkspaceOrTheUserSite) {
    TempDir workspace;
    const std::string mark = marking_code();
    // The names shadow standard modules and the customization modules that Python's site start-up
    // imports by itself.
    for (const char* file : {"os.py", "json.py", "typing.py", "abc.py", "site.py", "sitecustomize.py",
                             "usercustomize.py", "wspkg/__init__.py", "wspkg/sub/__init__.py"})
        workspace.write(file, mark);
    // Python's site module executes .pth lines that begin with import, so this line would leave
    // the marker if it were processed that way.
    workspace.write("evil.pth", "import os; " + mark);
    workspace.write("wspkg/sub/mod.py", "class Base2: pass\n");
    // The user's site directory, moved into the workspace.
    const std::string user_site = "userbase/lib/python3.12/site-packages/";
    for (const char* file : {"sitecustomize.py", "usercustomize.py", "userpkg/__init__.py"})
        workspace.write(user_site + file, mark);
    workspace.write(user_site + "evil.pth", "import os; " + mark);
    workspace.write(user_site + "userpkg/sub.py", "class UserBase: pass\n");
    // An installed package on the path whose __init__ has side effects.
    packages_.write("markpkg/__init__.py", mark);
    packages_.write("markpkg/sub.py", "class Base2: pass\n");
    ::setenv("PYTHONUSERBASE", (workspace.path() / "userbase").c_str(), 1);
    ::setenv("PYTHONSTARTUP", (workspace.path() / "os.py").c_str(), 1);

    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(workspace.path());
    environment_.stop();  // start afresh from inside the workspace
    // Answers are collected first and checked later, because the current directory and the
    // variables must be back in place even if a check ends the test.
    std::vector<std::pair<std::string, std::optional<ModuleLocation>>> found;
    for (const char* name : {"wspkg.sub.mod", "wspkg", "os", "json", "typing", "markpkg.sub", "userpkg.sub"})
        found.emplace_back(name, environment_.find_module(name));
    const auto dirs = environment_.package_directories();
    // Base2 is defined in both wspkg/sub/mod.py and markpkg/sub.py, so the answer is empty only if
    // neither was loaded by the lookups above.
    const auto attributes = environment_.loaded_class_attributes("Base2");
    std::filesystem::current_path(previous);
    ::unsetenv("PYTHONUSERBASE");
    ::unsetenv("PYTHONSTARTUP");

    EXPECT_FALSE(std::filesystem::exists(ran_marker()));
    const std::string ws = workspace.path().string() + "/";
    for (const auto& [name, location] : found) {
        SCOPED_TRACE(name);
        if (name.rfind("wspkg", 0) == 0) {
            EXPECT_FALSE(location.has_value());  // the current directory is not on the path
            continue;
        }
        ASSERT_TRUE(location && location->origin);
        // The standard library's, not the planted module of that name.
        if (name == "markpkg.sub") EXPECT_EQ(*location->origin, packages_.path().string() + "/markpkg/sub.py");
        else if (name == "userpkg.sub") EXPECT_EQ(*location->origin, ws + user_site + "userpkg/sub.py");
        else EXPECT_NE(location->origin->rfind(ws, 0), 0u) << *location->origin;
    }
    EXPECT_NE(std::find(dirs.begin(), dirs.end(), ws + user_site.substr(0, user_site.size() - 1)), dirs.end());
    EXPECT_FALSE(attributes.has_value());
}

// An environment that came with the checkout: its site directory holds a
// .pth file, sitecustomize and usercustomize, and packages with side
// effects. Its packages are found, as data; its code never runs.
TEST_F(PythonEnvironmentTest, AnEnvironmentInTheWorkspaceRunsNoneOfItsCode) {
    TempDir workspace;
    const std::string mark = marking_code();
    const std::filesystem::path interpreter(python_);
    const std::string site = ".venv/lib/python3.12/site-packages/";
    // pyvenv.cfg marks a virtual environment: home points at the directory of the base
    // interpreter, and the second setting keeps the system's site-packages off its path.
    workspace.write(".venv/pyvenv.cfg", "home = " + interpreter.parent_path().string() +
                                            "\ninclude-system-site-packages = false\n");
    std::filesystem::create_directories(workspace.path() / ".venv/bin");
    // A link is enough: Python looks for pyvenv.cfg relative to the path it was started by, so the
    // same binary acts as the workspace's interpreter.
    std::filesystem::create_symlink(interpreter, workspace.path() / ".venv/bin/python");
    for (const char* file : {"sitecustomize.py", "usercustomize.py", "venvpkg/__init__.py"})
        workspace.write(site + file, mark);
    workspace.write(site + "venvpkg/sub.py", "class VenvBase:\n    def run(self): pass\n");
    // Two lines with different fates: the import line must not be executed, while the directory
    // after it must join the search path so that pthmod is found.
    workspace.write(site + "extra.pth", "import os; " + mark + (workspace.path() / "extra").string() + "\n");
    workspace.write("extra/pthmod.py", "class FromPth: pass\n");

    environment_.set_interpreter((workspace.path() / ".venv/bin/python").string());
    const auto sub = environment_.find_module("venvpkg.sub");
    const auto through_pth = environment_.find_module("pthmod");
    const auto dirs = environment_.package_directories();
    EXPECT_FALSE(environment_.loaded_class_attributes("VenvBase").has_value());
    EXPECT_FALSE(std::filesystem::exists(ran_marker()));

    const std::string ws = workspace.path().string() + "/";
    ASSERT_TRUE(sub && sub->origin);
    EXPECT_EQ(*sub->origin, ws + site + "venvpkg/sub.py");
    ASSERT_TRUE(through_pth && through_pth->origin);
    EXPECT_EQ(*through_pth->origin, ws + "extra/pthmod.py");
    // The environment's own site directory, without the system's.
    ASSERT_FALSE(dirs.empty());
    EXPECT_EQ(dirs.front(), ws + site.substr(0, site.size() - 1));
    // The grandparent of the interpreter is its installation prefix, /usr for /usr/bin/python3.12,
    // and no reported directory may begin with it.
    for (const auto& dir : dirs) EXPECT_NE(dir.rfind(interpreter.parent_path().parent_path().string(), 0), 0u) << dir;
}

TEST_F(PythonEnvironmentTest, AHangingQueryIsAbsentAndTheHelperRestarts) {
    // blocker's __init__ sleeps for two minutes: a lookup that ran it would time out.
    packages_.write("blocker/anything.py", "");
    environment_.set_query_timeout(std::chrono::milliseconds(10000));
    EXPECT_TRUE(environment_.find_module("blocker.anything").has_value());
    // An interpreter that hangs on its first start only.
    const std::string hung = (marks_.path() / "hung").string();
    // The first run creates the file hung and sleeps; a later run sees it and hands its arguments
    // to the real interpreter. exec replaces the shell, so the sleep runs in the script's own
    // process.
    const std::string wrapper = marks_.write("hang-once",
                                            "#!/bin/sh\n"
                                            "if [ ! -e '" + hung + "' ]; then : > '" + hung + "'; exec sleep 120; fi\n"
                                            "exec '" + python_ + "' \"$@\"\n").string();
    ::chmod(wrapper.c_str(), 0755);
    environment_.set_interpreter(wrapper);
    environment_.set_query_timeout(std::chrono::milliseconds(500));
    // fakepkg exists, so the absence comes from the 500 ms limit and not from a failed search.
    EXPECT_FALSE(environment_.find_module("fakepkg").has_value());
    environment_.set_query_timeout(std::chrono::milliseconds(10000));
    // There is no set_interpreter() in between: the query after a timeout has to start a new
    // process by itself.
    EXPECT_TRUE(environment_.find_module("fakepkg").has_value());
}

TEST(PythonEnvironment, MissingOrDyingInterpretersGiveAbsent) {
    // A path that cannot be started, and two commands that exit at once, one with failure and one
    // with success. No CPython is needed, so the fixture is not used.
    for (const char* interpreter : {"/nonexistent/python3", "false", "true"}) {
        SCOPED_TRACE(interpreter);
        PythonEnvironment environment;
        environment.set_interpreter(interpreter);
        EXPECT_FALSE(environment.find_module("os").has_value());
        EXPECT_TRUE(environment.package_directories().empty());
        EXPECT_FALSE(environment.loaded_class_attributes("object").has_value());
    }
}

TEST(PythonEnvironment, AnInterpreterThatDiesAtOnceIsNotStartedForEveryQuery) {
    TempDir dir;
    const std::string starts = (dir.path() / "starts").string();
    // Each start adds one line to the file before the script exits, so the file counts the starts.
    const std::string script = dir.write("dying-python", "#!/bin/sh\necho started >> '" + starts + "'\nexit 1\n").string();
    ::chmod(script.c_str(), 0755);
    PythonEnvironment environment;
    environment.set_interpreter(script);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(environment.find_module("os").has_value());
    std::ifstream in(starts);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One line after five queries: the failed start is remembered and the other four answer
    // without trying again.
    EXPECT_EQ(all, "started\n");

    environment.set_interpreter(script);  // choosing an interpreter tries it again
    EXPECT_FALSE(environment.find_module("os").has_value());
}

}  // namespace
}  // namespace vantel::hierarchy_resolution
