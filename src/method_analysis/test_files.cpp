/*
 * Tests the path one component at a time, relative to the workspace, so "tests_old" does not match
 * "tests".
 */
#include "method_analysis/test_files.h"

#include <algorithm>
#include <string>

#include "platform/path_text.h"

namespace vantel::method_analysis {

bool is_test_file(std::string_view file_path, std::string_view workspace_root) {
    const std::string relative = relative_path(file_path, workspace_root);
    for (auto part : split_path(relative)) {
        if (std::find(TEST_DIR_NAMES.begin(), TEST_DIR_NAMES.end(), part) != TEST_DIR_NAMES.end()) return true;
        // "test_.py" is the shortest match: five plus three characters, so prefix and suffix never
        // overlap.
        if (part.size() >= 8 && part.substr(0, 5) == "test_" && part.substr(part.size() - 3) == ".py") return true;
    }
    return false;
}

}  // namespace vantel::method_analysis
