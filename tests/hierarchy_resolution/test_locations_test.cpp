/*
 * Checks how a path is judged to be test code relative to a workspace root, by its file name and
 * directories or by directories alone.
 */
#include "hierarchy_resolution/test_locations.h"

#include <gtest/gtest.h>

namespace vantel::hierarchy_resolution {
namespace {

TEST(TestLocations, OnlyComponentsInsideTheWorkspaceCount) {
    // With root /w/tests/sample the path shrinks to pkg/x.py, so the tests directory in the root
    // itself does not count. Case matters, and x_test.py is no match.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"/w/tests/x.py", "/w", true},
        {"/w/pkg/test_x.py", "/w", true},
        {"/w/test_helpers/y.py", "/w", true},
        {"/w/pkg/x_test.py", "/w", false},
        {"/w/Tests/x.py", "/w", false},
        {"/w/pkg/test_x.ts", "/w", false},
        {"/w/tests/sample/pkg/x.py", "/w/tests/sample", false},
        {"/w/testing/deep/a.rb", "/w", true},
        {"/elsewhere/tests/x.py", "/w", true},  // outside the root: ".." steps, then the components
    };
    for (const auto& [path, root, expected] : cases) EXPECT_EQ(is_test_file(path, root), expected) << path;
}

TEST(TestLocations, TestPathsCountOnlyDirectoriesInsideTheRoot) {
    // Root /w/tests leaves app/x.py, which has no test directory in it.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"/w/tests/support/base.py", "/w", true},
        {"/w/src/testing/x.py", "/w", true},
        {"/w/src/test_x.py", "/w", false},  // only directory names count here
        {"/w/tests/app/x.py", "/w/tests", false},
    };
    for (const auto& [path, root, expected] : cases) EXPECT_EQ(is_test_path(path, root), expected) << path;
}

}  // namespace
}  // namespace vantel::hierarchy_resolution
