// The generated Unicode tables behind unicode_names.h (see
// scripts/generate-unicode-tables.py): character names and aliases in
// unicode_names.cpp, normalisation data in unicode_nfkc.cpp. Every table is
// sorted by its first field.
#pragma once

#include <cstdint>
#include <span>

namespace vantel::python::unicode_data {

struct CodeRange32 {
    char32_t first, last;
};

// ---- names (unicode_names.cpp) ----

// A name: kNameText + name is its NUL-terminated upper-case text.
struct NamedCodePoint {
    std::uint32_t name;
    char32_t cp;
};
extern const char* const kNameText;
// The names of UnicodeData.txt that CPython hashes (matched case-insensitively),
// without the Hangul syllables, the CJK unified ideographs and kHexNamed.
extern const std::span<const NamedCodePoint> kNames;
// The formal name aliases (NameAliases.txt) that CPython 3.12 accepts.
extern const std::span<const NamedCodePoint> kAliases;

// Hashed names of the form PREFIX + "%04X" % cp for cp in [first, last].
struct HexNamedRange {
    const char* prefix;
    char32_t first, last;
};
extern const std::span<const HexNamedRange> kHexNamed;
// The code points named "CJK UNIFIED IDEOGRAPH-" + hex (resolved algorithmically).
extern const std::span<const CodeRange32> kUnifiedIdeographs;

// ---- normalisation (unicode_nfkc.cpp) ----

// Canonical combining classes other than 0.
struct CombiningClassRange {
    char32_t first, last;
    std::uint8_t ccc;
};
extern const std::span<const CombiningClassRange> kCombiningClasses;

// The full compatibility decomposition (NFKD) of cp, when it differs from cp:
// kDecompositionPool[offset, offset + length). Hangul syllables are left out.
struct Decomposition {
    char32_t cp;
    std::uint16_t offset;
    std::uint8_t length;
};
extern const std::span<const Decomposition> kDecompositions;
extern const std::span<const char32_t> kDecompositionPool;

// Primary composites: first + second compose into composite (Hangul left out).
// Sorted by (first, second).
struct Composition {
    char32_t first, second, composite;
};
extern const std::span<const Composition> kCompositions;

// Code points whose NFKC_Quick_Check is No or Maybe.
extern const std::span<const CodeRange32> kNfkcQuickCheckNotYes;

}  // namespace vantel::python::unicode_data
