// The base protocol of the Language Server Protocol: messages framed by a
// Content-Length header on a byte stream.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace vantel::lsp {

// A body longer than this is refused (read past, never held).
inline constexpr std::size_t kMaxMessageBytes = std::size_t{64} << 20;

struct Frame {
    enum class Status { Message, End, BadHeader, TooLong };
    Status status = Status::End;
    std::string body;  // for Message
};

// Reads one framed message. Header lines other than Content-Length are
// ignored; a header without a usable Content-Length is BadHeader (the
// header is consumed); a body over kMaxMessageBytes is read past and
// TooLong. End at the end of the stream, also in the middle of a message.
Frame read_frame(std::FILE* in);

// The framed bytes of one message body.
std::string frame(std::string_view body);

}  // namespace vantel::lsp
