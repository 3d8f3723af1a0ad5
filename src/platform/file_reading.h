// Reading whole files, and the strict UTF-8 test for their text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantel {

// Most bytes one file read takes: no source file comes near it, and a
// larger one is passed over like an unreadable one.
inline constexpr std::size_t kMaxFileBytes = std::size_t{512} << 20;

// The file's bytes; throws an operating-system Failure when it cannot be read.
// Only regular files are read: a FIFO, a device or a directory (also behind a
// symlink) is refused without blocking, as is a file over kMaxFileBytes.
std::string read_file_bytes(const std::string& path);
// The same, or nothing on any failure.
std::optional<std::string> try_read_file_bytes(const std::string& path);

bool is_valid_utf8(std::string_view bytes);
// The text with every byte that is not part of a valid UTF-8 sequence left out.
std::string drop_invalid_utf8(std::string_view bytes);

// Splits text at "\n", "\r\n" and a lone "\r"; a final line ending adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace vantel
