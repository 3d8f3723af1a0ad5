// The class records of every file read, and the trees of the last few cursor
// files, reused while the modification time stays exactly the same.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/failure.h"
#include "platform/path_text.h"
#include "source_models/tree_sitter_cache.h"
#include "source_models/tree_sitter_test_support.h"

namespace vantel::source_models {
namespace {

using testing::ScratchDir;
using testing::set_mtime;

std::string first_class(const std::string& path) {
    const auto classes = extract_classes_from_file(path);
    return classes.empty() ? "none" : classes.front().class_name;
}

TEST(TreeCache, RereadsAFileOnlyWhenItsModificationTimeChanges) {
    ScratchDir dir;
    const auto path = dir.write("A.java", "class Before {}\n");
    set_mtime(path, 1'700'000'000, 250'000'000);
    EXPECT_EQ(first_class(path), "Before");

    EXPECT_EQ(find_cursor_context(path, 1, 0)->class_name, "Before");

    // New bytes under the same time: the cached records, and the cached tree
    // with its own bytes, are used, so names still come out whole even though
    // the file changed length.
    dir.write("A.java", "class AfterTheChange {}\n");
    set_mtime(path, 1'700'000'000, 250'000'000);
    EXPECT_EQ(first_class(path), "Before");
    EXPECT_EQ(find_cursor_context(path, 1, 0)->class_name, "Before");

    // Any other time, later or earlier, means a new parse.
    set_mtime(path, 1'699'999'999, 250'000'000);
    EXPECT_EQ(first_class(path), "AfterTheChange");
    dir.write("A.java", "class Third {}\n");
    set_mtime(path, 1'700'000'001, 250'000'000);
    EXPECT_EQ(first_class(path), "Third");
    EXPECT_EQ(tree_sitter_state().class_cache.at(path).mtime, 1'700'000'001.25);
}

TEST(TreeCache, KeepsTreesOnlyForTheLastCursorFiles) {
    ScratchDir dir;
    auto& state = tree_sitter_state();
    const auto listed = dir.write("Listed.java", "class Listed {}\n");
    EXPECT_EQ(first_class(listed), "Listed");
    EXPECT_FALSE(state.tree_cache.contains(listed));  // listing classes keeps records, not trees

    std::vector<std::string> files;
    for (std::size_t i = 0; i <= TREE_CACHE_FILES; ++i) {
        files.push_back(dir.write("C" + std::to_string(i) + ".java", "class C" + std::to_string(i) + " {}\n"));
        EXPECT_EQ(find_cursor_context(files.back(), 1, 0)->class_name, "C" + std::to_string(i));
    }
    EXPECT_LE(state.tree_cache.size(), TREE_CACHE_FILES);
    EXPECT_FALSE(state.tree_cache.contains(files.front()));  // the oldest went
    EXPECT_TRUE(state.tree_cache.contains(files.back()));
    EXPECT_EQ(find_cursor_context(files.front(), 1, 0)->class_name, "C0");  // parsed again
}

TEST(TreeCache, KeysEntriesByThePathTextAsGiven) {
    ScratchDir dir;
    const auto path = dir.write("K.rb", "class Old\nend\n");
    const auto same_file = dir.path() + "/./K.rb";
    set_mtime(path, 1'600'000'000, 0);
    EXPECT_EQ(first_class(path), "Old");
    dir.write("K.rb", "class New\nend\n");
    set_mtime(path, 1'600'000'000, 0);
    EXPECT_EQ(first_class(same_file), "New");  // another key: parsed now
    EXPECT_EQ(first_class(path), "Old");       // its own entry is still current
}

TEST(TreeCache, AVanishedFileFailsDespiteItsEntry) {
    ScratchDir dir;
    const auto path = dir.write("Gone.scala", "class Gone\n");
    EXPECT_EQ(first_class(path), "Gone");
    std::remove(path.c_str());
    try {
        extract_classes_from_file(path);
        ADD_FAILURE() << "no failure for a missing file";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::FileNotFound);
    }
}

TEST(TreeCache, LoadsAllGrammarsTogetherAndParsersOnFirstUse) {
    ScratchDir dir;
    EXPECT_EQ(first_class(dir.write("m.py", "class P: pass\n")), "none");
    EXPECT_FALSE(tree_sitter_state().tree_cache.contains(dir.path() + "/m.py"));

    EXPECT_EQ(first_class(dir.write("k.kt", "class K\n")), "K");
    const auto& state = tree_sitter_state();
    EXPECT_EQ(state.languages.size(), 9u);
    EXPECT_TRUE(state.parsers.contains("kotlin"));
    EXPECT_TRUE(state.class_cache.contains(dir.path() + "/k.kt"));
}

// Forgetting a directory's files drops their records and trees, and nothing
// else; asked again, they give the same classes.
TEST(TreeCache, ForgettingADirectoryDropsOnlyItsFiles) {
    ScratchDir inside, outside;
    auto& state = tree_sitter_state();
    const auto kept = outside.write("Kept.java", "class Kept {}\n");
    const auto listed = inside.write("sub/Listed.rb", "class Listed\nend\n");
    const auto cursor = inside.write("Cursor.kt", "class Cursor\n");
    EXPECT_EQ(first_class(kept), "Kept");
    EXPECT_EQ(first_class(listed), "Listed");
    EXPECT_EQ(find_cursor_context(cursor, 1, 0)->class_name, "Cursor");
    EXPECT_EQ(find_cursor_context(kept, 1, 0)->class_name, "Kept");

    forget_tree_sitter_files_under(normalize_path(inside.path()) + "/");
    EXPECT_FALSE(state.class_cache.contains(listed));
    EXPECT_FALSE(state.tree_cache.contains(cursor));
    EXPECT_EQ(std::count(state.tree_order.begin(), state.tree_order.end(), cursor), 0);
    EXPECT_TRUE(state.class_cache.contains(kept));
    EXPECT_TRUE(state.tree_cache.contains(kept));

    forget_tree_sitter_file(kept);
    EXPECT_FALSE(state.class_cache.contains(kept));
    EXPECT_FALSE(state.tree_cache.contains(kept));
    EXPECT_EQ(first_class(listed), "Listed");
    EXPECT_EQ(find_cursor_context(cursor, 1, 0)->class_name, "Cursor");
    EXPECT_EQ(first_class(kept), "Kept");
}

}  // namespace
}  // namespace vantel::source_models
