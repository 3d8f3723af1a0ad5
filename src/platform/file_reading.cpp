/*
 * Reads whole files into memory, with an overlay taking precedence over the disk, and offers the
 * text helpers applied to such bytes. The throwing reader does the work and the optional-returning
 * one wraps it. UTF-8 checks are separate steps, so the readers return the bytes unchecked.
 */
#include "platform/file_reading.h"

#include "platform/file_overlay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <simdjson.h>

#include "platform/failure.h"

namespace vantel {

std::string read_file_bytes(const std::string& path) {
    if (const auto overlay = file_overlay(path)) return *overlay->text;
    // Non-blocking, so that opening a FIFO with no writer returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw os_failure(errno, path);
    // Closes the descriptor on each way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Checks the open descriptor rather than the path, so the answer is about the very file that
    // will be read.
    struct stat st;
    if (::fstat(fd, &st) != 0) throw os_failure(errno, path);
    if (S_ISDIR(st.st_mode)) throw os_failure(EISDIR, path);
    if (!S_ISREG(st.st_mode)) throw Failure(FailureKind::OsError, path + ": not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) throw os_failure(EFBIG, path);
    std::string bytes;
    // The size is only a hint for the allocation; the loop reads until end of file, so a file that
    // shrinks or grows is still handled.
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t r = ::read(fd, buffer, sizeof buffer);
        if (r < 0) {
            // A signal interrupted the read before any data arrived, so it is simply repeated.
            if (errno == EINTR) continue;
            throw os_failure(errno, path);
        }
        if (r == 0) break;
        // A file that grows while it is read stops at the bound too.
        if (bytes.size() + static_cast<std::size_t>(r) > kMaxFileBytes) throw os_failure(EFBIG, path);
        bytes.append(buffer, static_cast<std::size_t>(r));
    }
    return bytes;
}

// Catches everything, a failed allocation included, so callers cannot learn the reason.
std::optional<std::string> try_read_file_bytes(const std::string& path) {
    try {
        return read_file_bytes(path);
    } catch (...) {
        return std::nullopt;
    }
}

bool is_valid_utf8(std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

std::string drop_invalid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // Length implied by the lead byte, 0 if it cannot start a sequence: C0 and C1 would be
        // overlong, and F5 upwards would pass U+10FFFF.
        std::size_t len = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        // The length test comes first so the validator never reads past the end. On failure only
        // the lead byte is dropped and scanning resumes at the next one: "a", E2, "(b" gives
        // "a(b".
        if (len > 1 && (i + len > bytes.size() || !simdjson::validate_utf8(bytes.data() + i, len))) len = 0;
        if (len == 0) {
            ++i;  // a stray byte
            continue;
        }
        out.append(bytes.data() + i, len);
        i += len;
    }
    return out;
}

// The views point into `text`, which must outlive them. "a\r\n\nb" gives "a", "" and "b"; empty
// text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            // Skips the "\n" of a "\r\n" pair, which would otherwise count as an extra empty line.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

}  // namespace vantel
