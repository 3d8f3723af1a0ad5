/*
 * Checks, reads and writes UTF-8 sequences, and turns raw source bytes into text whose only line
 * end is "\n". decode_source first asks is_plain whether the bytes need any change; if not, they
 * are moved or copied as they are. Other text goes through a loop that copies ASCII runs whole,
 * rewrites carriage returns and has utf8_sequence_length validate each remaining sequence.
 * next_code_point does no checking itself, so it has to be given text that already passed such
 * validation. No state is kept between calls.
 */
#include "python_frontend/source_text.h"

#include <cstdint>
#include <cstring>

#include "platform/failure.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantel::python {

int utf8_sequence_length(std::string_view t) {
    if (t.empty()) return 0;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(t[i]); };
    unsigned c = b(0);
    if (c < 0x80) return 1;
    // False past the end of t as well, so a sequence cut short by the end of the text counts as
    // invalid.
    auto cont = [&](std::size_t i) { return i < t.size() && (b(i) & 0xC0) == 0x80; };
    // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which have a
    // one-byte form.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        unsigned c1 = b(1);
        if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
        if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        unsigned c1 = b(1);
        // The second byte settles both ends of the four-byte range: F0 followed by less than 90
        // would be an overlong form of a value below U+10000, and F4 followed by 90 or more would
        // lie above U+10FFFF.
        if (c == 0xF0 && c1 < 0x90) return 0;
        if (c == 0xF4 && c1 >= 0x90) return 0;
        return 4;
    }
    return 0;
}

// The lead byte alone decides the length and the following bytes are read without a bounds check,
// so i must stand on the first byte of a complete sequence. For E2 82 AC the parts are 0x2000,
// 0x80 and 0x2C, which give U+20AC, and i moves by 3.
char32_t next_code_point(std::string_view t, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(t[k])); };
    char32_t c = b(i);
    if (c < 0x80) { ++i; return c; }
    if (c < 0xE0) { char32_t r = ((c & 0x1F) << 6) | (b(i + 1) & 0x3F); i += 2; return r; }
    if (c < 0xF0) {
        char32_t r = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        i += 3;
        return r;
    }
    char32_t r = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
    i += 4;
    return r;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// True for text that decoding leaves unchanged: ASCII without carriage returns.
bool is_plain(std::string_view bytes) {
    {
        // Eight bytes at a time: any byte with the high bit set, or equal to '\r'.
        constexpr std::uint64_t kHigh = 0x8080808080808080ull, kOnes = 0x0101010101010101ull;
        bool plain = true;
        std::size_t i = 0;
#if defined(__SSE2__)
        // Sixteen bytes at a time: the sign bits mark non-ASCII bytes.
        const __m128i cr16 = _mm_set1_epi8('\r');
        for (; i + 16 <= bytes.size(); i += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
            // A carriage return compares equal and becomes 0xFF, so a single sign-bit mask catches
            // it together with the non-ASCII bytes.
            if (_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, cr16))) != 0) return false;
        }
#endif
        for (; i + 8 <= bytes.size(); i += 8) {
            std::uint64_t w;
            std::memcpy(&w, bytes.data() + i, 8);
            std::uint64_t cr = w ^ (kOnes * '\r');
            // The XOR has turned each '\r' into a zero byte, and the second test is nonzero
            // exactly when some byte of cr is zero.
            if ((w & kHigh) || ((cr - kOnes) & ~cr & kHigh)) {
                plain = false;
                break;
            }
        }
        for (; plain && i < bytes.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c >= 0x80 || c == '\r') plain = false;
        }
        return plain;
    }
}

}  // namespace

std::string decode_source(std::string&& bytes) {
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") != 0 && is_plain(bytes)) return std::move(bytes);
    // The explicit view selects the other overload; passing an rvalue string would come straight
    // back here.
    return decode_source(std::string_view(bytes));
}

std::string decode_source(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (is_plain(bytes)) {
        std::string out;
        out.reserve(bytes.size() + 1);  // room for the final line end the parser may add
        out.assign(bytes);
        return out;
    }
    std::string out;
    // The output is never longer than the input: "\r\n" shrinks by one byte and everything else
    // keeps its length.
    out.reserve(bytes.size() + 1);
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII other than carriage returns are copied whole.
        std::size_t run = i;
#if defined(__SSE2__)
        const __m128i cr16 = _mm_set1_epi8('\r');
        for (; run + 16 <= bytes.size(); run += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + run));
            if (int mask = _mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, cr16)))) {
                run += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
                break;
            }
        }
#endif
        while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80 && bytes[run] != '\r') ++run;
        if (run != i) {
            out.append(bytes.substr(i, run - i));
            i = run;
            // Without this the code below would read one byte past the end when the text finishes
            // in an ASCII run.
            if (i == bytes.size()) break;
        }
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            out += '\n';
            i += (i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        int n = utf8_sequence_length(bytes.substr(i));
        if (n == 0) {
            // The line number is only needed here: line ends before the bad byte, a
            // "\r\n" counting once.
            int line = 1;
            for (std::size_t j = 0; j < i; ++j) {
                if (bytes[j] == '\r') {
                    ++line;
                    if (j + 1 < i && bytes[j + 1] == '\n') ++j;
                } else if (bytes[j] == '\n') {
                    ++line;
                }
            }
            throw Failure(FailureKind::UndecodableText,
                          "'utf-8' codec can't decode byte at position " + std::to_string(i) + " (line " +
                              std::to_string(line) + ")");
        }
        out.append(bytes.substr(i, static_cast<std::size_t>(n)));
        i += static_cast<std::size_t>(n);
    }
    return out;
}

}  // namespace vantel::python
