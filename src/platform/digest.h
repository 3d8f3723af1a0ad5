// Content digests.
#pragma once

#include <string>
#include <string_view>

namespace vantel {

// The lower-case hexadecimal SHA-256 digest of the bytes; empty if the
// library fails.
std::string sha256_hex(std::string_view bytes);

}  // namespace vantel
