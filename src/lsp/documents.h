// The documents the editor has open, with the text it holds (saved or not).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantel::lsp {

// A place in a document as the protocol gives it: a 0-based line and a
// character offset in UTF-16 code units.
struct Position {
    std::int64_t line = 0;
    std::int64_t character = 0;
};

// The byte offset of `position` in `text`: a line past the end is the end of
// the text, a character past the end of its line is the line's end (as the
// protocol asks), and one inside a surrogate pair falls before the pair.
std::size_t byte_offset(std::string_view text, Position position);

// The text with the range replaced (an incremental change).
std::string apply_change(std::string_view text, Position start, Position end, std::string_view replacement);

struct Document {
    std::string path;  // the file the URI names
    std::int64_t version = 0;
    std::string text;
};

class Documents {
public:
    void open(const std::string& uri, std::string path, std::int64_t version, std::string text);
    Document* find(const std::string& uri);
    void close(const std::string& uri);
    const std::map<std::string, Document>& all() const { return documents_; }

private:
    std::map<std::string, Document> documents_;
};

}  // namespace vantel::lsp
