// Small file-system services whose exact results other caches depend on.
#pragma once

#include <optional>
#include <string>

namespace vantel {

// Modification time in seconds, computed as Python's os.stat().st_mtime is
// (seconds + nanoseconds * 1e-9 in double arithmetic), so that times stored
// by either side compare equal. Absent when the file cannot be stat'ed.
std::optional<double> file_mtime(const std::string& path);

// An existing regular file (links followed); a directory is not one.
bool is_regular_file(const std::string& path);

// The absolute, normalised path with symbolic links resolved as far as the
// path exists; the part that does not exist is normalised lexically. Never
// fails: when resolution is impossible the absolute normalised path is used.
std::string real_path(const std::string& path);

}  // namespace vantel
