#include "hierarchy_resolution/external_lookup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "support/cpython.h"
#include "support/temp_dir.h"

namespace vantel::hierarchy_resolution {
namespace {

TEST(CappedCache, DropsTheEarliestHalfBeyondTheCap) {
    CappedCache<int> cache;
    for (int i = 0; i < 4097; ++i) cache.store("k" + std::to_string(i), i);
    EXPECT_EQ(cache.size(), 4097u);
    cache.store("k4097", 4097);  // the 4098th store first brings the cache down to 2049
    EXPECT_EQ(cache.size(), 2050u);
    EXPECT_EQ(cache.find("k2047"), nullptr);
    ASSERT_NE(cache.find("k2048"), nullptr);
    EXPECT_EQ(*cache.find("k4097"), 4097);

    CappedCache<int> halved(2);  // twice the weight per name
    for (int i = 0; i < 2050; ++i) halved.store("n" + std::to_string(i), i);
    EXPECT_EQ(halved.size(), 2049u - 1024u + 1u);
    EXPECT_EQ(halved.find("n1023"), nullptr);
    EXPECT_NE(halved.find("n1024"), nullptr);
}

TEST(ExternalLookup, OwnMethodsKeepCallablesAndInit) {
    const std::vector<ClassAttribute> attributes = {
        {"__module__", false}, {"size", false}, {"__init__", true}, {"_helper", true},
        {"draw", true},        {"area", true},  {"__repr__", true}, {"Inner", true},
    };
    EXPECT_EQ(extract_own_methods(attributes), (MethodList{"__init__", "draw", "area", "Inner"}));
    EXPECT_EQ(extract_own_methods({{"value", false}}), MethodList{});
}

TEST(ExternalLookup, StandardLibraryNamesAreNeverInspected) {
    python_environment().set_interpreter("/nonexistent/python");  // any question would give absent
    installed_environment().runtime_methods.store("Mixin", MethodList{});
    EXPECT_FALSE(inspect_class_methods_at_runtime("Logger").has_value());
    ASSERT_NE(installed_environment().runtime_methods.find("Logger"), nullptr);
    // An empty list is a result of its own, not "absent".
    const auto mixin = inspect_class_methods_at_runtime("Mixin");
    ASSERT_TRUE(mixin.has_value());
    EXPECT_TRUE(mixin->empty());
    installed_environment().runtime_methods.clear();
}

// The files the installed-package search parses for a name: those whose
// text has "class " and then a name starting with it, in the search's order,
// from the top directories of packages whose names do not start with '.' or '_'.
TEST(InstalledClassIndex, NamesTheFilesTheTextSearchWouldParse) {
    testing::TempDir site;
    site.write("alpha/a.py", "class Widget(Base):\n    pass\nclass WidgetBox: pass\n");
    site.write("alpha/b.py", "# a subclass Widget in a comment counts as text\n");
    site.write("alpha/nested/deep.py", "class Widget: pass\n");  // below the top directory
    site.write("beta/c.py", "class  Spaced: pass\nclass Gadget: pass\n");
    site.write("beta/d.txt", "class Widget: pass\n");
    site.write("_private/e.py", "class Widget: pass\n");
    site.write(".hidden/f.py", "class Widget: pass\n");
    site.write("loose.py", "class Widget: pass\n");  // not in a package directory
    const std::string dir = site.path().string();
    InstalledClassIndex index;
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"Widget", {dir + "/alpha/a.py", dir + "/alpha/b.py"}},
        {"WidgetB", {dir + "/alpha/a.py"}},
        {"Gadget", {dir + "/beta/c.py"}},
        {"Spaced", {}},  // the text search looked for exactly one blank
        {"Nothing", {}},
    };
    for (const auto& [name, expected] : cases) {
        auto got = index.candidates({dir}, name);
        std::sort(got.begin(), got.end());  // the search's order is the directories' listing order
        EXPECT_EQ(got, expected) << name;
    }

    // A package installed later is seen: the site directory changed.
    site.write("gamma/g.py", "class Late: pass\n");
    const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
    EXPECT_EQ(index.candidates({dir}, "Late"), std::vector<std::string>{dir + "/gamma/g.py"});
}

// Names that nothing defines, asked of the installed packages and of the
// runtime classes: the helper is asked once for the package directories and
// once for every runtime class, however many names there are, and the
// misses are remembered.
TEST(ExternalLookup, MissesCostNoQuestionEach) {
    const auto python = testing::find_cpython312();
    if (!python) GTEST_SKIP() << "no CPython 3.12 interpreter";
    auto& environment = installed_environment();
    environment.helper.set_interpreter(*python);
    const std::size_t before = environment.helper.questions_asked();
    for (int i = 0; i < 500; ++i) {
        const std::string name = "Undefined" + std::to_string(i);
        EXPECT_FALSE(find_class_in_site_packages(name).has_value()) << name;
        EXPECT_FALSE(inspect_class_methods_at_runtime(name).has_value()) << name;
    }
    EXPECT_EQ(environment.helper.questions_asked() - before, 2u);
    EXPECT_NE(environment.installed_packages.find("Undefined499"), nullptr);
    EXPECT_NE(environment.runtime_methods.find("Undefined499"), nullptr);
    // A class the interpreter loaded at its start is still inspected.
    const auto spec = inspect_class_methods_at_runtime("ModuleSpec");
    ASSERT_TRUE(spec.has_value());
    EXPECT_NE(std::find(spec->begin(), spec->end(), "parent"), spec->end());
    EXPECT_EQ(environment.helper.questions_asked() - before, 2u);

    const char* named = std::getenv("VANTEL_PYTHON");  // back to the process's own choice
    environment.helper.set_interpreter(named && *named ? named : "python3");
    environment.installed_packages.clear();
    environment.runtime_methods.clear();
    environment.installed_classes.clear();
}

}  // namespace
}  // namespace vantel::hierarchy_resolution
