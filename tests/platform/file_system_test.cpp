#include "platform/file_system.h"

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

    const std::pair<std::string, std::string> cases[] = {
        {base + "/link", base + "/real"},
        {base + "/link/", base + "/real"},
        {base + "/link/./sub/../", base + "/real"},
        {base + "/link/missing/x/../y/", base + "/real/missing/y"},
        {"/no-such-vantel-dir//a/./b/..", "/no-such-vantel-dir/a"},
        {"/", "/"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(real_path(input), expected) << input;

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
