// Python's repr() of a str, for messages that users compare with what the
// Python tooling around the editor prints.
#pragma once

#include <string>
#include <string_view>

namespace vantel {

// Quotes with ' unless the text contains ' and no ", then with ". Backslashes,
// the quote in use, control characters and other non-printable characters are
// escaped as Python does. Bytes that are not valid UTF-8 are written as
// \udcXX, the surrogate escapes Python gives undecodable bytes.
std::string python_str_repr(std::string_view text);

}  // namespace vantel
