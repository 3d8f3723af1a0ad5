// Files that are not regular files, and paths no file can have, through the
// real executable: each request is answered, none blocks or reads without end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

class SpecialFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ws_.write("c.py", "class C(X):\n    def m(self):\n        pass\n");
        ws_.write("x.py", "class X:\n    def m(self):\n        pass\n");
        root_ = ws_.path().string();
        // A FIFO with no writer, a symlink to an endless device, a directory: all named like sources.
        ASSERT_EQ(::mkfifo((ws_.path() / "p.py").c_str(), 0600), 0);
        fs::create_symlink("/dev/zero", ws_.path() / "z.py");
        fs::create_directory(ws_.path() / "d.py");
    }
    std::vector<std::string> run(const std::string& input) {
        const auto result = testing::run_process({VANTEL_EXECUTABLE}, input,
                                                 {"VANTEL_INDEX_CACHE_DIR=" + cache_.path().string()});
        EXPECT_EQ(result.exit_status, 0);
        return testing::lines_of(result.out);
    }
    std::string cursor(const std::string& file) {
        return R"({"file_path": ")" + root_ + "/" + file + R"(", "cursor_line": 2, "cursor_col": 8, "workspace_root": ")" +
               root_ + "\"}\n";
    }
    static std::string member(const std::string& line, const char* name) {
        const json::Value value = json::parse(line);
        const json::Value* found = value.find(name);
        return found ? json::to_string(*found) : "(absent)";
    }
    testing::TempDir ws_, cache_;
    std::string root_;
};

TEST_F(SpecialFiles, ArePassedOverInTheWalkTheDirectoryAndInvalidate) {
    const auto lines = run(R"({"type": "index", "workspace_root": ")" + root_ + "\"}\n" + cursor("c.py") +
                           R"({"type": "invalidate", "file": ")" + root_ + R"(/p.py", "workspace_root": ")" + root_ +
                           "\"}\n" + R"({"type": "invalidate", "file": ")" + root_ + R"(/z.py", "workspace_root": ")" +
                           root_ + "\"}\n" + cursor("c.py") + cursor("p.py") + cursor("z.py"));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(member(lines[0], "class_count"), "2");
    for (std::size_t i : {1u, 4u}) {
        EXPECT_EQ(member(lines[i], "error"), "null") << lines[i];
        EXPECT_NE(lines[i].find("\"X\""), std::string::npos) << lines[i];  // the base in the sibling file is found
    }
    EXPECT_EQ(member(lines[2], "error"), "null");
    EXPECT_EQ(member(lines[3], "error"), "null");
    EXPECT_EQ(member(lines[5], "error_category"), R"("file_missing")");
    EXPECT_EQ(member(lines[6], "error_category"), R"("file_missing")");
}

// A file the walk lists but the read no longer finds (here a dangling
// link), and files nested past what the front end takes: each fails on its
// own, the rest of the workspace is answered.
TEST_F(SpecialFiles, VanishedAndTooDeepFilesFailOnTheirOwn) {
    fs::create_symlink(ws_.path() / "removed-meanwhile.py", ws_.path() / "gone.py");
    std::string blocks;
    for (int depth = 0; depth < 1000; ++depth) blocks += std::string(depth, ' ') + "if x:\n";
    ws_.write("blocks.py", blocks + std::string(1000, ' ') + "pass\n");
    ws_.write("brackets.py", "x = " + std::string(100000, '(') + std::string(100000, ')') + "\nclass B: pass\n");
    const auto lines = run(R"({"type": "index", "workspace_root": ")" + root_ + "\"}\n" + cursor("gone.py") +
                           cursor("blocks.py") + cursor("brackets.py") + cursor("c.py"));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(member(lines[0], "class_count"), "2");
    EXPECT_EQ(member(lines[1], "error_category"), R"("file_missing")");
    EXPECT_EQ(member(lines[2], "error_type"), R"("IndentationError")");
    EXPECT_NE(member(lines[2], "error").find("too many levels of indentation"), std::string::npos);
    EXPECT_EQ(member(lines[3], "error_type"), R"("SyntaxError")");
    EXPECT_NE(member(lines[3], "error").find("too many nested parentheses"), std::string::npos);
    EXPECT_EQ(member(lines[4], "error"), "null");
}

TEST_F(SpecialFiles, AFifoInTheCacheFilesPlaceGivesAColdBuild) {
    ASSERT_EQ(run(R"({"type": "index", "workspace_root": ")" + root_ + "\"}\n").size(), 1u);
    std::vector<fs::path> stored;
    for (const auto& entry : fs::directory_iterator(cache_.path()))
        if (entry.path().extension() == ".json") stored.push_back(entry.path());
    ASSERT_EQ(stored.size(), 1u);
    fs::remove(stored[0]);
    ASSERT_EQ(::mkfifo(stored[0].c_str(), 0600), 0);
    const auto lines = run(R"({"type": "index", "workspace_root": ")" + root_ + "\"}\n" + cursor("c.py"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(member(lines[0], "class_count"), "2");
    EXPECT_EQ(member(lines[0], "cache"), R"("cold")");
    EXPECT_EQ(member(lines[1], "error"), "null");
}

// A root that is a symlink to itself, and a directory symlink back up the
// tree inside the workspace: the walk ends, each file counted once.
TEST_F(SpecialFiles, SymlinkLoopsEndTheWalk) {
    testing::TempDir outside;
    fs::create_symlink(outside.path() / "loop", outside.path() / "loop");
    fs::create_directories(ws_.path() / "sub");
    fs::create_directory_symlink("..", ws_.path() / "sub" / "up");
    const auto lines = run(R"({"type": "index", "workspace_root": ")" + (outside.path() / "loop").string() + "\"}\n" +
                           R"({"type": "index", "workspace_root": ")" + root_ + "\"}\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(member(lines[0], "class_count"), "0");
    EXPECT_EQ(member(lines[1], "class_count"), "2");
}

TEST_F(SpecialFiles, APathHoldingNulIsAnInvalidMember) {
    const std::string nul = "\\u0000x";
    const auto lines = run(R"({"type": "index", "workspace_root": ")" + root_ + nul + "\"}\n" +
                           R"({"file_path": ")" + root_ + "/c.py" + nul +
                           R"(", "cursor_line": 1, "cursor_col": 0, "workspace_root": ")" + root_ + "\"}\n" +
                           R"({"file_path": ")" + root_ + R"(/c.py", "cursor_line": 1, "cursor_col": 0, "workspace_root": ")" +
                           root_ + nul + "\"}\n");
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) EXPECT_EQ(member(line, "error_type"), R"("InvalidMember")") << line;
}

}  // namespace
}  // namespace vantel
