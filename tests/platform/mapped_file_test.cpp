/*
 * Checks what a mapping promises its readers: the file's bytes, then zeros that may be read past
 * the end. An empty file, a missing one and a directory give null instead of a mapping. If the
 * file shrinks later, a guarded read reports false and the process goes on.
 */
#include "platform/mapped_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace vantel {
namespace {

bool padding_is_zero(const MappedFile& file) {
    // The padding lies outside text(), so it is reached by pointer from the end of the view.
    const char* end = file.text().data() + file.text().size();
    for (std::size_t i = 0; i < kMappedPadding; ++i)
        if (end[i] != 0) return false;
    return true;
}

TEST(MappedFile, MapsTheBytesFollowedByReadableZeroPadding) {
    testing::TempDir dir;
    const long page = ::sysconf(_SC_PAGESIZE);
    // Sizes where the file's last page has no room left for the padding.
    for (const std::size_t size : {std::size_t{1}, std::size_t(page - 10), std::size_t(page), std::size_t(3 * page)}) {
        // With 4096-byte pages, 4086 bytes leave 10 spare in the last page, and 4096 or 12288
        // leave none.
        const std::string bytes(size, 'x');
        const auto path = dir.write("f" + std::to_string(size), bytes);
        const auto file = MappedFile::open(path.string());
        ASSERT_NE(file, nullptr) << size;
        EXPECT_EQ(file->text(), bytes) << size;
        EXPECT_TRUE(padding_is_zero(*file)) << size;
    }
    EXPECT_EQ(MappedFile::open(dir.write("empty", "").string()), nullptr);
    EXPECT_EQ(MappedFile::open((dir.path() / "missing").string()), nullptr);
    EXPECT_EQ(MappedFile::open(dir.path().string()), nullptr);
}

TEST(MappedFile, AFileThatShrinksUnderTheMappingFailsTheGuardedReadInsteadOfCrashing) {
    testing::TempDir dir;
    const long page = ::sysconf(_SC_PAGESIZE);
    const auto path = dir.write("shrinking", std::string(4 * page, 'y'));
    const auto file = MappedFile::open(path.string());
    ASSERT_NE(file, nullptr);
    // The view keeps its four-page length, but only the first page still has file behind it.
    // Touching the last page would normally raise SIGBUS.
    std::filesystem::resize_file(path, 10);

    char seen = 0;
    auto read_first = [&] { seen = file->text()[0]; };
    EXPECT_TRUE(guard_mapping_faults(read_first));
    EXPECT_EQ(seen, 'y');
    auto read_last = [&] { seen = file->text()[file->text().size() - 1]; };
    EXPECT_FALSE(guard_mapping_faults(read_last));
    EXPECT_FALSE(guard_mapping_faults(read_last));  // the guard stays usable
    EXPECT_TRUE(guard_mapping_faults(read_first));
}

}  // namespace
}  // namespace vantel
