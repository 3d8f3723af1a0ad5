// Whether a file belongs to the workspace's tests.
#pragma once

#include <array>
#include <string_view>

namespace vantel::method_analysis {

inline constexpr std::array<std::string_view, 4> TEST_DIR_NAMES = {"test", "tests", "testing", "test_helpers"};

// True when a component of the path, taken relative to the workspace root,
// is a test directory name or a "test_*.py" file name.
bool is_test_file(std::string_view file_path, std::string_view workspace_root);

}  // namespace vantel::method_analysis
