#include "hierarchy_resolution/workspace_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "call_graph/caller_index.h"
#include "hierarchy_resolution/index_store.h"
#include "source_models/tree_sitter_frontend.h"
#include "support/temp_dir.h"

namespace vantel::hierarchy_resolution {
namespace {

namespace fs = std::filesystem;

TEST(WorkspaceIndex, ProximityCountsEqualSegmentsFromTheFileNameBackwards) {
    const std::tuple<const char*, const char*, int> cases[] = {
        {"pkg/a/util.py", "pkg/b/util.py", 1},
        {"pkg/a/util.py", "pkg/a/base.py", 0},
        {"/w/pkg/a/util.py", "/w/pkg/a/util.py", 5},
        {"/w/x/../pkg//util.py", "/v/pkg/util.py", 2},
        {"util.py", "./util.py", 1},
    };
    for (const auto& [a, b, score] : cases) EXPECT_EQ(proximity_score(a, b), score) << a << " " << b;
}

TEST(WorkspaceIndex, TestPathsAreJudgedInsideTheRoot) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"/w/tests/support/base.py", "/w", true},
        {"/w/src/testing/x.py", "/w", true},
        {"/w/src/test_x.py", "/w", false},  // only directory names count here
        {"/w/tests/app/x.py", "/w/tests", false},
    };
    for (const auto& [path, root, expected] : cases) EXPECT_EQ(is_test_path(path, root), expected) << path;
}

class WorkspaceIndexFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!source_models::tree_sitter_available()) GTEST_SKIP() << "needs the tree-sitter front end";
        root_ = workspace_.path().string();
        set_cache_dir(cache_.path().string());
        workspace_.write("A.java", "class Config {}\nclass Base {}\n");
        workspace_.write("pkg/B.java", "class Config extends Base {}\n");
        workspace_.write("tests/support/S.java", "class Base {}\n");
        workspace_.write("app/V.java", "class View extends Base {\n  void show() {}\n}\n");
        workspace_.write("node_modules/N.java", "class Hidden {}\n");
        workspace_.write("notes.txt", "class NotCode {}\n");
    }
    void TearDown() override {
        set_cache_dir(std::nullopt);
        auto& state = workspace_index_state();
        state.indexes.clear();
        state.build_info.clear();
        state.last_save_time.clear();
    }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    void forget_memory() {  // as a restarted backend would
        workspace_index_state().indexes.clear();
        workspace_index_state().build_info.clear();
    }
    void touch(const std::string& relative, int seconds_later) {
        const auto p = fs::path(path(relative));
        fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(seconds_later));
    }
    static std::vector<std::string> names_and_files(const std::vector<ChildEntry>& children, const std::string& root) {
        std::vector<std::string> out;
        for (const auto& c : children) out.push_back(c.name + "@" + fs::path(c.file).lexically_relative(root).string());
        std::sort(out.begin(), out.end());
        return out;
    }

    testing::TempDir workspace_;
    testing::TempDir cache_;
    std::string root_;
};

TEST_F(WorkspaceIndexFiles, ColdBuildIndexesEveryClassAndResolvesParents) {
    const auto& index = build_workspace_index(root_);
    EXPECT_EQ(index.class_index.size(), 3u);  // Config, Base, View
    EXPECT_FALSE(index.class_index.contains("Hidden"));
    EXPECT_EQ(index.class_index.find("Config")->file, path("A.java"));  // the root's files come first
    EXPECT_EQ(index.all_locations.find("Config")->size(), 2u);
    EXPECT_EQ(index.file_times.size(), 4u);
    EXPECT_EQ(workspace_index_state().build_info.at(root_).cache, "cold");
    EXPECT_EQ(workspace_index_state().build_info.at(root_).reparsed_files, 4);

    // Two definitions of Config: the nearer one to a referencing file, else the first.
    EXPECT_EQ(search_workspace_for_class("Config", root_, path("pkg/B.java"))->file, path("pkg/B.java"));
    EXPECT_EQ(search_workspace_for_class("Config", root_)->file, path("A.java"));
    EXPECT_FALSE(search_workspace_for_class("Nothing", root_).has_value());

    // Base is defined at the root and in a test directory: children resolve to the root's.
    EXPECT_EQ(resolve_parent_file("Base", path("app/V.java"), root_), path("A.java"));
    const std::vector<std::string> both = {"Config@pkg/B.java", "View@app/V.java"};
    EXPECT_EQ(names_and_files(find_child_classes("Base", root_, path("A.java")), root_), both);
    EXPECT_EQ(names_and_files(find_child_classes("Base", root_, std::string("/elsewhere/Base.java")), root_), both);
    EXPECT_TRUE(find_child_classes("Config", root_).empty());
}

TEST_F(WorkspaceIndexFiles, InvalidatingAFileReindexesItAlone) {
    build_workspace_index(root_);
    workspace_.write("A.java", "class Base {}\nclass Extra extends Config {}\n");
    touch("A.java", 5);
    invalidate_file(path("A.java"), root_);
    const auto& index = workspace_index_state().indexes.at(root_);
    // The first-seen Config is gone from the class index though pkg/B.java still defines it.
    EXPECT_FALSE(index.class_index.contains("Config"));
    EXPECT_FALSE(search_workspace_for_class("Config", root_).has_value());
    EXPECT_EQ(index.all_locations.find("Config")->size(), 1u);
    EXPECT_TRUE(index.class_index.contains("Extra"));
    EXPECT_EQ(names_and_files(find_child_classes("Config", root_), root_), std::vector<std::string>{"Extra@A.java"});

    fs::remove(path("app/V.java"));
    invalidate_file(path("app/V.java"), root_);
    EXPECT_FALSE(index.class_index.contains("View"));
    EXPECT_FALSE(index.file_times.contains(path("app/V.java")));
    EXPECT_EQ(names_and_files(find_child_classes("Base", root_), root_), std::vector<std::string>{"Config@pkg/B.java"});
}

TEST_F(WorkspaceIndexFiles, WarmStartRepairsOnlyWhatChanged) {
    build_workspace_index(root_);
    const std::string cache_file = cache_path_for(root_);
    ASSERT_TRUE(fs::exists(cache_file));

    forget_memory();
    workspace_.write("pkg/B.java", "class Config extends Base {}\nclass Added extends Config {}\n");
    touch("pkg/B.java", 7);
    fs::remove(path("app/V.java"));
    const auto& index = build_workspace_index(root_);
    const auto info = workspace_index_state().build_info.at(root_);
    EXPECT_EQ(info.cache, "warm");
    EXPECT_EQ(info.reused_files, 2);    // A.java and S.java
    EXPECT_EQ(info.reparsed_files, 2);  // one edited, one deleted
    EXPECT_TRUE(index.class_index.contains("Added"));
    EXPECT_FALSE(index.class_index.contains("View"));
    EXPECT_EQ(names_and_files(find_child_classes("Config", root_), root_), std::vector<std::string>{"Added@pkg/B.java"});

    std::stringstream saved;
    saved << std::ifstream(cache_file).rdbuf();
    forget_memory();
    build_workspace_index(root_);
    EXPECT_EQ(workspace_index_state().build_info.at(root_).reparsed_files, 0);
    std::stringstream again;
    again << std::ifstream(cache_file).rdbuf();
    EXPECT_EQ(again.str(), saved.str());  // nothing changed, nothing saved

    invalidate_workspace_index(root_);
    EXPECT_FALSE(fs::exists(cache_file));
    build_workspace_index(root_);
    EXPECT_EQ(workspace_index_state().build_info.at(root_).cache, "cold");
}

}  // namespace
}  // namespace vantel::hierarchy_resolution

namespace vantel::hierarchy_resolution {
namespace {

class PythonWorkspaceIndex : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = ws_.path().string();
        set_cache_dir(cache_.path().string());
    }
    void TearDown() override {
        set_cache_dir(std::nullopt);
        workspace_index_state().indexes.clear();
        workspace_index_state().build_info.clear();
    }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    testing::TempDir ws_, cache_;
    std::string root_;
};

TEST_F(PythonWorkspaceIndex, DottedBasesAreListedUnderBothNames) {
    ws_.write("models.py", "class Base:\n    pass\n");
    ws_.write("app/views.py", "import models\nclass C(models.Base, Generic[T]):\n    def go(self):\n        self.save()\n");
    build_workspace_index(root_);
    const auto& index = workspace_index_state().indexes.at(root_);
    ASSERT_NE(index.child_index.find("models.Base", ""), nullptr);
    ASSERT_NE(index.child_index.find("Base", path("models.py")), nullptr);
    EXPECT_EQ(find_child_classes("Base", root_, path("models.py")).at(0).bases, std::vector<std::string>{"models.Base"});
    EXPECT_EQ(call_graph::get_callers(std::string("C"), "save").size(), 1u);  // the walk fills the caller index
}

// A warm start leaves the caller snapshot to a background thread; whatever
// it finds, the first use of the caller index sees exactly the workspace's calls.
TEST_F(PythonWorkspaceIndex, WarmStartCallerIndexMatchesTheFilesEvenWhenTheSnapshotIsBroken) {
    ws_.write("a.py", "class A(Base):\n    def go(self):\n        self.save()\n        Base.save(self)\n");
    ws_.write("b.py", "def main():\n    save()\n");
    build_workspace_index(root_);
    const auto expected = call_graph::snapshot();
    ASSERT_EQ(expected.callers.size(), 1u);
    const std::string cache_file = cache_path_for(root_);
    std::stringstream text;
    text << std::ifstream(cache_file).rdbuf();
    const std::string good = text.str();

    const auto restart = [&] {
        workspace_index_state().indexes.clear();
        workspace_index_state().build_info.clear();
        call_graph::clear_caller_index();
        build_workspace_index(root_);
        EXPECT_EQ(workspace_index_state().build_info.at(root_).cache, "warm");
    };
    restart();
    EXPECT_EQ(call_graph::snapshot(), expected);

    // An entry without its line: only the snapshot is unusable.
    std::string broken = good;
    const auto line = broken.find("\"line\": ", broken.find("\"callers\": "));
    ASSERT_NE(line, std::string::npos);
    broken.replace(line, 8, "\"lane\": ");
    std::ofstream(cache_file, std::ios::trunc) << broken;
    restart();
    EXPECT_EQ(call_graph::snapshot(), expected);
    EXPECT_EQ(call_graph::get_callers(std::string("Base"), "save").size(), 2u);

    // A file edited meanwhile is re-indexed on top of the rebuilt index.
    std::ofstream(cache_file, std::ios::trunc) << broken;
    ws_.write("b.py", "def main():\n    save()\n    save()\n");
    fs::last_write_time(path("b.py"), fs::last_write_time(path("b.py")) + std::chrono::seconds(5));
    restart();
    EXPECT_EQ(call_graph::get_callers(std::nullopt, "save").size(), 2u);
}

TEST_F(PythonWorkspaceIndex, ParentFilesComeFromTheFileItsDirectoryTheWorkspaceOrRelativeImports) {
    ws_.write("pkg/__init__.py", "");
    ws_.write("pkg/local.py", "class Local: pass\nclass Sub(Local): pass\n");
    ws_.write("pkg/sibling.py", "class Sibling: pass\n");
    ws_.write("aaa/s.py", "class Sibling: pass\n");  // the workspace's first choice, were the directory not asked
    ws_.write("pkg/uses.py", "from .sub.deep import Hidden as H\nclass A(Sibling): pass\nclass B(H): pass\n");
    ws_.write("pkg/sub/deep.py", "x = 1\n");  // Hidden is defined nowhere: only the import names the file
    ws_.write("src/core/base.py", "class Base: pass\n");
    ws_.write("tests/support/base.py", "class Base: pass\n");
    ws_.write("app/views.py", "class View(Base): pass\n");
    build_workspace_index(root_);
    EXPECT_EQ(resolve_parent_file("Local", path("pkg/local.py"), root_), path("pkg/local.py"));
    EXPECT_EQ(resolve_parent_file("Sibling", path("pkg/uses.py"), root_), path("pkg/sibling.py"));
    EXPECT_EQ(resolve_parent_file("Base", path("app/views.py"), root_), path("src/core/base.py"));
    EXPECT_EQ(resolve_parent_file("H", path("pkg/uses.py"), root_), path("pkg/sub/deep.py"));
    EXPECT_EQ(resolve_parent_file("Nowhere", path("pkg/uses.py"), root_), "");
    // The build itself resolved the same parents (through its own per-directory tables).
    const auto& children = workspace_index_state().indexes.at(root_).child_index;
    for (const auto& [base, file] : std::vector<std::pair<std::string, std::string>>{
             {"Local", "pkg/local.py"}, {"Sibling", "pkg/sibling.py"}, {"Base", "src/core/base.py"}, {"H", "pkg/sub/deep.py"}})
        EXPECT_NE(children.find(base, path(file)), nullptr) << base;
}

}  // namespace
}  // namespace vantel::hierarchy_resolution
