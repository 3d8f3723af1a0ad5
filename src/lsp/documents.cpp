/*
 * Keeps the open documents by URI and edits their text: byte_offset turns a protocol position into
 * a byte offset, and apply_change uses it to splice in a replacement.
 */
#include "lsp/documents.h"

namespace vantel::lsp {

std::size_t byte_offset(std::string_view text, Position position) {
    std::size_t at = 0;
    for (std::int64_t line = 0; line < position.line; ++line) {
        const std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) return text.size();
        at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    std::int64_t units = 0;
    while (at < text.size() && units < position.character && text[at] != '\n' && text[at] != '\r') {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::int64_t width = length == 4 ? 2 : 1;  // outside the BMP: a surrogate pair
        // Stops before a pair the target would split: with character 1 on a four-byte character, 0
        // + 2 > 1.
        if (units + width > position.character) break;
        units += width;
        at = std::min(text.size(), at + length);
    }
    return at;
}

std::string apply_change(std::string_view text, Position start, Position end, std::string_view replacement) {
    std::size_t from = byte_offset(text, start), to = byte_offset(text, end);
    // A reversed range is swapped, since to - from is unsigned and would wrap.
    if (to < from) std::swap(from, to);
    std::string out;
    out.reserve(text.size() - (to - from) + replacement.size());
    out.append(text.substr(0, from));
    out.append(replacement);
    out.append(text.substr(to));
    return out;
}

// Opening a URI again replaces its entry.
void Documents::open(const std::string& uri, std::string path, std::int64_t version, std::string text) {
    documents_[uri] = Document{std::move(path), version, std::move(text)};
}

Document* Documents::find(const std::string& uri) {
    const auto it = documents_.find(uri);
    return it == documents_.end() ? nullptr : &it->second;
}

void Documents::close(const std::string& uri) { documents_.erase(uri); }

}  // namespace vantel::lsp
