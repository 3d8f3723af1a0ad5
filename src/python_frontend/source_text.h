// Turning file bytes into the text the tokenizer reads.
#pragma once

#include <string>
#include <string_view>

namespace vantel::python {

// Strictly decodes UTF-8 (a leading byte-order mark is dropped) and rewrites
// "\r\n" and a lone "\r" as "\n". Throws Failure(UndecodableText) on invalid
// bytes; a coding declaration never changes the decoding.
std::string decode_source(std::string_view bytes);
// The same, reusing the buffer when the bytes need no change.
std::string decode_source(std::string&& bytes);

// Length of the valid UTF-8 sequence at the start of text (0 when invalid).
int utf8_sequence_length(std::string_view text);

// Decodes one code point of valid UTF-8 at text[i], advancing i.
char32_t next_code_point(std::string_view text, std::size_t& i);

// Appends the UTF-8 form of a code point (surrogates included, as three bytes).
void append_utf8(std::string& out, char32_t cp);

}  // namespace vantel::python
