// The [tool.vantel] configuration reader on arbitrary text: a configuration
// (the empty one for what is not TOML), never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rules/rule_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)vantel::rules::parse_config(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (...) {
        __builtin_trap();  // the reader answers every text with a configuration
    }
    return 0;
}
