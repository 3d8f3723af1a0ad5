/*
 * Splits a path, made relative to the workspace root, into components and compares each with the
 * test names, so directories above the root do not count for a file inside it.
 */
#include "hierarchy_resolution/test_locations.h"

#include <algorithm>
#include <string>

#include "platform/path_text.h"

namespace vantel::hierarchy_resolution {

namespace {

bool is_test_dir_name(std::string_view part) {
    return std::find(TEST_DIR_NAMES.begin(), TEST_DIR_NAMES.end(), part) != TEST_DIR_NAMES.end();
}

bool is_test_file_name(std::string_view part) {
    // Eight is `test_` plus `.py`, which makes `test_.py` the shortest match. The length is
    // checked first because `size() - 3` would wrap around for a name under three characters.
    return part.size() >= 8 && part.substr(0, 5) == "test_" && part.substr(part.size() - 3) == ".py";
}

}  // namespace

bool is_test_path(std::string_view path, std::string_view workspace_root) {
    std::string relative = relative_path(path, workspace_root);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    for (auto part : split_path(relative))
        if (is_test_dir_name(part)) return true;
    return false;
}

bool is_test_file(std::string_view file_path, std::string_view workspace_root) {
    const std::string relative = relative_path(file_path, workspace_root);
    for (auto part : split_path(relative))
        if (is_test_dir_name(part) || is_test_file_name(part)) return true;
    return false;
}

}  // namespace vantel::hierarchy_resolution
