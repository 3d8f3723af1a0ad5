/*
 * Text is turned into a quoted, escaped literal in one pass. The quote character is settled first
 * from the whole text, then the loop decodes one UTF-8 sequence at a time and either copies its
 * bytes, escapes the code point, or writes a single undecodable byte as a surrogate escape. The
 * decoder's returned length both drives the loop forward and, when zero, signals the invalid case.
 */
#include "platform/python_repr.h"

#include <cstdint>
#include <cstdio>

namespace vantel {

namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when invalid.
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    // The smallest code point that needs this length. The check at the end uses it to refuse
    // overlong forms: C0 80 decodes to 0, which is below 0x80.
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// str.isprintable() for code points beyond ASCII: false for the separator,
// control, format, private-use and unassigned blocks that realistically occur.
// Names reaching this function are identifiers and base texts, so the coarse
// table errs only on exotic unassigned code points.
bool printable_non_ascii(char32_t cp) {
    if (cp <= 0xA0) return false;  // C1 controls and the no-break space
    if (cp == 0xAD || cp == 0x61C || cp == 0x1680 || cp == 0x180E) return false;
    if (cp >= 0x2000 && cp <= 0x200F) return false;
    if (cp >= 0x2028 && cp <= 0x202F) return false;
    if (cp >= 0x205F && cp <= 0x206F) return false;
    if (cp == 0x3000 || cp == 0xFEFF) return false;
    if (cp >= 0xFFF9 && cp <= 0xFFFB) return false;
    if (cp >= 0xE000 && cp <= 0xF8FF) return false;
    if (cp >= 0xF0000) return false;
    if ((cp & 0xFFFE) == 0xFFFE) return false;  // noncharacters U+xxFFFE/U+xxFFFF
    return true;
}

void append_hex_escape(std::string& out, char32_t cp) {
    char buf[16];
    if (cp <= 0xFF) std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
    else if (cp <= 0xFFFF) std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
    else std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
    out += buf;
}

}  // namespace

std::string python_str_repr(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    // With both kinds of quote in the text, the single quote is used and the single quotes inside
    // are escaped.
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back(quote);
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t len = decode_utf8(text, i, cp);
        if (len == 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\udc%02x", static_cast<unsigned char>(text[i]));
            out += buf;
            ++i;
            continue;
        }
        if (cp == static_cast<char32_t>(quote) || cp == '\\') {
            out.push_back('\\');
            // The cast loses nothing, since both quotes and the backslash are ASCII.
            out.push_back(static_cast<char>(cp));
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            // Tab, newline and carriage return are handled before this range test, which would
            // otherwise write them as \x09, \x0a and \x0d.
            out += "\\r";
        } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && !printable_non_ascii(cp))) {
            append_hex_escape(out, cp);
        } else {
            // Printable characters keep their original UTF-8 bytes, so the result isn't limited to
            // ASCII.
            out.append(text, i, len);
        }
        i += len;
    }
    out.push_back(quote);
    return out;
}

}  // namespace vantel
