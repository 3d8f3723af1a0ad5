/*
 * Sets a file's times to the nanosecond, so tests can change its bytes under an unchanged
 * modification time.
 */
#include "source_models/tree_sitter_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>

namespace vantel::source_models::testing {

void set_mtime(const std::string& path, long sec, long nsec) {
    // Access time, then modification time.
    const struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed on " + path);
}

}  // namespace vantel::source_models::testing
