#include "workspace/workspace_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "call_graph/caller_index.h"
#include "hierarchy_resolution/file_catalogue.h"
#include "hierarchy_resolution/test_locations.h"
#include "method_analysis/descendant_collection.h"
#include "workspace/index_store.h"
#include "source_models/tree_sitter_frontend.h"
#include "support/temp_dir.h"

namespace vantel::workspace {
using namespace hierarchy_resolution;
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
    void TearDown() override { set_cache_dir(std::nullopt); }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    // A session of a new process, with file caches as they are.
    WorkspaceSession& restart() {
        sessions_ = std::make_unique<WorkspaceSessions>();
        return sessions_->session(root_);
    }
    WorkspaceSession& session() { return sessions_->session(root_); }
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
    std::unique_ptr<WorkspaceSessions> sessions_ = std::make_unique<WorkspaceSessions>();
};

TEST_F(WorkspaceIndexFiles, ColdBuildIndexesEveryClassAndResolvesParents) {
    const auto& index = session().index();
    EXPECT_EQ(index.class_index.size(), 3u);  // Config, Base, View
    EXPECT_FALSE(index.class_index.contains("Hidden"));
    EXPECT_EQ(index.class_index.find("Config")->file, path("A.java"));  // the root's files come first
    EXPECT_EQ(index.all_locations.find("Config")->size(), 2u);
    EXPECT_EQ(index.file_times.size(), 4u);
    EXPECT_EQ(session().build_info().cache, "cold");
    EXPECT_EQ(session().build_info().reparsed_files, 4);

    // Two definitions of Config: the nearer one to a referencing file, else the first.
    EXPECT_EQ(search_workspace_for_class(index, "Config", path("pkg/B.java"))->file, path("pkg/B.java"));
    EXPECT_EQ(search_workspace_for_class(index, "Config")->file, path("A.java"));
    EXPECT_FALSE(search_workspace_for_class(index, "Nothing").has_value());

    // Base is defined at the root and in a test directory: children resolve to the root's.
    EXPECT_EQ(resolve_parent_file("Base", path("app/V.java"), &index, root_), path("A.java"));
    const std::vector<std::string> both = {"Config@pkg/B.java", "View@app/V.java"};
    EXPECT_EQ(names_and_files(find_child_classes(index, "Base", path("A.java")), root_), both);
    EXPECT_EQ(names_and_files(find_child_classes(index, "Base", std::string("/elsewhere/Base.java")), root_), both);
    EXPECT_TRUE(find_child_classes(index, "Config").empty());
}

TEST_F(WorkspaceIndexFiles, InvalidatingAFileReindexesItAlone) {
    const auto& index = session().index();
    workspace_.write("A.java", "class Base {}\nclass Extra extends Config {}\n");
    touch("A.java", 5);
    sessions_->invalidate_file(path("A.java"), root_);
    // The first-seen Config is gone from A.java: pkg/B.java, which still defines it, answers.
    EXPECT_EQ(index.class_index.find("Config")->file, path("pkg/B.java"));
    EXPECT_EQ(search_workspace_for_class(index, "Config")->file, path("pkg/B.java"));
    EXPECT_EQ(index.all_locations.find("Config")->size(), 1u);
    EXPECT_TRUE(index.class_index.contains("Extra"));
    EXPECT_EQ(names_and_files(find_child_classes(index, "Config"), root_), std::vector<std::string>{"Extra@A.java"});
    // A file that still defines its first-seen name keeps it.
    EXPECT_EQ(index.class_index.find("Base")->file, path("A.java"));

    fs::remove(path("app/V.java"));
    sessions_->invalidate_file(path("app/V.java"), root_);
    EXPECT_FALSE(index.class_index.contains("View"));
    EXPECT_FALSE(index.file_times.contains(path("app/V.java")));
    EXPECT_EQ(names_and_files(find_child_classes(index, "Base"), root_), std::vector<std::string>{"Config@pkg/B.java"});

    // Paths a walk would not index never enter the file times.
    for (const char* other : {"notes.txt", "node_modules/N.java", "missing.java", "../outside.java"}) {
        sessions_->invalidate_file(path(other), root_);
        EXPECT_FALSE(index.file_times.contains(path(other))) << other;
    }
    EXPECT_EQ(index.file_times.size(), 3u);
}

TEST_F(WorkspaceIndexFiles, WarmStartRepairsOnlyWhatChanged) {
    session().index();
    session().wait_for_save();  // saves run after the answer
    const std::string cache_file = cache_path_for(root_);
    ASSERT_TRUE(fs::exists(cache_file));

    workspace_.write("pkg/B.java", "class Config extends Base {}\nclass Added extends Config {}\n");
    touch("pkg/B.java", 7);
    fs::remove(path("app/V.java"));
    const auto& index = restart().index();
    const auto info = session().build_info();
    EXPECT_EQ(info.cache, "warm");
    EXPECT_EQ(info.reused_files, 2);    // A.java and S.java
    EXPECT_EQ(info.reparsed_files, 2);  // one edited, one deleted
    EXPECT_TRUE(index.class_index.contains("Added"));
    EXPECT_FALSE(index.class_index.contains("View"));
    EXPECT_EQ(names_and_files(find_child_classes(index, "Config"), root_), std::vector<std::string>{"Added@pkg/B.java"});

    session().wait_for_save();
    std::stringstream saved;
    saved << std::ifstream(cache_file).rdbuf();
    restart().index();
    EXPECT_EQ(session().build_info().reparsed_files, 0);
    std::stringstream again;
    again << std::ifstream(cache_file).rdbuf();
    EXPECT_EQ(again.str(), saved.str());  // nothing changed, nothing saved

    sessions_->invalidate_root(root_);
    EXPECT_FALSE(fs::exists(cache_file));
    EXPECT_EQ(sessions_->find(root_), nullptr);  // its memory went with it
    session().index();
    EXPECT_EQ(session().build_info().cache, "cold");
}

}  // namespace
}  // namespace vantel::workspace

namespace vantel::workspace {
using namespace hierarchy_resolution;
namespace {

class PythonWorkspaceIndex : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = ws_.path().string();
        set_cache_dir(cache_.path().string());
    }
    void TearDown() override { set_cache_dir(std::nullopt); }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    WorkspaceSession& session() { return sessions_->session(root_); }
    testing::TempDir ws_, cache_;
    std::string root_;
    std::unique_ptr<WorkspaceSessions> sessions_ = std::make_unique<WorkspaceSessions>();
};

TEST_F(PythonWorkspaceIndex, DottedBasesAreListedUnderBothNames) {
    ws_.write("models.py", "class Base:\n    pass\n");
    ws_.write("app/views.py", "import models\nclass C(models.Base, Generic[T]):\n    def go(self):\n        self.save()\n");
    const auto& index = session().index();
    ASSERT_NE(index.child_index.find("models.Base", ""), nullptr);
    ASSERT_NE(index.child_index.find("Base", path("models.py")), nullptr);
    EXPECT_EQ(find_child_classes(index, "Base", path("models.py")).at(0).bases, std::vector<std::string>{"models.Base"});
    EXPECT_EQ(session().callers().get_callers(std::string("C"), "save").size(), 1u);  // the walk fills the caller index
}

// A warm start leaves the caller snapshot to a background thread; whatever
// it finds, the first use of the caller index sees exactly the workspace's calls.
TEST_F(PythonWorkspaceIndex, WarmStartCallerIndexMatchesTheFilesEvenWhenTheSnapshotIsBroken) {
    ws_.write("a.py", "class A(Base):\n    def go(self):\n        self.save()\n        Base.save(self)\n");
    ws_.write("b.py", "def main():\n    save()\n");
    session().index();
    const auto expected = session().callers().snapshot();
    ASSERT_EQ(expected.callers.size(), 1u);
    session().wait_for_save();
    const std::string cache_file = cache_path_for(root_);
    std::stringstream text;
    text << std::ifstream(cache_file).rdbuf();
    const std::string good = text.str();

    const auto restart = [&] {
        sessions_ = std::make_unique<WorkspaceSessions>();
        session().index();
        EXPECT_EQ(session().build_info().cache, "warm");
    };
    restart();
    EXPECT_EQ(session().callers().snapshot(), expected);

    // An entry without its line, in a file another program wrote (no table
    // of ours beside it): only the snapshot is unusable.
    std::string broken = good;
    const auto line = broken.find("\"line\": ", broken.find("\"callers\": "));
    ASSERT_NE(line, std::string::npos);
    broken.replace(line, 8, "\"lane\": ");
    const fs::path table = fs::path(cache_file).replace_extension(".lists");
    fs::remove(table);
    std::ofstream(cache_file, std::ios::trunc) << broken;
    restart();
    EXPECT_EQ(session().callers().snapshot(), expected);
    EXPECT_EQ(session().callers().get_callers(std::string("Base"), "save").size(), 2u);

    // A file edited meanwhile is re-indexed on top of the rebuilt index.
    fs::remove(table);
    std::ofstream(cache_file, std::ios::trunc) << broken;
    ws_.write("b.py", "def main():\n    save()\n    save()\n");
    fs::last_write_time(path("b.py"), fs::last_write_time(path("b.py")) + std::chrono::seconds(5));
    restart();
    EXPECT_EQ(session().callers().get_callers(std::nullopt, "save").size(), 2u);

    // An edit found by a warm start whose snapshot is whole: the file's new
    // calls replace its stored ones once the restore, which the repair does
    // not wait for, has ended.
    session().wait_for_save();
    ws_.write("a.py", "class A(Base):\n    def go(self):\n        Base.save(self)\n        Base.save(self)\n"
                      "        Base.save(self)\n");
    fs::last_write_time(path("a.py"), fs::last_write_time(path("a.py")) + std::chrono::seconds(5));
    restart();
    EXPECT_EQ(session().build_info().reparsed_files, 1);
    std::vector<std::int64_t> lines;
    for (const auto& entry : session().callers().get_callers(std::string("Base"), "save")) lines.push_back(entry.line);
    EXPECT_EQ(lines, (std::vector<std::int64_t>{3, 4, 5}));
}

// A cache file edited after its save (here one digit of a line) is not
// trusted: the next start builds cold and answers from the files.
TEST_F(PythonWorkspaceIndex, ACacheFileChangedAfterItsSaveGivesAColdBuild) {
    ws_.write("a.py", "class A:\n    pass\nclass B(A):\n    pass\n");
    session().index();
    session().wait_for_save();
    const std::string cache_file = cache_path_for(root_);
    std::stringstream text;
    text << std::ifstream(cache_file).rdbuf();
    std::string edited = text.str();
    const std::string stored = "a.py\", 3]";
    ASSERT_NE(edited.find(stored), std::string::npos);
    edited.replace(edited.find(stored), stored.size(), "a.py\", 4]");
    std::ofstream(cache_file, std::ios::trunc) << edited;
    sessions_ = std::make_unique<WorkspaceSessions>();
    EXPECT_EQ(session().index().class_index.find("B")->line, 3);
    EXPECT_EQ(session().build_info().cache, "cold");
}

// While a warm start's restore runs (held here), a few names are answered
// from the stored lists brought up to date with every change since the
// snapshot: the warm repair's and an invalidate's made while the repair's
// save waits. Each answer is the one the whole index gives.
TEST_F(PythonWorkspaceIndex, CallersDuringTheRestoreAnswerAsTheWholeIndex) {
    ws_.write("a.py", "class A(Base):\n    def go(self):\n        self.save()\n        Base.save(self)\n        run()\n");
    ws_.write("b.py", "def main():\n    save()\n    run()\n");
    ws_.write("c.py", "class C(Base):\n    def go(self):\n        super().save()\n        self.save()\n");
    session().index();
    session().wait_for_save();
    ws_.write("b.py", "def main():\n    run()\n    save()\n    save()\n");
    fs::last_write_time(path("b.py"), fs::last_write_time(path("b.py")) + std::chrono::seconds(5));
    fs::remove(path("c.py"));
    ws_.write("d.py", "class D(Base):\n    def go(self):\n        self.save()\n        save()\n");

    using Answers = std::vector<std::vector<call_graph::CallerEntry>>;
    const std::vector<std::pair<std::optional<std::string>, std::string>> questions = {
        {std::nullopt, "save"}, {std::string("Base"), "save"}, {std::string("A"), "save"},
        {std::string("D"), "save"}, {std::nullopt, "run"},      {std::nullopt, "absent"}};
    const std::vector<call_graph::CallerTarget> targets = {
        {std::nullopt, "save"}, {std::string("Base"), "save"}, {std::nullopt, "run"}, {std::string("A"), "go"}};
    const auto ask = [&](auto&& index_for) {
        Answers answers;
        for (const auto& [cls, name] : questions) answers.push_back(index_for({name}).get_callers(cls, name));
        const auto counts = index_for({"save", "run", "go"}).get_caller_counts(targets);
        return std::pair(answers, std::vector(counts.begin(), counts.end()));
    };

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held_too_long{false};
    WorkspaceSession::before_restore_for_testing() = [&] {
        if (released.wait_for(std::chrono::seconds(20)) != std::future_status::ready) held_too_long = true;
    };
    sessions_ = std::make_unique<WorkspaceSessions>();
    WorkspaceSession& warm = session();
    warm.index();
    ASSERT_EQ(warm.build_info().reparsed_files, 3);
    const auto early = [&](const std::vector<std::string_view>& names) -> const call_graph::CallerIndex& {
        return warm.callers_for(names);
    };
    const auto before_edit = ask(early);
    ws_.write("a.py", "class A(Base):\n    def go(self):\n        Base.save(self)\n        save()\n");
    fs::last_write_time(path("a.py"), fs::last_write_time(path("a.py")) + std::chrono::seconds(9));
    sessions_->invalidate_file(path("a.py"), root_);
    const auto after_edit = ask(early);
    EXPECT_FALSE(held_too_long) << "an early answer waited for the restore";
    release.set_value();
    warm.wait_for_save();
    WorkspaceSession::before_restore_for_testing() = nullptr;

    // The save holds the index as the repair left it, before the edit.
    const auto saved = load_index(root_);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(ask([&](const std::vector<std::string_view>&) -> const call_graph::CallerIndex& { return saved->callers; }),
              before_edit);
    EXPECT_EQ(ask([&](const std::vector<std::string_view>&) -> const call_graph::CallerIndex& { return warm.callers(); }),
              after_edit);
    EXPECT_EQ(after_edit.first[0].size(), 4u);  // save(): b.py twice, d.py, a.py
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
    const auto& index = session().index();
    EXPECT_EQ(resolve_parent_file("Local", path("pkg/local.py"), &index, root_), path("pkg/local.py"));
    EXPECT_EQ(resolve_parent_file("Sibling", path("pkg/uses.py"), &index, root_), path("pkg/sibling.py"));
    EXPECT_EQ(resolve_parent_file("Base", path("app/views.py"), &index, root_), path("src/core/base.py"));
    EXPECT_EQ(resolve_parent_file("H", path("pkg/uses.py"), &index, root_), path("pkg/sub/deep.py"));
    EXPECT_EQ(resolve_parent_file("Nowhere", path("pkg/uses.py"), &index, root_), "");
    // The build itself resolved the same parents (through its own per-directory tables).
    const auto& children = index.child_index;
    for (const auto& [base, file] : std::vector<std::pair<std::string, std::string>>{
             {"Local", "pkg/local.py"}, {"Sibling", "pkg/sibling.py"}, {"Base", "src/core/base.py"}, {"H", "pkg/sub/deep.py"}})
        EXPECT_NE(children.find(base, path(file)), nullptr) << base;
}

}  // namespace
}  // namespace vantel::workspace

namespace vantel::workspace {
namespace {

// Two roots in one process keep apart everything they know; forgetting one
// releases its session and leaves the other answering as before.
TEST(WorkspaceSessions, RootsKeepTheirOwnStateAndAForgottenRootReleasesIt) {
    testing::TempDir a, b, cache;
    set_cache_dir(cache.path().string());
    a.write("app.py", "class A(Base):\n    def go(self):\n        self.save()\n\nclass Base:\n    pass\n");
    b.write("tool.py", "def main():\n    save()\n");
    b.write("pyproject.toml", "[tool.vantel]\nignore = ['VTN001']\n");
    WorkspaceSessions sessions;
    const std::string root_a = a.path().string(), root_b = b.path().string();
    WorkspaceSession& session_a = sessions.session(root_a);
    EXPECT_EQ(session_a.index().class_index.size(), 2u);
    const auto callers_a = session_a.callers().snapshot();
    WorkspaceSession& session_b = sessions.session(root_b);
    EXPECT_EQ(session_b.index().class_index.size(), 0u);
    EXPECT_EQ(sessions.last_indexed(), &session_b);

    EXPECT_EQ(session_a.callers().snapshot(), callers_a);  // untouched by B's build
    EXPECT_EQ(session_a.callers().get_callers(std::string("A"), "save").size(), 1u);
    EXPECT_TRUE(session_a.callers().get_callers(std::nullopt, "save").empty());
    EXPECT_EQ(session_b.callers().get_callers(std::nullopt, "save").size(), 1u);
    EXPECT_TRUE(session_a.rule_config().ignore.empty());
    EXPECT_EQ(session_b.rule_config().ignore.count("VTN001"), 1u);

    // The configuration is read once until the invalidate request drops it.
    b.write("pyproject.toml", "[tool.vantel]\nignore = ['VTN002']\n");
    EXPECT_EQ(session_b.rule_config().ignore.count("VTN001"), 1u);
    session_b.drop_analysis_caches();
    EXPECT_EQ(session_b.rule_config().ignore.count("VTN002"), 1u);

    // A file of A changes: only A's caller index and file times move.
    a.write("app.py", "class A(Base):\n    def go(self):\n        self.save()\n        self.save()\n\nclass Base:\n    pass\n");
    fs::last_write_time(a.path() / "app.py", fs::last_write_time(a.path() / "app.py") + std::chrono::seconds(3));
    sessions.invalidate_file((a.path() / "app.py").string(), root_a);
    EXPECT_EQ(session_a.callers().get_callers(std::string("A"), "save").size(), 2u);
    EXPECT_EQ(session_b.callers().get_callers(std::nullopt, "save").size(), 1u);
    EXPECT_FALSE(session_b.index().file_times.contains((a.path() / "app.py").string()));

    ASSERT_EQ(sessions.size(), 2u);
    sessions.invalidate_root(root_a);
    EXPECT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.find(root_a), nullptr);
    EXPECT_EQ(sessions.find(root_b), &session_b);
    EXPECT_EQ(session_b.callers().get_callers(std::nullopt, "save").size(), 1u);
    EXPECT_EQ(sessions.last_indexed(), &session_b);
    set_cache_dir(std::nullopt);
}

TEST(WorkspaceSessions, OnlyFilesAWalkWouldIndexCount) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"/w/pkg/a.py", "/w", true},
        {"/w/Main.java", "/w/", true},
        {"/w/notes.txt", "/w", false},
        {"/w/node_modules/x/a.js", "/w", false},
        {"/w/.git/hooks/a.py", "/w", false},
        {"/elsewhere/a.py", "/w", false},
        {"/a.py", "/", true},
    };
    for (const auto& [file, root, expected] : cases) EXPECT_EQ(is_workspace_file(file, root), expected) << file;
}

// Each class of a deep chain has every class below it as a descendant: the
// caches start over rather than grow with the square of the chain.
TEST(WorkspaceSessions, DescendantCachesStartOverPastTheirBudget) {
    testing::TempDir ws, cache;
    set_cache_dir(cache.path().string());
    ws.write("chain.py", "class A:\n    def f(self): return 1\nclass B(A):\n    def f(self): return 2\n"
                         "class C(B):\n    def f(self): return 3\n");
    WorkspaceSessions sessions;
    WorkspaceSession& session = sessions.session(ws.path().string());
    auto& caches = session.descendant_caches();
    caches.max_records = 2;
    const std::string file = (ws.path() / "chain.py").string();
    const auto& below_a = method_analysis::collect_descendant_methods(caches, session.index(), session.root(), "A", file);
    EXPECT_EQ(below_a.find("f")->size(), 2u);  // B and C
    EXPECT_EQ(caches.records, 2u);
    method_analysis::collect_descendant_methods(caches, session.index(), session.root(), "B", file);
    EXPECT_EQ(caches.production.size(), 1u);  // A's two and B's one would be more than two
    EXPECT_EQ(caches.records, 1u);
    session.invalidate_file(file);
    EXPECT_EQ(caches.records, 0u);
    set_cache_dir(std::nullopt);
}

// A process keeps a bounded number of roots: past it, the least recently used
// root other than the one indexed last is dropped with its cached files, and
// a root asked about again is restored from its cache file with the same
// answers.
TEST(WorkspaceSessions, PastTheirBoundTheLeastRecentlyUsedRootGoes) {
    testing::TempDir a, b, c, d, cache;
    set_cache_dir(cache.path().string());
    for (auto* dir : {&a, &b, &c, &d})
        dir->write("m.py", "class Base:\n    def save(self): pass\n\nclass Child(Base):\n    def go(self):\n"
                           "        self.save()\n");
    b.write("extra.py", "class Extra(Base):\n    pass\n");
    const std::string root_a = a.path().string(), root_b = b.path().string(), root_c = c.path().string(),
                      root_d = d.path().string();
    const std::string file_b = (b.path() / "m.py").string();
    WorkspaceSessions sessions(2);

    WorkspaceSession& first_b = sessions.session(root_b);
    const auto classes_b = first_b.index().class_index.size();
    const auto callers_b = first_b.callers().snapshot();
    EXPECT_EQ(first_b.build_info().cache, "cold");
    sessions.session(root_a).index();  // a is now the root indexed last
    ASSERT_TRUE(ensure_file_classes(file_b));
    ASSERT_TRUE(cached_parse(file_b));

    // c is made; a is the least recently used but indexed last, so b goes.
    sessions.find(root_b);
    sessions.session(root_a);
    sessions.find(root_b);
    sessions.session(root_c);
    EXPECT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions.find(root_b), nullptr);
    ASSERT_NE(sessions.last_indexed(), nullptr);
    EXPECT_EQ(sessions.last_indexed()->root(), root_a);
    EXPECT_FALSE(file_catalogue_state().catalogues.contains(file_b));
    EXPECT_FALSE(file_catalogue_state().syntax_trees.peek(file_b));

    // b again (c goes, a being still the root indexed last): restored warm,
    // with the same classes and callers.
    WorkspaceSession& again_b = sessions.session(root_b);
    EXPECT_EQ(sessions.find(root_c), nullptr);
    EXPECT_EQ(again_b.index().class_index.size(), classes_b);
    EXPECT_EQ(again_b.build_info().cache, "warm");
    EXPECT_EQ(again_b.callers().snapshot(), callers_b);
    EXPECT_EQ(again_b.callers().get_callers(std::string("Child"), "save").size(), 1u);

    // b is now indexed last, so a goes for d; a session dropped while its
    // caller restore may still run ends cleanly.
    sessions.session(root_d).index();
    EXPECT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions.find(root_a), nullptr);
    EXPECT_EQ(sessions.find(root_b), &again_b);
    set_cache_dir(std::nullopt);
}

}  // namespace
}  // namespace vantel::workspace
