// Whether a file belongs to the workspace's tests. Two questions with one
// vocabulary: parent resolution asks only about directories, the analysis
// of descendants and rules also about test_*.py file names.
#pragma once

#include <array>
#include <string_view>

namespace vantel::hierarchy_resolution {

inline constexpr std::array<std::string_view, 4> TEST_DIR_NAMES = {"test", "tests", "testing", "test_helpers"};

// True when a directory of the path, taken relative to the workspace root
// (backslashes read as slashes), is a test directory name.
bool is_test_path(std::string_view path, std::string_view workspace_root);

// True when a component of the path, taken relative to the workspace root,
// is a test directory name or a "test_*.py" file name.
bool is_test_file(std::string_view file_path, std::string_view workspace_root);

}  // namespace vantel::hierarchy_resolution
