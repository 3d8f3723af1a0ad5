/*
 * Tables of path strings with the exact text or verdict expected for each, covering normalising,
 * relative paths, splitting, joining and containment.
 */
#include "platform/path_text.h"

#include <gtest/gtest.h>

namespace vantel {
namespace {

TEST(PathText, NormalisesLikePosixpath) {
    // A ".." removes the name before it, stays when a relative path has none left, and vanishes at
    // the root. Exactly two leading slashes are kept, while three become one.
    const std::pair<const char*, const char*> cases[] = {
        {"", "."},          {"a//b/./c/", "a/b/c"}, {"/a/b/../c", "/a/c"}, {"../x/..", ".."},
        {"a/../..", ".."},  {"/..", "/"},           {"//a//b", "//a/b"},   {"///a", "/a"},
        {"./", "."},        {"a/b/../../..", ".."}, {"/", "/"},            {"x/./../y", "y"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_path(in), out) << in;
}

TEST(PathText, RelativePathsLeadOutWithDotDot) {
    // Each row is path, start, result. From /w/sub to /other/x.py nothing is shared, so two steps
    // up come first.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/w/tests/x.py", "/w", "tests/x.py"},
        {"/w", "/w", "."},
        {"/other/x.py", "/w/sub", "../../other/x.py"},
        {"/w/a/../b.py", "/w/", "b.py"},
        {"/", "/w", ".."},
    };
    for (const auto& [path, start, out] : cases) EXPECT_EQ(relative_path(path, start), out) << path;
}

TEST(PathText, SplitsDirectoryAndFileName) {
    EXPECT_EQ(directory_part("a/b/c.py"), "a/b");
    EXPECT_EQ(directory_part("c.py"), "");
    // The root keeps its slash, which tells "/c.py" from the bare "c.py".
    EXPECT_EQ(directory_part("/c.py"), "/");
    EXPECT_EQ(file_name_part("a/b/c.py"), "c.py");
    EXPECT_EQ(join_path("a/b", "c.py"), "a/b/c.py");
    EXPECT_EQ(join_path("a/b/", "/abs"), "/abs");
}

}  // namespace
}  // namespace vantel

namespace vantel {
namespace {

TEST(PathIsWithin, ComparesWholeComponents) {
    // A plain prefix test would put /ws2/a.py inside /ws; the match must end at a component
    // boundary. A directory counts as within itself.
    const struct {
        const char* path;
        const char* dir;
        bool within;
    } cases[] = {
        {"/ws", "/ws", true},       {"/ws/a.py", "/ws", true}, {"/ws2/a.py", "/ws", false},
        {"/w", "/ws", false},       {"/a.py", "/", true},      {"/ws/pkg/a.py", "/ws/pkg", true},
        {"/ws/pkgx", "/ws/pkg", false},
    };
    for (const auto& c : cases) EXPECT_EQ(path_is_within(c.path, c.dir), c.within) << c.path << " in " << c.dir;
}

}  // namespace
}  // namespace vantel
