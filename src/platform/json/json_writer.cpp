/*
 * Writes JSON text by appending to a string the caller supplies. Containers, keys and scalars pass
 * through one step that decides whether a separator is due, using a stack with one flag per open
 * container. Whole Value trees are written by recursion over the same calls. Strings come out as
 * pure ASCII and doubles in the layout of Python's repr. Begin and end calls must be balanced, and
 * each key must be followed by exactly one value.
 */
#include "platform/json/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vantel::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Takes one 16-bit unit, written as four lower-case digits; higher code points need two calls.
void append_u_escape(std::string& out, unsigned code) {
    char buf[6] = {'\\', 'u', kHex[(code >> 12) & 0xF], kHex[(code >> 8) & 0xF], kHex[(code >> 4) & 0xF],
                   kHex[code & 0xF]};
    out.append(buf, 6);
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
// Decodes the code point into *code.
std::size_t decode_utf8(std::string_view s, std::size_t i, unsigned* code) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len;
    unsigned cp;
    // The payload bits of the lead byte start the code point. C0 and C1 are left out because they
    // could only begin overlong forms, so two-byte sequences need no range check later.
    if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; }
    else return 0;
    // A sequence cut off by the end of the string is invalid.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // Continuation bytes have the form 10xxxxxx, and each adds six bits.
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    *code = cp;
    // *code is set only on this path; after a 0 result the caller must not use it.
    return len;
}

}  // namespace

// Input need not be valid UTF-8: stray bytes are escaped one by one, so nothing is lost and the
// call does not fail.
void append_escaped_string(std::string& out, std::string_view s) {
    out.push_back('"');
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // Copy the longest run that needs no escaping in one go.
        std::size_t run = i;
        while (run < n) {
            const auto c = static_cast<unsigned char>(s[run]);
            if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
            ++run;
        }
        out.append(s.data() + i, run - i);
        i = run;
        if (i >= n) break;
        const auto c = static_cast<unsigned char>(s[i]);
        // In these cases `continue` resumes the outer loop; only the default falls through to the
        // code below.
        switch (c) {
        case '"': out += "\\\""; ++i; continue;
        case '\\': out += "\\\\"; ++i; continue;
        case '\n': out += "\\n"; ++i; continue;
        case '\r': out += "\\r"; ++i; continue;
        case '\t': out += "\\t"; ++i; continue;
        case '\b': out += "\\b"; ++i; continue;
        case '\f': out += "\\f"; ++i; continue;
        default: break;
        }
        // What remains below 0x80 is a control character without a short escape, or DEL.
        if (c < 0x80) {
            append_u_escape(out, c);
            ++i;
            continue;
        }
        unsigned cp = 0;
        const std::size_t len = decode_utf8(s, i, &cp);
        if (len == 0) {
            append_u_escape(out, 0xDC00 | c);  // surrogate escape of a stray byte
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            append_u_escape(out, 0xD800 | (cp >> 10));
            append_u_escape(out, 0xDC00 | (cp & 0x3FF));
        } else {
            append_u_escape(out, cp);
        }
        i += len;
    }
    out.push_back('"');
}

void append_double(std::string& out, double d) {
    if (!std::isfinite(d)) {
        // JSON has no spelling for these; Python's would not read back either.
        out += "null";
        return;
    }
    // Shortest round-trip digits, then laid out the way Python's repr does:
    // positional for exponents from -5 to 15, scientific otherwise.
    char buf[64];
    // Without a precision, to_chars yields the shortest digits that read back to the same double,
    // such as "1.5e+03" for 1500.
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    bool negative = false;
    if (!sci.empty() && sci.front() == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    const auto e_pos = sci.find('e');
    // The digits without the point: "15" for 1500. Together with the exponent they are enough for
    // each layout below.
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    // from_chars does not accept a leading plus, so it is skipped; a minus is left for it to read.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(), exponent);

    if (negative) out.push_back('-');
    // 0.0001 has exponent -4 and stays positional, while 0.00001 becomes 1e-05. At the other end
    // 1e16 becomes 1e+16.
    if (exponent < -4 || exponent >= 16) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        const int mag = exponent < 0 ? -exponent : exponent;
        // Pads the exponent to at least two digits, as Python does.
        if (mag < 10) out.push_back('0');
        out += std::to_string(mag);
    } else if (exponent < 0) {
        out += "0.";
        // For 0.00012 the digits are "12" and the exponent -4, so three zeros follow the point.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        const auto int_len = static_cast<std::size_t>(exponent) + 1;
        // No fractional digits: 1500 has "15" and four integer places, so two zeros are added. The
        // ".0" keeps the number recognisable as a float.
        if (digits.size() <= int_len) {
            out += digits;
            out.append(int_len - digits.size(), '0');
            out += ".0";
        } else {
            // For 12.5 the digits "125" are cut after two places.
            out.append(digits, 0, int_len);
            out.push_back('.');
            out.append(digits, int_len);
        }
    }
}

// Runs before each key and value. In {"a":1,"b":2} the comma is written when key b begins; the
// value after a key only clears after_key_, since the key has already dealt with the separator.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // At top level the stack is empty and no separator is written.
    if (!first_.empty()) {
        if (!first_.back()) out_ += options_.item_separator;
        first_.back() = false;
    }
}

void Writer::begin_object() {
    before_value();
    out_.push_back('{');
    first_.push_back(true);
}

// Needs a matching begin. The outer container's flag was already cleared when this one began, so
// it needs no update here.
void Writer::end_object() {
    first_.pop_back();
    out_.push_back('}');
}

void Writer::begin_array() {
    before_value();
    out_.push_back('[');
    first_.push_back(true);
}

void Writer::end_array() {
    first_.pop_back();
    out_.push_back(']');
}

// The name is escaped but not checked for duplicates.
void Writer::key(std::string_view name) {
    before_value();
    append_escaped_string(out_, name);
    out_ += options_.key_separator;
    after_key_ = true;
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void Writer::integer(std::int64_t i) {
    before_value();
    // 24 characters hold any 64-bit integer, whose longest form is 20 characters with the sign.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, i);
    out_.append(buf, res.ptr);
}

void Writer::unsigned_integer(std::uint64_t i) {
    before_value();
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, i);
    out_.append(buf, res.ptr);
}

void Writer::number(double d) {
    before_value();
    append_double(out_, d);
}

// Splices ready-made members into the open container, with a separator before them if needed. Some
// container must be open, because the flag stack is read without a check. Empty text returns
// early, as it would otherwise leave a dangling separator.
void Writer::raw_members(std::string_view json_text) {
    if (json_text.empty()) return;
    if (!first_.back()) out_ += options_.item_separator;
    first_.back() = false;
    out_ += json_text;
}

void Writer::string(std::string_view s) {
    before_value();
    append_escaped_string(out_, s);
}

// Recurses once per nesting level, so the depth of the tree sets the stack use.
void Writer::value(const Value& v) {
    switch (v.kind()) {
    case Kind::Null: null(); break;
    case Kind::Bool: boolean(v.as_bool()); break;
    case Kind::Int: integer(v.as_int()); break;
    case Kind::UInt: unsigned_integer(v.as_uint()); break;
    case Kind::Double: number(v.as_double()); break;
    case Kind::String: string(v.as_string()); break;
    case Kind::Array:
        begin_array();
        for (const auto& item : v.as_array()) value(item);
        end_array();
        break;
    case Kind::Object:
        begin_object();
        for (const auto& [k, item] : v.as_object()) {
            key(k);
            value(item);
        }
        end_object();
        break;
    case Kind::Serialized: begin_raw_value() += v.as_serialized().text; break;
    }
}

// The writer appends to `out` by reference, so the text is complete once value returns.
std::string to_string(const Value& v, WriterOptions options) {
    std::string out;
    Writer w(out, options);
    w.value(v);
    return out;
}

}  // namespace vantel::json
