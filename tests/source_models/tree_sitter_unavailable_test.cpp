// The build without tree-sitter: the front end says it is unavailable and
// finds nothing, so callers treat the nine languages as unsupported.
#include <gtest/gtest.h>

#include "source_models/tree_sitter_frontend.h"

namespace vantel::source_models {
namespace {

TEST(TreeSitterUnavailable, FindsNothingInAnyFile) {
    EXPECT_FALSE(tree_sitter_available());
    const std::string fixtures = VANTEL_SOURCE_DIR "/tests/source_models/fixtures/";
    for (const char* file : {"java/Bases.java", "go/embedding.go", "ruby/classes.rb", "missing/Nothing.java"}) {
        EXPECT_TRUE(extract_classes_from_file(fixtures + file).empty()) << file;
        EXPECT_FALSE(find_cursor_context(fixtures + file, 3, 0).has_value()) << file;
    }
}

}  // namespace
}  // namespace vantel::source_models
