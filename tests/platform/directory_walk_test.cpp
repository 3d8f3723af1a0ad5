/*
 * Runs walk_directory_tree over real temporary trees and records what its callback is given. The
 * callback receives a directory and its listing, and may edit that listing to steer the walk. One
 * test checks order, pruning, symbolic links and an unreadable directory; the other checks depth
 * and a root that does not exist.
 */
#include "platform/directory_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "support/temp_dir.h"

namespace vantel {
namespace {

TEST(DirectoryWalk, VisitsFilesBeforeSubdirectoriesWithoutFollowingLinks) {
    testing::TempDir tree;
    tree.write("a.py", "");
    tree.write("sub/b.py", "");
    tree.write("sub/deeper/c.py", "");
    tree.write("skip/d.py", "");
    tree.write("locked/e.py", "");
    // Were this link followed, the files of sub would turn up a second time as loop/b.py and
    // loop/deeper/c.py.
    std::filesystem::create_directory_symlink(tree.path() / "sub", tree.path() / "loop");
    std::filesystem::create_symlink(tree.path() / "a.py", tree.path() / "alias.py");
    std::filesystem::create_symlink(tree.path() / "missing.py", tree.path() / "broken.py");
    ::chmod((tree.path() / "locked").c_str(), 0);
    const bool can_lock = ::geteuid() != 0;  // root lists unreadable directories anyway

    std::vector<std::string> order;
    walk_directory_tree(tree.path().string(), [&](const std::string& dir, DirectoryListing& listing) {
        // Sorting makes the recorded order within a directory repeatable, whatever order the file
        // system lists names in.
        std::set<std::string> files(listing.files.begin(), listing.files.end());
        const auto relative = std::filesystem::path(dir).lexically_relative(tree.path());
        for (const auto& f : files) order.push_back(relative == "." ? f : (relative / f).string());
        // Removing a name from subdirs inside the callback prunes it: the walk never enters skip,
        // so d.py is not seen.
        std::erase(listing.subdirs, "skip");
        // Files come before any directory below this one is visited.
        order.push_back("<end of " + std::filesystem::path(dir).lexically_relative(tree.path()).string() + ">");
    });
    std::set<std::string> seen(order.begin(), order.end());
    EXPECT_TRUE(seen.count("a.py"));
    EXPECT_TRUE(seen.count("alias.py"));   // a link to a file is a file
    EXPECT_TRUE(seen.count("broken.py"));  // so is a dangling link
    EXPECT_TRUE(seen.count("sub/deeper/c.py"));
    EXPECT_FALSE(seen.count("skip/d.py"));
    EXPECT_FALSE(seen.count("loop/b.py"));
    // An unreadable directory must neither end the walk nor contribute files.
    if (can_lock) {
        EXPECT_FALSE(seen.count("locked/e.py"));
    }
    const auto pos = [&](const std::string& s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
    // The marker for a directory is pushed at the end of its callback, so a smaller position
    // proves that the parent's files were all handed over before the child's.
    EXPECT_LT(pos("<end of .>"), pos("sub/b.py"));
    EXPECT_LT(pos("<end of sub>"), pos("sub/deeper/c.py"));
    ::chmod((tree.path() / "locked").c_str(), 0755);
}

TEST(DirectoryWalk, HandlesVeryDeepTreesAndMissingRoots) {
    testing::TempDir tree;
    std::filesystem::path deep = tree.path();
    // Three hundred nested levels, with a single file at the bottom to show that the walk gets all
    // the way down.
    for (int i = 0; i < 300; ++i) deep /= "d";
    std::filesystem::create_directories(deep);
    tree.write((deep / "x.py").lexically_relative(tree.path()).string(), "");
    int files = 0;
    walk_directory_tree(tree.path().string(), [&](const std::string&, DirectoryListing& l) { files += static_cast<int>(l.files.size()); });
    EXPECT_EQ(files, 1);
    // A missing root must end quietly: the callback fails the test if it is called at all, and an
    // exception would fail it too.
    walk_directory_tree((tree.path() / "nope").string(), [&](const std::string&, DirectoryListing&) { ADD_FAILURE(); });
}

}  // namespace
}  // namespace vantel
