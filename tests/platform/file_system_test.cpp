/*
 * Checks file times, path resolution and the overlay that replaces a file's content in memory,
 * using real files under temporary paths. The overlay test ties the parts together: reads,
 * modification times and existence checks must all agree on the unsaved text, then return to the
 * disk's state once it is cleared.
 */
#include "platform/file_system.h"
#include "platform/file_overlay.h"
#include "platform/file_reading.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace vantel {
namespace {

namespace fs = std::filesystem;

TEST(FileMtime, IsSecondsPlusNanosecondsInDoubleArithmetic) {
    char pattern[] = "/tmp/vantel-mtime-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    // futimens takes the access time first and the modification time second. Near 1.7e9
    // neighbouring doubles lie about 2.4e-7 apart, so the full nanoseconds cannot survive and the
    // expected value has fewer digits.
    const timespec times[2] = {{0, 0}, {1700000000, 123456789}};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
    // What Python's os.stat(p).st_mtime gives for this file.
    EXPECT_EQ(file_mtime(pattern), 1700000000.1234567);
    ::unlink(pattern);
    EXPECT_EQ(file_mtime(pattern), std::nullopt);
}

TEST(RealPath, ResolvesLinksAndNormalisesWhatDoesNotExist) {
    char pattern[] = "/tmp/vantel-realpath-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string base = pattern;
    fs::create_directory(base + "/real");
    fs::create_directory_symlink(base + "/real", base + "/link");

    // Links are resolved as far as the path exists, and the rest is normalised as text:
    // link/missing/x/../y/ becomes real/missing/y, without the trailing slash.
    const std::pair<std::string, std::string> cases[] = {
        {base + "/link", base + "/real"},
        {base + "/link/", base + "/real"},
        {base + "/link/./sub/../", base + "/real"},
        {base + "/link/missing/x/../y/", base + "/real/missing/y"},
        {"/no-such-vantel-dir//a/./b/..", "/no-such-vantel-dir/a"},
        {"/", "/"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(real_path(input), expected) << input;

    // The working directory belongs to the whole process, so it is saved here and restored before
    // the tree it points into is removed.
    const fs::path cwd = fs::current_path();
    fs::current_path(base + "/link");
    EXPECT_EQ(real_path("."), base + "/real");
    EXPECT_EQ(real_path(""), base + "/real");
    EXPECT_EQ(real_path("sub"), base + "/real/sub");
    fs::current_path(cwd);
    fs::remove_all(base);
}

}  // namespace
}  // namespace vantel

namespace vantel {
namespace {

// An editor's unsaved text stands in for the file in every read, with a
// time of its own per edit, until it is cleared.
TEST(FileOverlay, StandsInForTheFileUntilCleared) {
    testing::TempDir dir;
    const std::string path = dir.write("a.py", "on disk\n").string();
    const std::string missing = (dir.path() / "new.py").string();
    const double disk_time = *file_mtime(path);
    set_file_overlay(path, "edited\n");
    set_file_overlay(missing, "class New:\n    pass\n");
    EXPECT_EQ(read_file_bytes(path), "edited\n");
    const double first = *file_mtime(path);
    // An overlay's time is negative, which tells it apart from the ordinary disk time. It also
    // changes with each edit, so a reader comparing times notices new text.
    EXPECT_LT(first, 0);
    set_file_overlay(path, "edited again\n");
    EXPECT_NE(*file_mtime(path), first);
    // An overlay alone is enough for a path to count as a regular file, as with a new document not
    // yet saved.
    EXPECT_TRUE(is_regular_file(missing));
    EXPECT_EQ(try_read_file_bytes(missing), "class New:\n    pass\n");
    // Overlays are set by path through free functions and do not end with this scope, so both are
    // cleared here.
    clear_file_overlay(path);
    clear_file_overlay(missing);
    EXPECT_EQ(read_file_bytes(path), "on disk\n");
    EXPECT_EQ(*file_mtime(path), disk_time);
    EXPECT_FALSE(is_regular_file(missing));
}

}  // namespace
}  // namespace vantel
