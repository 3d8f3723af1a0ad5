#include "hierarchy_resolution/python_environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
    void SetUp() override {
        python_ = testing::find_cpython312().value_or("");
        if (python_.empty()) GTEST_SKIP() << "no CPython 3.12 interpreter";
        // An installed-package directory of our own, reached through PYTHONPATH.
        packages_.write("fakepkg/__init__.py",
                        "import sys\n"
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
        if (const char* old = std::getenv("PYTHONPATH")) old_pythonpath_ = old;
        ::setenv("PYTHONPATH", packages_.path().c_str(), 1);
        environment_.set_interpreter(python_);
    }
    void TearDown() override {
        environment_.stop();
        if (python_.empty()) return;
        if (old_pythonpath_) ::setenv("PYTHONPATH", old_pythonpath_->c_str(), 1);
        else ::unsetenv("PYTHONPATH");
    }

    std::string python_;
    std::optional<std::string> old_pythonpath_;
    TempDir packages_;
    PythonEnvironment environment_;
};

TEST_F(PythonEnvironmentTest, LooksUpModulesAndPackages) {
    const auto package = environment_.find_module("fakepkg");
    ASSERT_TRUE(package.has_value());
    EXPECT_EQ(package->origin, (packages_.path() / "fakepkg" / "__init__.py").string());
    ASSERT_TRUE(package->package_paths.has_value());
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
}

TEST_F(PythonEnvironmentTest, ReportsOwnAttributesOfLoadedClasses) {
    // Nothing has loaded fakepkg yet.
    EXPECT_FALSE(environment_.loaded_class_attributes("Widget").has_value());
    ASSERT_TRUE(environment_.find_module("fakepkg.sub").has_value());  // loads the parent package
    const auto attrs = environment_.loaded_class_attributes("Widget");
    ASSERT_TRUE(attrs.has_value());
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& a : *attrs)
        if (a.name.rfind("__", 0) != 0 || a.name == "__init__") got.emplace_back(a.name, a.callable_or_descriptor);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"size", false}, {"__init__", true}, {"_private", true}, {"draw", true},
        {"area", true},  {"make", true},     {"Inner", true},
    };
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(environment_.package_directories().empty());
}

TEST_F(PythonEnvironmentTest, NeverImportsFromTheCurrentDirectory) {
    TempDir workspace;
    const auto marker = workspace.path() / "imported";
    workspace.write("wsmod/__init__.py", "open(" + std::string("'") + marker.string() + "', 'w').close()\n");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(workspace.path());
    environment_.stop();  // start afresh from inside the workspace
    const auto found = environment_.find_module("wsmod.sub");
    std::filesystem::current_path(previous);
    EXPECT_FALSE(found.has_value());
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(PythonEnvironmentTest, AHangingQueryIsAbsentAndTheHelperRestarts) {
    environment_.set_query_timeout(std::chrono::milliseconds(500));
    EXPECT_FALSE(environment_.find_module("blocker.anything").has_value());
    environment_.set_query_timeout(std::chrono::milliseconds(10000));
    EXPECT_TRUE(environment_.find_module("fakepkg").has_value());
}

TEST(PythonEnvironment, MissingOrDyingInterpretersGiveAbsent) {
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
    const std::string script = dir.write("dying-python", "#!/bin/sh\necho started >> '" + starts + "'\nexit 1\n").string();
    ::chmod(script.c_str(), 0755);
    PythonEnvironment environment;
    environment.set_interpreter(script);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(environment.find_module("os").has_value());
    std::ifstream in(starts);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "started\n");

    environment.set_interpreter(script);  // choosing an interpreter tries it again
    EXPECT_FALSE(environment.find_module("os").has_value());
}

}  // namespace
}  // namespace vantel::hierarchy_resolution
