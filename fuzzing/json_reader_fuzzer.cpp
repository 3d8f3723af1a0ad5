// The JSON reader on arbitrary bytes: a value or a failure, never a crash;
// what it reads it writes back as text that reads as the same value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantel;
    json::Value value;
    try {
        value = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (...) {
        return 0;
    }
    const std::string text = json::to_string(value);
    json::Value again;
    try {
        again = json::parse(text);
    } catch (...) {
        __builtin_trap();  // written text that does not read
    }
    if (json::to_string(again) != text) __builtin_trap();
    return 0;
}
