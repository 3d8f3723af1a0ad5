// The list-classes developer command, through the real executable.
#include <gtest/gtest.h>

#include "source_models/tree_sitter_test_support.h"
#include "support/subprocess.h"

namespace vantel::source_models {
namespace {

// The failing file sits between two that succeed, so the third output line shows that the run went
// on past the error.
TEST(ListClasses, PrintsOneJsonLinePerFileAndGoesOnAfterAFailure) {
    const auto ruby = testing::fixture("ruby/classes.rb");
    const auto missing = testing::fixture("ruby/missing.rb");
    const auto python = testing::fixture("python/none.py");
    const auto result = vantel::testing::run_vantel("", {"list-classes", ruby, missing, python});
    // One failed file is enough for status 1, though the other two are listed.
    EXPECT_EQ(result.exit_status, 1);
    const auto lines = vantel::testing::lines_of(result.out);
    // Stops the test here on a wrong count, since the lines are indexed below.
    ASSERT_EQ(lines.size(), 3u) << result.out;
    // draw is defined twice: methods lists both, while the two maps hold one draw entry with the
    // last definition's lines, 11 to 13.
    EXPECT_EQ(lines[0],
              R"({"file":")" + ruby + R"(","classes":[)"
              R"({"class_name":"Shape","class_line":2,"class_end_line":18,"base_names":["Base"],)"
              R"("methods":["draw","resize","draw"],"method_lines":{"draw":11,"resize":9},)"
              R"("method_ranges":{"draw":[11,13],"resize":[9,9]}},)"
              R"({"class_name":"Nested","class_line":15,"class_end_line":17,"base_names":[],)"
              R"("methods":["area"],"method_lines":{"area":16},"method_ranges":{"area":[16,16]}},)"
              R"({"class_name":"Plain","class_line":29,"class_end_line":30,"base_names":[],)"
              R"("methods":[],"method_lines":{},"method_ranges":{}}]})");
    EXPECT_EQ(lines[1], R"({"file":")" + missing + R"(","error":")" + missing +
                            R"(: No such file or directory","error_type":"FileNotFound"})");
    // Python has no extractor, so its file gives an empty list and not an error.
    EXPECT_EQ(lines[2], R"({"file":")" + python + R"(","classes":[]})");
}

// Status 2 with usage on stderr keeps a wrong call apart from a failed file's 1.
TEST(ListClasses, WithoutFilesShowsUsage) {
    const auto result = vantel::testing::run_vantel("", {"list-classes"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.err.find("usage: vantel list-classes FILE..."), std::string::npos);
}

}  // namespace
}  // namespace vantel::source_models
