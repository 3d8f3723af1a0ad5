/*
 * Converts Python literals from source text to values and back. parse_number sorts a number into a
 * 64-bit integer, a double or a string of decimal digits, and decode_string_body resolves the
 * escapes of a string or bytes body. The repr functions go the other way and follow Python's
 * choice of quotes, escapes and float layout. Bad string bodies are reported through the error
 * text of the result, not by throwing, and callers must check it because the value may then be
 * partly filled. No state is shared between calls.
 */
#include "python_frontend/literals.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "python_frontend/source_text.h"
#include "python_frontend/unicode_names.h"
#include "python_frontend/unicode_tables.h"

namespace vantel::python {

namespace {

// Arbitrary-precision conversion of a digit string in base 2, 8 or 16 (or 10) to decimal.
std::string to_decimal(std::string_view digits, int base) {
    std::vector<std::uint32_t> limbs;  // little-endian base 1e9
    // Each digit multiplies the number so far by the base and enters as the first carry. For "1f"
    // in base 16 the limb goes from 1 to 1 * 16 + 15 = 31.
    for (char ch : digits) {
        int d = (ch >= '0' && ch <= '9') ? ch - '0' : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10 : ch - 'A' + 10;
        std::uint64_t carry = static_cast<std::uint64_t>(d);
        for (auto& limb : limbs) {
            // A limb is below 1e9 and the base at most 16, so the product fits easily in 64 bits
            // and the carry stays below the base.
            std::uint64_t v = static_cast<std::uint64_t>(limb) * static_cast<std::uint64_t>(base) + carry;
            limb = static_cast<std::uint32_t>(v % 1000000000u);
            carry = v / 1000000000u;
        }
        // A limb is added only for a nonzero carry, so leading zeros add none and an all-zero
        // input leaves the list empty.
        while (carry) {
            limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000u));
            carry /= 1000000000u;
        }
    }
    if (limbs.empty()) return "0";
    std::string out = std::to_string(limbs.back());
    char buf[16];
    for (std::size_t i = limbs.size() - 1; i-- > 0;) {
        // Limbs below the top one need all nine digits: {5, 1} is 1000000005, and without padding
        // it would print as 15.
        std::snprintf(buf, sizeof buf, "%09u", limbs[i]);
        out += buf;
    }
    return out;
}

double to_double(const std::string& text) {
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars leaves value untouched on a range error, so the text is converted again: 1e999
    // gives infinity and 1e-999 gives 0.
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports overflow and underflow alike; decide by the exponent sign.
        return std::strtod(text.c_str(), nullptr);
    }
    return value;
}

}  // namespace

NumberValue parse_number(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char ch : text)
        if (ch != '_') clean += ch;
    NumberValue out;
    // Needs at least one character besides underscores, since back() on an empty string is
    // undefined.
    char last = clean.back();
    // Tested before the base, which is unambiguous because j is not a hexadecimal digit. The
    // imaginary part is a double even when written as an integer, as in 5j.
    if (last == 'j' || last == 'J') {
        out.kind = NumberValue::Kind::Complex;
        clean.pop_back();
        out.real = to_double(clean);
        return out;
    }
    int base = 10;
    std::string_view digits = clean;
    if (clean.size() > 1 && clean[0] == '0' && (clean[1] == 'x' || clean[1] == 'X')) base = 16;
    else if (clean.size() > 1 && clean[0] == '0' && (clean[1] == 'o' || clean[1] == 'O')) base = 8;
    else if (clean.size() > 1 && clean[0] == '0' && (clean[1] == 'b' || clean[1] == 'B')) base = 2;
    // The prefix must be settled before looking for an exponent: 0x1e5 contains an e but is the
    // integer 485.
    if (base != 10) {
        digits.remove_prefix(2);
    } else if (clean.find_first_of(".eE") != std::string::npos) {
        out.kind = NumberValue::Kind::Float;
        out.real = to_double(clean);
        return out;
    }
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // Parsing unsigned and then checking the limit keeps 9223372036854775807 an integer, while
    // 9223372036854775808 goes on to BigInt, as do values that overflow 64 unsigned bits.
    if (ec == std::errc() && value <= static_cast<std::uint64_t>(INT64_MAX)) {
        out.integer = static_cast<std::int64_t>(value);
        return out;
    }
    out.kind = NumberValue::Kind::BigInt;
    if (base == 10) {
        std::size_t nz = digits.find_first_not_of('0');
        out.digits = nz == std::string_view::npos ? "0" : std::string(digits.substr(nz));
    } else {
        out.digits = to_decimal(digits, base);
    }
    return out;
}

// Expects the body without prefix and quotes. With bytes set, the result holds plain byte values;
// otherwise it is UTF-8.
DecodeResult decode_string_body(std::string_view s, bool raw, bool bytes) {
    DecodeResult r;
    std::string& out = r.value;
    out.reserve(s.size());
    if (bytes) {
        // Runs before the shortcut below, so raw bytes literals are checked too.
        for (unsigned char ch : s) {
            if (ch >= 0x80) {
                r.error = "bytes can only contain ASCII literal characters";
                return r;
            }
        }
    }
    if (raw || s.find('\\') == std::string_view::npos) {
        out.assign(s);
        return r;
    }
    std::size_t i = 0;
    auto hexval = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    auto put = [&](char32_t cp) {
        // The same escape differs by literal type: \xe9 is the single byte E9 in bytes but C3 A9
        // in a str. The mask matters for octal, where \777 is 511 and becomes FF.
        if (bytes) out += static_cast<char>(cp & 0xFF);
        else append_utf8(out, cp);
    };
    // CPython decodes the body after writing each non-ASCII character as a
    // ten-byte \U escape (and a backslash before one as \u005c); its error
    // positions count bytes of that text. `from` and `to` are offsets in `s`,
    // `to` past the bad escape.
    auto escape_error = [&](std::size_t from, std::size_t to, const char* reason) {
        const auto position = [&](std::size_t k) {
            std::size_t at = 0;
            for (std::size_t j = 0; j < k; ++j) {
                const auto c = static_cast<unsigned char>(s[j]);
                // For é followed by \x4, the é counts as 10, so the bad escape is reported at
                // 10-12 although it starts at byte 2 of s. Continuation bytes add nothing, as
                // their lead byte already counted for the whole character.
                if (c < 0x80) at += (c == '\\' && j + 1 < s.size() && static_cast<unsigned char>(s[j + 1]) >= 0x80) ? 6 : 1;
                else if ((c & 0xC0) != 0x80) at += 10;
            }
            return at;
        };
        // Python prints the last position inclusively, hence the minus one.
        r.error = "(unicode error) 'unicodeescape' codec can't decode bytes in position " + std::to_string(position(from)) +
                  "-" + std::to_string(position(to) - 1) + ": " + reason;
    };
    while (i < s.size()) {
        if (s[i] != '\\') {
            // The text up to the next escape, in one piece.
            std::size_t next = s.find('\\', i);
            if (next == std::string_view::npos) next = s.size();
            out.append(s.data() + i, next - i);
            i = next;
            continue;
        }
        std::size_t esc_start = i;
        ++i;
        if (i >= s.size()) {
            if (bytes) {
                r.error = "(value error) Trailing \\ in string";
                return r;
            }
            // Only an f-string's text before "\{" or "\}" ends so; CPython keeps the backslash.
            out += '\\';
            break;
        }
        char e = s[i++];
        switch (e) {
            // A backslash before a newline joins the two lines and produces nothing.
            case '\n': break;
            case '\\': out += '\\'; break;
            case '\'': out += '\''; break;
            case '"': out += '"'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'v': out += '\v'; break;
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
                unsigned v = static_cast<unsigned>(e - '0');
                // Takes at most two more digits: \1234 is octal 123, the letter S, followed by a
                // plain 4.
                for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k) v = v * 8 + static_cast<unsigned>(s[i++] - '0');
                put(v);
                break;
            }
            case 'x': {
                // A missing digit at the end of the text counts as an invalid one, so both cases
                // share the error below.
                int h1 = i < s.size() ? hexval(s[i]) : -1;
                int h2 = i + 1 < s.size() ? hexval(s[i + 1]) : -1;
                if (h1 < 0 || h2 < 0) {
                    // Bytes bodies are pure ASCII by now, so the offset in s needs no translation.
                    // For a str, the reported span takes in the first digit if that one was valid.
                    if (bytes) r.error = "(value error) invalid \\x escape at position " + std::to_string(esc_start);
                    else escape_error(esc_start, i + (h1 < 0 ? 0 : 1), "truncated \\xXX escape");
                    return r;
                }
                i += 2;
                put(static_cast<char32_t>(h1 * 16 + h2));
                break;
            }
            case 'u':
            case 'U':
                // Bytes have no Unicode escapes, so the backslash and letter stay as written and
                // the digits follow as ordinary text.
                if (bytes) {
                    out += '\\';
                    out += e;
                    break;
                } else {
                    int n = e == 'u' ? 4 : 8;
                    char32_t v = 0;
                    for (int k = 0; k < n; ++k) {
                        int h = i < s.size() ? hexval(s[i]) : -1;
                        if (h < 0) {
                            escape_error(esc_start, i, e == 'u' ? "truncated \\uXXXX escape" : "truncated \\UXXXXXXXX escape");
                            return r;
                        }
                        v = v * 16 + static_cast<char32_t>(h);
                        ++i;
                    }
                    if (v > 0x10FFFF) {
                        escape_error(esc_start, i, "illegal Unicode character");
                        return r;
                    }
                    append_utf8(out, v);
                    break;
                }
            case 'N':
                if (bytes) {
                    out += "\\N";
                    break;
                } else {
                    std::size_t close = s.find('}', i);
                    if (i >= s.size() || s[i] != '{' || close == std::string_view::npos || close == i + 1) {
                        // CPython's bad span ends after the 'N', at an empty name's '}', or at the end.
                        const std::size_t to = i >= s.size() || s[i] != '{' ? i
                                               : close == std::string_view::npos ? s.size()
                                                                                 : close;
                        escape_error(esc_start, to, "malformed \\N character escape");
                        return r;
                    }
                    // Here i is at the opening brace, so the name runs from i + 1 up to the
                    // closing one.
                    auto cp = lookup_unicode_name(s.substr(i + 1, close - i - 1));
                    if (!cp) {
                        escape_error(esc_start, close + 1, "unknown Unicode character name");
                        return r;
                    }
                    append_utf8(out, *cp);
                    i = close + 1;
                    break;
                }
            default:
                // Unknown escapes keep the backslash (a warning in CPython).
                out += '\\';
                // If e is the lead byte of a multi-byte character, its continuation bytes are
                // copied as plain text on the next turn, which keeps the character whole.
                out += e;
                break;
        }
    }
    return r;
}

std::string repr_str(std::string_view s) {
    bool has_single = s.find('\'') != std::string_view::npos;
    bool has_double = s.find('"') != std::string_view::npos;
    // Double quotes are used only when they avoid escaping: it's prints as "it's", but text with
    // both kinds gets single quotes and an escaped apostrophe.
    char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out;
    out.reserve(s.size() + 2);
    out += quote;
    std::size_t i = 0;
    char buf[16];
    while (i < s.size()) {
        unsigned char ch = static_cast<unsigned char>(s[i]);
        if (ch < 0x80) {
            ++i;
            if (ch == static_cast<unsigned char>(quote) || ch == '\\') { out += '\\'; out += static_cast<char>(ch); }
            else if (ch == '\t') out += "\\t";
            else if (ch == '\n') out += "\\n";
            else if (ch == '\r') out += "\\r";
            else if (ch < 0x20 || ch == 0x7F) { std::snprintf(buf, sizeof buf, "\\x%02x", ch); out += buf; }
            else out += static_cast<char>(ch);
            continue;
        }
        std::size_t start = i;
        char32_t cp = next_code_point(s, i);
        if (is_printable(cp)) {
            out.append(s.substr(start, i - start));
        } else if (cp < 0x100) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
            out += buf;
        } else if (cp < 0x10000) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
            out += buf;
        } else {
            std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
            out += buf;
        }
    }
    out += quote;
    return out;
}

std::string repr_bytes(std::string_view s) {
    bool has_single = s.find('\'') != std::string_view::npos;
    bool has_double = s.find('"') != std::string_view::npos;
    char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out = "b";
    out += quote;
    char buf[8];
    for (unsigned char ch : s) {
        // Works byte by byte without decoding UTF-8, so each byte from 7F up becomes its own \x
        // escape.
        if (ch == static_cast<unsigned char>(quote) || ch == '\\') { out += '\\'; out += static_cast<char>(ch); }
        else if (ch == '\t') out += "\\t";
        else if (ch == '\n') out += "\\n";
        else if (ch == '\r') out += "\\r";
        else if (ch < 0x20 || ch >= 0x7F) { std::snprintf(buf, sizeof buf, "\\x%02x", ch); out += buf; }
        else out += static_cast<char>(ch);
    }
    out += quote;
    return out;
}

namespace {

std::string format_shortest(double value, bool add_dot_zero) {
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (std::isnan(value)) return "nan";
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same double; the
    // code below only rearranges them.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, end);
    std::string sign;
    if (sci[0] == '-') { sign = "-"; sci.erase(0, 1); }
    std::size_t epos = sci.find('e');
    std::string mant = sci.substr(0, epos);
    int exp10 = std::atoi(sci.c_str() + epos + 1);
    std::string digits;
    for (char ch : mant)
        if (ch != '.') digits += ch;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Position of the decimal point counted from the start of digits: 12.5 arrives as 1.25e+01,
    // giving digits "125" and decpt 2.
    int decpt = exp10 + 1;
    int nd = static_cast<int>(digits.size());
    std::string out;
    // Fixed notation covers 0.0001 (decpt -3) up to values just below 1e16 (decpt 16). Outside it,
    // 0.00001 prints as 1e-05 and 1e16 as 1e+16.
    if (decpt > -4 && decpt <= 16) {
        if (decpt <= 0) {
            out = "0." + std::string(static_cast<std::size_t>(-decpt), '0') + digits;
        } else if (decpt >= nd) {
            // Pads whole numbers with zeros up to the point: 100.0 has digits "1" and decpt 3,
            // giving "100". The ".0" then marks it as a float.
            out = digits + std::string(static_cast<std::size_t>(decpt - nd), '0');
            if (add_dot_zero) out += ".0";
        } else {
            out = digits.substr(0, static_cast<std::size_t>(decpt)) + "." + digits.substr(static_cast<std::size_t>(decpt));
        }
    } else {
        out = digits.substr(0, 1);
        if (nd > 1) out += "." + digits.substr(1);
        int e = decpt - 1;
        char eb[16];
        // The exponent has a sign and at least two digits, as in 1.5e-07 and 1e+100.
        std::snprintf(eb, sizeof eb, "e%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
        out += eb;
    }
    return sign + out;
}

}  // namespace

std::string repr_float(double value) { return format_shortest(value, true); }
// An imaginary part drops the ".0": 2.0 prints as 2.0, but the same value here gives 2j.
std::string repr_imaginary(double value) { return format_shortest(value, false) + "j"; }

}  // namespace vantel::python
