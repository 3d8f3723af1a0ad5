/*
 * Frames messages on a byte stream. read_frame takes header lines up to a blank one, then reads as
 * many body bytes as the header announced, so the next call starts at the next message. Its Frame
 * starts out as End, which is why running out of input at any point can simply return it. frame()
 * produces the same layout for the other direction.
 */
#include "lsp/transport.h"

#include <charconv>

#include "platform/text.h"

namespace vantel::lsp {

namespace {

// One header line without its line end; absent at the end of the stream.
// Lines end with "\r\n" as the protocol says, or a bare "\n" as some clients send.
std::optional<std::string> header_line(std::FILE* in) {
    std::string line;
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (line.size() < 4096) line.push_back(static_cast<char>(c));  // a longer header line is garbage anyway
    }
    // Text without a closing newline is dropped, so a header line cut off by the end of the stream
    // is never parsed.
    return std::nullopt;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

Frame read_frame(std::FILE* in) {
    Frame frame;
    std::optional<std::size_t> length;
    bool bad = false, any = false;
    for (;;) {
        const auto line = header_line(in);
        if (!line) return frame;  // End
        if (line->empty()) {
            if (!any) continue;  // blank lines between messages
            break;
        }
        any = true;
        const auto colon = line->find(':');
        if (colon == std::string::npos) {
            // Reading goes on to the blank line, so the whole header is consumed; a valid
            // Content-Length further down does not clear the flag.
            bad = true;
            continue;
        }
        if (!equals_ignoring_case(trim(std::string_view(*line).substr(0, colon)), "Content-Length")) continue;
        const std::string_view value = trim(std::string_view(*line).substr(colon + 1));
        std::size_t parsed = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        // from_chars takes no sign and reports overflow, and the end check refuses trailing text:
        // "12x" parses as 12 but stops one character early.
        if (error != std::errc() || end != value.data() + value.size()) {
            bad = true;
            continue;
        }
        length = parsed;
    }
    if (bad || !length) {
        frame.status = Frame::Status::BadHeader;
        return frame;
    }
    if (*length > kMaxMessageBytes) {
        // Reading the body away in pieces of at most 65536 bytes leaves the stream at the next
        // header without holding the message.
        char sink[1 << 16];
        for (std::size_t left = *length; left > 0;) {
            const std::size_t n = std::fread(sink, 1, std::min(left, sizeof sink), in);
            if (n == 0) return frame;  // End
            left -= n;
        }
        frame.status = Frame::Status::TooLong;
        return frame;
    }
    frame.body.resize(*length);
    if (*length > 0 && std::fread(frame.body.data(), 1, *length, in) != *length) {
        frame.body.clear();
        return frame;  // End
    }
    frame.status = Frame::Status::Message;
    return frame;
}

std::string frame(std::string_view body) {
    std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

}  // namespace vantel::lsp
