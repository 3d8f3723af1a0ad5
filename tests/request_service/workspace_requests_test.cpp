// The index and invalidate requests through the real executable.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace vantel {
namespace {

// Sends index and invalidate requests as JSON lines to the real executable and compares the
// answers as exact text. Each run() is a new process, so an index held in memory lasts for the
// lines of one call, and what passes to the next call is on disk in a cache directory. SetUp
// writes the three classes in two files that index_response hard-codes, so the two must change
// together.
class WorkspaceRequests : public ::testing::Test {
protected:
    void SetUp() override {
        workspace_.write("A.java", "class Base {}\nclass Child extends Base {}\n");
        workspace_.write("sub/B.java", "class Other {}\n");
        root_ = workspace_.path().string();
    }
    std::vector<std::string> run(const std::string& input) {
        const auto result = testing::run_process({VANTEL_EXECUTABLE}, input,
                                                 {"VANTEL_INDEX_CACHE_DIR=" + env_cache_.path().string()});
        EXPECT_EQ(result.err, "");
        return testing::lines_of(result.out);
    }
    std::string index_request(const std::string& extra = "") {
        return R"({"type": "index", "workspace_root": ")" + root_ + "\"" + extra + "}\n";
    }
    std::string index_response(const char* cache, int reused, int reparsed) {
        return R"({"type":"index","workspace_root":")" + root_ + R"(","class_count":3,"cache":")" + cache +
               R"(","reused_files":)" + std::to_string(reused) + R"(,"reparsed_files":)" + std::to_string(reparsed) +
               R"(,"error":null})";
    }
    testing::TempDir workspace_, env_cache_, request_cache_;
    std::string root_;
};

TEST_F(WorkspaceRequests, IndexBuildsOnceThenRestoresWarm) {
    const std::string cache_dir = R"(, "cache_dir": ")" + request_cache_.path().string() + "\"";
    auto lines = run(index_request(cache_dir) + index_request() + R"({"type": "index"})" "\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], index_response("cold", 0, 2));
    EXPECT_EQ(lines[1], index_response("cold", 0, 2));  // already in memory: same report, no walk
    EXPECT_NE(lines[2].find(R"("error_type":"MissingMember","error_category":"internal","type":"index"})"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::is_empty(request_cache_.path()));
    // The first request's cache_dir won over VANTEL_INDEX_CACHE_DIR, and the second request, which
    // names none, was answered from memory, so nothing reached the environment's directory.
    EXPECT_TRUE(std::filesystem::is_empty(env_cache_.path()));

    // A new process finds the saved index; an empty cache_dir is ignored.
    lines = run(index_request(cache_dir) + index_request(R"(, "cache_dir": "")"));
    // Neither source file changed between the two processes, so both are reused and none is parsed
    // again.
    EXPECT_EQ(lines.at(0), index_response("warm", 2, 0));
}

TEST_F(WorkspaceRequests, InvalidateForgetsTheWorkspaceOrOneFile) {
    // The index request comes first so that env_cache_ holds a cache file to lose; loading a
    // surviving one would report warm with 2 reused files. The second invalidate names an outside
    // file and no root, and still succeeds.
    const auto lines = run(index_request() +
                           R"({"type": "invalidate", "file": ")" + root_ + R"(/A.java", "workspace_root": ")" + root_ + "\"}\n" +
                           R"({"type": "invalidate", "file": "/somewhere/else.java"})" "\n" +
                           R"({"type": "invalidate", "workspace_root": ")" + root_ + "\", \"request_id\": 3}\n" +
                           index_request());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], R"({"type":"invalidate","error":null})");
    EXPECT_EQ(lines[2], R"({"type":"invalidate","error":null})");
    EXPECT_EQ(lines[3], R"({"type":"invalidate","error":null,"request_id":3})");
    EXPECT_EQ(lines[4], index_response("cold", 0, 2));  // the cache file went with the workspace
}

}  // namespace
}  // namespace vantel
