// Values of Python literals: numbers, and the bodies of string and bytes
// literals with their escapes; plus the repr() forms the dump prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantel::python {

struct NumberValue {
    enum class Kind : std::uint8_t { Int, BigInt, Float, Complex } kind = Kind::Int;
    std::int64_t integer = 0;
    double real = 0;      // Float value, or the imaginary part of Complex
    std::string digits;   // BigInt: decimal digits
};

// Parses the text of a NUMBER token (already validated by the tokenizer).
NumberValue parse_number(std::string_view text);

// Decodes a string body. For str the result is UTF-8 (lone surrogates as
// three-byte sequences); for bytes, one char per byte. Returns an error
// message instead when an escape is malformed.
struct DecodeResult {
    std::string value;
    std::string error;  // empty when fine
};
DecodeResult decode_string_body(std::string_view body, bool raw, bool bytes);

// repr() of a str (given as UTF-8 with possible surrogates), of bytes, of
// a float, and of an imaginary number.
std::string repr_str(std::string_view utf8);
std::string repr_bytes(std::string_view bytes);
std::string repr_float(double value);
std::string repr_imaginary(double value);

}  // namespace vantel::python
