// NFKC normalisation (UAX #15) over the tables generated from Python 3.12's
// unicodedata, so the result is unicodedata.normalize('NFKC', text).
#include <algorithm>
#include <vector>

#include "python_frontend/unicode_data.h"
#include "python_frontend/source_text.h"
#include "python_frontend/unicode_names.h"

namespace vantel::python {

namespace {

using namespace unicode_data;

// Hangul syllables are decomposed and composed arithmetically.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

// A byte that is not part of valid UTF-8 travels as kRawByte + byte: a starter
// without decomposition that never composes, written back as the byte itself.
constexpr char32_t kRawByte = 0x110000;

std::uint8_t combining_class(char32_t cp) {
    if (cp < 0x300) return 0;
    auto it = std::upper_bound(kCombiningClasses.begin(), kCombiningClasses.end(), cp,
                               [](char32_t v, const CombiningClassRange& r) { return v < r.first; });
    if (it == kCombiningClasses.begin()) return 0;
    --it;
    return cp <= it->last ? it->ccc : 0;
}

bool quick_check_yes(char32_t cp) {
    if (cp < 0xA0) return true;
    auto it = std::upper_bound(kNfkcQuickCheckNotYes.begin(), kNfkcQuickCheckNotYes.end(), cp,
                               [](char32_t v, const CodeRange32& r) { return v < r.first; });
    return it == kNfkcQuickCheckNotYes.begin() || cp > (it - 1)->last;
}

// Decodes one code point at text[i] (advancing i); a byte that does not
// start a valid sequence gives kRawByte + that byte.
char32_t decode(std::string_view text, std::size_t& i) {
    if (utf8_sequence_length(text.substr(i)) == 0) return kRawByte + static_cast<unsigned char>(text[i++]);
    return next_code_point(text, i);
}

void encode(std::string& out, char32_t cp) {
    if (cp >= kRawByte) out += static_cast<char>(cp - kRawByte);
    else append_utf8(out, cp);
}

// Appends the full compatibility decomposition of cp.
void decompose(char32_t cp, std::vector<char32_t>& out) {
    if (cp < 0xA0 || cp >= kRawByte) {
        out.push_back(cp);
        return;
    }
    if (cp >= kSBase && cp < kSBase + kSCount) {
        char32_t s = cp - kSBase;
        out.push_back(kLBase + s / kNCount);
        out.push_back(kVBase + (s % kNCount) / kTCount);
        if (s % kTCount != 0) out.push_back(kTBase + s % kTCount);
        return;
    }
    auto it = std::lower_bound(kDecompositions.begin(), kDecompositions.end(), cp,
                               [](const Decomposition& d, char32_t v) { return d.cp < v; });
    if (it == kDecompositions.end() || it->cp != cp) {
        out.push_back(cp);
        return;
    }
    auto mapped = kDecompositionPool.subspan(it->offset, it->length);
    out.insert(out.end(), mapped.begin(), mapped.end());
}

// The primary composite of first + second, or 0.
char32_t compose(char32_t first, char32_t second) {
    if (first >= kLBase && first < kLBase + kLCount && second >= kVBase && second < kVBase + kVCount)
        return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
    if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 && second > kTBase &&
        second < kTBase + kTCount)
        return first + (second - kTBase);
    auto it = std::lower_bound(kCompositions.begin(), kCompositions.end(), std::pair(first, second),
                               [](const Composition& c, std::pair<char32_t, char32_t> key) {
                                   return c.first != key.first ? c.first < key.first : c.second < key.second;
                               });
    return it != kCompositions.end() && it->first == first && it->second == second ? it->composite : 0;
}

}  // namespace

bool is_nfkc_quick_check(std::string_view text) {
    std::uint8_t last_class = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            last_class = 0;
            continue;
        }
        char32_t cp = decode(text, i);
        if (cp >= kRawByte) {
            last_class = 0;
            continue;
        }
        if (!quick_check_yes(cp)) return false;
        std::uint8_t cc = combining_class(cp);
        if (cc != 0 && last_class > cc) return false;
        last_class = cc;
    }
    return true;
}

std::string nfkc_normalize(std::string_view text) {
    if (is_nfkc_quick_check(text)) return std::string(text);

    // Full compatibility decomposition.
    std::vector<char32_t> d;
    d.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) decompose(decode(text, i), d);

    // Canonical ordering: each run of non-starters sorted stably by class.
    std::vector<std::uint8_t> classes(d.size());
    for (std::size_t i = 0; i < d.size(); ++i) classes[i] = d[i] >= kRawByte ? 0 : combining_class(d[i]);
    for (std::size_t i = 0; i < d.size();) {
        if (classes[i] == 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < d.size() && classes[end] != 0) ++end;
        // Insertion sort: runs are short and must stay stable.
        for (std::size_t k = i + 1; k < end; ++k) {
            char32_t cp = d[k];
            std::uint8_t cc = classes[k];
            std::size_t j = k;
            for (; j > i && classes[j - 1] > cc; --j) {
                d[j] = d[j - 1];
                classes[j] = classes[j - 1];
            }
            d[j] = cp;
            classes[j] = cc;
        }
        i = end;
    }

    // Canonical composition: a character joins the last starter unless a
    // character between them (left in place) has class 0 or a class >= its own.
    std::size_t kept = 0;               // d[0, kept) is the output so far
    std::size_t starter = d.size();     // index (in the output) of the last starter, if any
    std::uint8_t last_class = 0;        // class of the last character kept
    for (std::size_t i = 0; i < d.size(); ++i) {
        char32_t cp = d[i];
        std::uint8_t cc = classes[i];
        if (starter != d.size() && cp < kRawByte && d[starter] < kRawByte) {
            bool adjacent = starter + 1 == kept;
            if (adjacent || (last_class != 0 && last_class < cc)) {
                if (char32_t composite = compose(d[starter], cp)) {
                    d[starter] = composite;
                    continue;
                }
            }
        }
        if (cc == 0) starter = kept;
        d[kept] = cp;
        classes[kept] = cc;
        ++kept;
        last_class = cc;
    }

    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < kept; ++i) encode(out, d[i]);
    return out;
}

std::string normalize_identifier(std::string_view identifier) {
    return nfkc_normalize(identifier);
}

}  // namespace vantel::python
