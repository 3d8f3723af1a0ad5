/*
 * Checks which paths is_test_file takes for test files, judged relative to a workspace root.
 */
#include "method_analysis/test_files.h"

#include <gtest/gtest.h>

namespace vantel::method_analysis {
namespace {

TEST(TestFiles, OnlyComponentsInsideTheWorkspaceCount) {
    // Matching is case-sensitive, and a _test.py ending does not count. With root /w/tests/sample,
    // the tests directory lies above the root, so pkg/x.py beneath it is no test file.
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

}  // namespace
}  // namespace vantel::method_analysis
