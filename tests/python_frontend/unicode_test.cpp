// \N{...} names (with the formal name aliases) and the NFKC normalisation of
// identifiers: tables of cases taken from CPython 3.12, then differential
// checks against CPython itself when it is installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "python_frontend/dump.h"
#include "python_frontend/parser.h"
#include "python_frontend/source_text.h"
#include "python_frontend/unicode_data.h"
#include "python_frontend/unicode_names.h"
#include "support/cpython.h"
#include "support/subprocess.h"

namespace vantel::python {
namespace {

// Compares \N{...} name lookup and NFKC normalisation with CPython 3.12, first through fixed
// tables and then through large generated inputs. The table tests call the lookup and normalising
// functions directly or parse a source and compare a dump of the tree. The generated tests share a
// fixture that finds the interpreter; they build their inputs, send them as one batch with one
// line per case, and match answers by index. Both count every mismatch but print details for the
// first 20.
constexpr std::optional<char32_t> kRefused = std::nullopt;

TEST(PythonUnicodeNames, AcceptedAndRefusedAsInCPython) {
    // Hangul names are computed from their parts. GGWEOLB has lead 1, vowel 14 and tail 11, so it
    // is 0xAC00 + (1 * 21 + 14) * 28 + 11 = 0xAFDF. For unified ideographs the digits may be
    // padded to five, as in 04E00, but not to six.
    const std::pair<const char*, std::optional<char32_t>> cases[] = {
        // Formal aliases of every kind: correction, control, alternate, figment, abbreviation.
        {"LATIN CAPITAL LETTER GHA", 0x1A2},
        {"latin small letter gha", 0x1A3},
        {"LATIN CAPITAL LETTER OI", 0x1A2},  // the corrected name itself still resolves
        {"KANNADA LETTER LLLA", 0xCDE},
        {"WEIERSTRASS ELLIPTIC FUNCTION", 0x2118},
        {"NULL", 0x0},
        {"LF", 0xA},
        {"LINE FEED", 0xA},
        {"NEW LINE", 0xA},
        {"END OF LINE", 0xA},
        {"BYTE ORDER MARK", 0xFEFF},
        {"BOM", 0xFEFF},
        {"Byte Order Mark", 0xFEFF},
        {"NBSP", 0xA0},
        {"nbsp", 0xA0},
        {"ZWJ", 0x200D},
        {"ZWNJ", 0x200C},
        {"VS1", 0xFE00},
        {"VS256", 0xE01EF},
        {"vs256", 0xE01EF},
        {"PADDING CHARACTER", 0x80},
        {"SINGLE GRAPHIC CHARACTER INTRODUCER", 0x99},
        {"SGC", 0x99},
        // Hangul syllables and CJK unified ideographs: case-sensitive in CPython.
        {"HANGUL SYLLABLE GAG", 0xAC01},
        {"HANGUL SYLLABLE A", 0xC544},
        {"HANGUL SYLLABLE GGWEOLB", 0xAFDF},
        {"hangul syllable gag", kRefused},
        {"Hangul Syllable GAG", kRefused},
        {"HANGUL SYLLABLE gag", kRefused},
        {"HANGUL SYLLABLE GX", kRefused},
        {"HANGUL SYLLABLE", kRefused},
        {"CJK UNIFIED IDEOGRAPH-4E00", 0x4E00},
        {"CJK UNIFIED IDEOGRAPH-04E00", 0x4E00},
        {"CJK UNIFIED IDEOGRAPH-004E00", kRefused},
        {"CJK UNIFIED IDEOGRAPH-4e00", kRefused},
        {"cjk unified ideograph-4E00", kRefused},
        {"CJK UNIFIED IDEOGRAPH-2A6DF", 0x2A6DF},
        {"CJK UNIFIED IDEOGRAPH-2A6E0", kRefused},
        {"CJK UNIFIED IDEOGRAPH-323AF", 0x323AF},
        // Other PREFIX-HEX names are ordinary names: any case, canonical digits only.
        {"CJK COMPATIBILITY IDEOGRAPH-F900", 0xF900},
        {"cjk compatibility ideograph-f900", 0xF900},
        {"CJK COMPATIBILITY IDEOGRAPH-0F900", kRefused},
        {"CJK COMPATIBILITY IDEOGRAPH-FA6E", kRefused},
        {"KHITAN SMALL SCRIPT CHARACTER-18B00", 0x18B00},
        {"khitan small script character-18cd5", 0x18CD5},
        {"NUSHU CHARACTER-1B2FB", 0x1B2FB},
        {"NUSHU CHARACTER-1B2FC", kRefused},
        {"TANGUT IDEOGRAPH-17000", kRefused},  // Python 3.12 names no Tangut ideograph
        {"TANGUT COMPONENT-001", 0x18800},
        // Named sequences are refused in literals.
        {"LATIN CAPITAL LETTER A WITH MACRON AND GRAVE", kRefused},
        {"KEYCAP NUMBER SIGN", kRefused},
        {"latin small letter a", 0x61},
        {" NBSP", kRefused},
        {"NBSP ", kRefused},
        {"LATIN  SMALL LETTER A", kRefused},
        {"BULLET", 0x2022},
        {"bullet", 0x2022},
        {"EMPTY SET", 0x2205},
        {"LATIN SMALL LETTER \u00c9", kRefused},
        {"NO SUCH NAME", kRefused},
    };
    for (const auto& [name, cp] : cases) EXPECT_EQ(lookup_unicode_name(name), cp) << name;
}

// Reduces a parse to one string, the dump of the tree or the name of the error kind, so that
// accepted and refused sources fit in one table. The tree is read only after ok().
std::string outcome(std::string_view source) {
    ParseResult r = parse_module_bytes(source);
    return r.ok() ? dump(*r.tree, r.tree->root) : std::string(error_kind_name(r.error.kind));
}

TEST(PythonUnicodeNames, InLiterals) {
    // The doubled backslash puts a single one into the Python source, so the parser itself has to
    // resolve the escape. The last two cases are an empty name and a missing closing brace.
    const std::pair<const char*, const char*> cases[] = {
        {"'\\N{NBSP}'", "Module(body=[Expr(value=Constant(value='\\xa0'))], type_ignores=[])"},
        {"'\\N{byte order mark}\\N{LF}'", "Module(body=[Expr(value=Constant(value='\\ufeff\\n'))], type_ignores=[])"},
        {"f'\\N{latin capital letter gha}{x}'",
         "Module(body=[Expr(value=JoinedStr(values=[Constant(value='\u01a2'), FormattedValue(value=Name(id='x', "
         "ctx=Load()), conversion=-1)]))], type_ignores=[])"},
        {"'\\N{NULL}'", "Module(body=[Expr(value=Constant(value='\\x00'))], type_ignores=[])"},
        // In bytes \N is no escape (a SyntaxWarning in CPython): the text stays as written.
        {"b'\\N{NBSP}'", "Module(body=[Expr(value=Constant(value=b'\\\\N{NBSP}'))], type_ignores=[])"},
        {"'\\N{hangul syllable gag}'", "SyntaxError"},
        {"'\\N{LATIN CAPITAL LETTER A WITH MACRON AND GRAVE}'", "SyntaxError"},
        {"'\\N{}'", "SyntaxError"},
        {"'\\N{NBSP'", "SyntaxError"},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(outcome(source), expected) << source;
}

TEST(PythonIdentifierNormalization, NfkcAsUnicodedata) {
    // Expected values: unicodedata.normalize('NFKC', ...) of Python 3.12.
    const std::pair<const char*, const char*> cases[] = {
        {"e\u0301", "\u00e9"},
        {"\u00e9", "\u00e9"},
        {"\u1100\u1161", "\uac00"},                  // Hangul L V
        {"\u1100\u1161\u11a8", "\uac01"},            // L V T
        {"\uac00\u11a8", "\uac01"},                  // LV T
        {"\uac01\u11a8", "\uac01\u11a8"},            // LVT T: no composition
        {"\u1100\uac00", "\u1100\uac00"},
        {"\u1161\u11a8", "\u1161\u11a8"},
        {"\uac00\u1161", "\uac00\u1161"},
        {"\u3131\u314f", "\uac00"},                  // compatibility jamo, then composed
        {"x\u0307\u0323", "\u1e8b\u0323"},           // reordered, then composed past the dot below
        {"q\u0307\u0323", "q\u0323\u0307"},          // reordered only
        {"a\u0301\u0316", "\u00e1\u0316"},
        {"a\u0301\u0301", "\u00e1\u0301"},           // the second acute is blocked
        {"e\u0301\u0300", "\u00e9\u0300"},
        {"a\u05b0\u0301", "\u00e1\u05b0"},
        {"x\u0301e", "x\u0301e"},
        {"\u00c5\u0301", "\u01fa"},                  // a composite composes further
        {"A\u030a\u0301", "\u01fa"},
        {"\u00c7\u0301", "\u1e08"},
        {"C\u0327\u0301", "\u1e08"},
        {"\u0391\u0313\u0300\u0345", "\u1f8a"},
        {"\u1f00\u0300\u0345", "\u1f82"},
        {"\u1e9b\u0323", "\u1e69"},                  // compatibility decomposition, then composition
        {"\u1e9b", "\u1e61"},
        {"\u0958", "\u0915\u093c"},                  // composition exclusion
        {"\u0915\u093c", "\u0915\u093c"},
        {"\u212b", "\u00c5"},                        // singleton
        {"A\u030a", "\u00c5"},
        {"k\u0b47\u0b3e", "k\u0b4b"},                // second character of class 0
        {"k\u0cc6\u0cc2\u0cd5", "k\u0ccb"},
        {"\u0627\u0653", "\u0622"},
        {"a\u0345", "a\u0345"},
        {"k\u0f77", "k\u0fb2\u0f71\u0f80"},
        {"\ufb01x", "fix"},
        {"\u00aa", "a"},
        {"\u2168", "IX"},
        {"\u00b5", "\u03bc"},
        {"\u017f", "s"},
        {"\u01c4", "D\u017d"},
        {"\u2075", "5"},
        {"\u1d2c", "A"},
        {"k\U0001d7ce", "k0"},
        {"\u210c\U0001d522\U0001d529\U0001d529\U0001d52c", "Hello"},
        {"\uff37\uff49\uff44\uff54\uff48", "Width"},
        {"\u3300", "\u30a2\u30d1\u30fc\u30c8"},
        {"\ufdfa", "\u0635\u0644\u0649 \u0627\u0644\u0644\u0647 \u0639\u0644\u064a\u0647 \u0648\u0633\u0644\u0645"},
        {"plain_ascii", "plain_ascii"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        // The identifier path has to agree with the plain normaliser on each entry, pure ASCII and
        // the empty string included.
        EXPECT_EQ(normalize_identifier(in), out) << in;
        EXPECT_EQ(nfkc_normalize(in), out) << in;
        // The quick check is tested one way: a yes must mean that the text is already normal. A no
        // proves nothing, since it may also be given for normal text.
        if (is_nfkc_quick_check(in)) {
            EXPECT_EQ(std::string(in), out) << in;
        }
    }
    // Bytes that are not UTF-8 stay as they are and do not combine.
    EXPECT_EQ(nfkc_normalize("e\xff\xcc\x81"), "e\xff\xcc\x81");
    // A lead byte with no continuation byte: the text ends inside a character.
    EXPECT_EQ(nfkc_normalize("\xcc"), "\xcc");
    // ED A0 80 is the three-byte form of a surrogate, which UTF-8 forbids. It stands between e and
    // the acute accent and must keep them from composing.
    EXPECT_EQ(nfkc_normalize("e\xed\xa0\x80\xcc\x81"), "e\xed\xa0\x80\xcc\x81");
    EXPECT_TRUE(is_nfkc_quick_check("snake_case"));
    EXPECT_TRUE(is_nfkc_quick_check("\u00e9t\u00e9"));
    // The pair composes to U+00E9, so a yes here would let an identifier through in the wrong
    // form.
    EXPECT_FALSE(is_nfkc_quick_check("e\u0301"));
}

TEST(PythonIdentifierNormalization, TreeHoldsTheNormalFormAtTheSourcePositions) {
    // Columns count bytes of the source, not of the normal form. The name e with its accent takes
    // 3 bytes, the value starts at 6, two jamo of 3 bytes each end at 12, and the dot and the
    // 3-byte ligature end at 16.
    ParseResult r = parse_module_bytes(std::string_view("e\u0301 = \u1100\u1161.\ufb01\n"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(dump(*r.tree, r.tree->root, true),
              "Module(body=[Assign(targets=[Name(id='\u00e9', ctx=Store(), lineno=1, col_offset=0, end_lineno=1, "
              "end_col_offset=3)], value=Attribute(value=Name(id='\uac00', ctx=Load(), lineno=1, col_offset=6, "
              "end_lineno=1, end_col_offset=12), attr='fi', ctx=Load(), lineno=1, col_offset=6, end_lineno=1, "
              "end_col_offset=16), lineno=1, col_offset=0, end_lineno=1, end_col_offset=16)], type_ignores=[])");
}

// ---- against CPython ------------------------------------------------------------------------

class UnicodeAgainstCPython : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so the tests can rely on python being set.
    void SetUp() override {
        auto found = vantel::testing::find_cpython312();
        if (!found) GTEST_SKIP() << "no CPython 3.12 interpreter found";
        python = *found;
    }
    // Runs a script over the input lines; one output line per input line.
    std::vector<std::string> run(const char* script, const std::vector<std::string>& lines) const {
        // A line must not contain a line break itself, or the later answers would shift against
        // their inputs.
        std::string input;
        for (const auto& line : lines) input += line + "\n";
        auto r = vantel::testing::run_process({python, "-c", script}, input);
        // Not fatal, because gtest's fatal checks need a function returning void. Callers
        // therefore check the size again with ASSERT_EQ before they index the result.
        EXPECT_EQ(r.exit_status, 0) << r.err;
        auto out = vantel::testing::lines_of(r.out);
        EXPECT_EQ(out.size(), lines.size());
        return out;
    }
    std::string python;
};

// Writes code points as upper-case hex separated by spaces, so a with an acute becomes "61 301".
// The NFKC script prints the same form, which lets inputs, results and answers be compared as
// text.
std::string hex_code_points(const std::u32string& s) {
    std::string out;
    char buf[16];
    for (char32_t cp : s) {
        std::snprintf(buf, sizeof buf, out.empty() ? "%X" : " %X", static_cast<unsigned>(cp));
        out += buf;
    }
    return out;
}

std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    // The loop has no step of its own: next_code_point moves i past the character it reads.
    for (std::size_t i = 0; i < s.size();) out += next_code_point(s, i);
    return out;
}

// Builds the UTF-8 text given to the normaliser, while CPython receives the same code points as
// hex.
std::string encode_utf8(const std::u32string& s) {
    std::string out;
    for (char32_t cp : s) append_utf8(out, cp);
    return out;
}

// Input travels as hex because the generated strings include line feeds and other control
// characters, which would break the one-line-per-case exchange.
const char* const kNfkcScript = R"(
import sys, unicodedata
out = []
for line in sys.stdin.read().splitlines():
    s = ''.join(chr(int(h, 16)) for h in line.split())
    out.append(' '.join('%X' % ord(c) for c in unicodedata.normalize('NFKC', s)))
sys.stdout.write('\n'.join(out) + '\n')
)";

TEST_F(UnicodeAgainstCPython, NfkcOfGeneratedStrings) {
    using namespace unicode_data;
    // Characters that take part in normalisation: one of each combining class,
    // the second characters of compositions, Hangul jamo, decomposable characters.
    std::vector<char32_t> marks;
    std::set<int> classes_seen;
    // insert reports whether the class is new, so the first range listed for a class supplies its
    // one sample.
    for (const auto& r : kCombiningClasses)
        if (classes_seen.insert(r.ccc).second) marks.push_back(r.first);
    // A set, because the same second character can occur in many compositions.
    std::set<char32_t> seconds;
    for (const auto& c : kCompositions) seconds.insert(c.second);
    std::vector<char32_t> followers = marks;
    followers.insert(followers.end(), seconds.begin(), seconds.end());
    // The first and last Hangul vowel and the first and last trailing consonant, the edges of both
    // ranges.
    for (char32_t cp : {0x1161, 0x1175, 0x11A8, 0x11C2}) followers.push_back(cp);
    std::vector<char32_t> leaders;
    for (const auto& d : kDecompositions) leaders.push_back(d.cp);
    for (const auto& c : kCompositions) leaders.push_back(c.first);
    // Hangul edges again: first and last lead consonant, a syllable without and one with a tail,
    // then the last of each sort. D788 has no tail, as (0xD788 - 0xAC00) is 398 * 28.
    for (char32_t cp : {0x1100, 0x1112, 0xAC00, 0xAC01, 0xD788, 0xD7A3, 0x61, 0x41, 0x3B1}) leaders.push_back(cp);

    std::vector<std::u32string> inputs;
    // Every code point of the planes in use, each followed by a mark of a rotating class.
    std::size_t k = 0;
    for (char32_t cp = 1; cp < 0x40000; ++cp) {
        // Surrogates have no valid UTF-8 form, so they cannot be test inputs.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        inputs.push_back({cp, followers[k++ % followers.size()]});
    }
    for (char32_t cp = 0xE0000; cp < 0xE01F0; ++cp) inputs.push_back({cp});
    // Every character that decomposes or composes, followed by each sample.
    for (char32_t lead : leaders)
        for (std::size_t i = 0; i < followers.size(); i += 3) inputs.push_back({lead, followers[(i + lead) % followers.size()]});
    // Two marks in both orders after a base: reordering and blocking.
    for (char32_t a : followers)
        for (char32_t b : marks) {
            // The same two characters follow a plain letter in one order and a composed one in the
            // other, so composing onto an existing composite is covered as well.
            inputs.push_back({U'a', a, b});
            inputs.push_back({U'\u00e5', b, a});
        }
    // Every Hangul jamo sequence L V (T), and syllables followed by jamo.
    for (char32_t l = 0x1100; l < 0x1113; ++l)
        for (char32_t v = 0x1161; v < 0x1176; ++v) {
            // 19 leads by 21 vowels give 399 pairs, and 27 tails on each give 10773 more: together
            // the 11172 precomposed syllables.
            inputs.push_back({l, v});
            for (char32_t t = 0x11A8; t < 0x11C3; ++t) inputs.push_back({l, v, t});
        }
    // A vowel has 28 syllables, so a step of 7 hits one without a tail every fourth time. The
    // following jamo runs from 0x11A7 to 0x11C3, one beyond the valid tails at each end, to test
    // both bounds.
    for (char32_t s = 0xAC00; s <= 0xD7A3; s += 7)
        inputs.push_back({s, static_cast<char32_t>(0x11A7 + s % 29), static_cast<char32_t>(0x1161 + s % 21)});
    // Seeded random sequences over all of these and some ASCII.
    std::mt19937 rng(20240615u);
    std::vector<char32_t> pool = followers;
    // Duplicates stay in the pool, so a character that begins several compositions is drawn more
    // often.
    pool.insert(pool.end(), leaders.begin(), leaders.end());
    for (char32_t cp : {U'a', U'e', U'Z', U'_', U'0'}) pool.push_back(cp);
    for (int i = 0; i < 100000; ++i) {
        std::u32string s;
        std::size_t n = 1 + rng() % 8;
        for (std::size_t j = 0; j < n; ++j) s += pool[rng() % pool.size()];
        inputs.push_back(s);
    }

    std::vector<std::string> lines;
    lines.reserve(inputs.size());
    for (const auto& s : inputs) lines.push_back(hex_code_points(s));
    auto want = run(kNfkcScript, lines);
    // Fatal, because want is indexed by input below.
    ASSERT_EQ(want.size(), inputs.size());
    int failures = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::string utf8 = encode_utf8(inputs[i]);
        std::string got = hex_code_points(decode_utf8(nfkc_normalize(utf8)));
        bool quick = is_nfkc_quick_check(utf8);
        // A case passes when the results agree and a yes from the quick check was justified,
        // meaning that CPython left the input unchanged. For "65 301" CPython gives "E9", so a yes
        // fails even if the normalised text is right.
        if (got == want[i] && (!quick || want[i] == lines[i])) continue;
        if (++failures <= 20)
            ADD_FAILURE() << "NFKC of " << lines[i] << "\n  cpython: " << want[i] << "\n  vantel:  " << got
                          << (quick ? " (quick check yes)" : "");
    }
    EXPECT_EQ(failures, 0) << "of " << inputs.size();
}

// With the argument names the script lists the name of each named code point; otherwise it
// resolves one name per input line. Only UnicodeDecodeError counts as a refusal. Another exception
// ends the script with a nonzero status, which run reports.
const char* const kNamesScript = R"(
import sys, unicodedata
if sys.argv[1:] == ['names']:
    for cp in range(0x110000):
        n = unicodedata.name(chr(cp), None)
        if n is not None:
            print(n)
    sys.exit()
out = []
for name in sys.stdin.read().splitlines():
    try:
        # The decoder of string literals.
        value = ('\\N{%s}' % name).encode('utf-8').decode('unicode_escape')
        out.append('%X' % ord(value))
    except UnicodeDecodeError:
        out.append('-')
sys.stdout.write('\n'.join(out) + '\n')
)";

// Changes A to Z alone and leaves other bytes as they are, whatever the locale.
std::string ascii_lower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

// Upper-case first letters, lower-case others: "Byte Order Mark".
std::string title(std::string s) {
    bool first = true;
    for (char& ch : s) {
        // Letters are only lowered here, so the input has to be upper case for the result to be a
        // title.
        if (ch >= 'A' && ch <= 'Z' && !first) ch = static_cast<char>(ch - 'A' + 'a');
        // A hyphen starts a new word just as a space does, and any other character ends the
        // first-letter state.
        first = ch == ' ' || ch == '-';
    }
    return s;
}

TEST_F(UnicodeAgainstCPython, EveryNameAndAliasResolvesAlike) {
    using namespace unicode_data;
    // Called directly and not through run, which expects as many output lines as input lines; this
    // mode reads no input.
    auto names_run = vantel::testing::run_process({python, "-c", kNamesScript, "names"}, "");
    ASSERT_EQ(names_run.exit_status, 0) << names_run.err;
    std::vector<std::string> names = vantel::testing::lines_of(names_run.out);
    // A short list would let the test pass with little compared.
    ASSERT_GT(names.size(), 140000u);

    std::vector<std::string> queries;
    // Lower case is accepted for ordinary names but not for Hangul syllables or unified
    // ideographs. No expectation is written here, as CPython's answer decides.
    for (const auto& n : names) {
        queries.push_back(n);
        queries.push_back(ascii_lower(n));
    }
    for (const auto& a : kAliases) {
        std::string alias(kNameText + a.name);
        // NBSP becomes "NBSP", "nbsp", "Nbsp", "NBSP " and "NBS". The last two test that neither a
        // trailing space nor a missing letter is tolerated.
        for (const auto& v : {alias, ascii_lower(alias), title(alias), alias + " ", alias.substr(0, alias.size() - 1)})
            queries.push_back(v);
    }
    // Algorithmic names written otherwise: digit counts, case, the gaps between ranges.
    char buf[64];
    // Taking the code point on either side of both ends catches a range that is off by one.
    for (const auto& r : kUnifiedIdeographs)
        for (char32_t cp : {static_cast<char32_t>(r.first - 1), r.first, r.last, static_cast<char32_t>(r.last + 1)}) {
            // Padding changes the digit count: 4E00 becomes 04E00 with %05X and 004E00 with %06X,
            // while %03X leaves it as it is.
            for (const char* format : {"CJK UNIFIED IDEOGRAPH-%X", "CJK UNIFIED IDEOGRAPH-%05X", "CJK UNIFIED IDEOGRAPH-%06X",
                                       "CJK UNIFIED IDEOGRAPH-%x", "cjk unified ideograph-%X", "CJK UNIFIED IDEOGRAPH-%03X"}) {
                std::snprintf(buf, sizeof buf, format, static_cast<unsigned>(cp));
                queries.push_back(buf);
            }
        }
    // These ranges get the same edge tests, but each has its own prefix. Lowering the finished
    // name also covers a lower-case prefix with lower-case digits.
    for (const auto& r : kHexNamed)
        for (char32_t cp : {static_cast<char32_t>(r.first - 1), r.first, r.last, static_cast<char32_t>(r.last + 1)})
            for (const char* format : {"%s%X", "%s%05X", "%s%x", "%s%06X"}) {
                std::snprintf(buf, sizeof buf, format, r.prefix, static_cast<unsigned>(cp));
                queries.push_back(buf);
                queries.push_back(ascii_lower(buf));
            }
    // Near misses for splitting a syllable name: nothing after the prefix, GAGG with a double
    // tail, GGGA with one G too many, and AG, where the lead consonant is silent and has no
    // letters.
    for (const char* odd : {"HANGUL SYLLABLE ", "HANGUL SYLLABLE", "HANGUL SYLLABLE GAGG", "HANGUL SYLLABLE GGGA",
                            "HANGUL SYLLABLE YAE", "HANGUL SYLLABLE AG", "HANGUL SYLLABLE Ga", "HANGUL SYLLABLE G A",
                            "Hangul syllable GA", "LATIN CAPITAL LETTER A WITH MACRON AND GRAVE", "KEYCAP DIGIT ZERO",
                            "TANGUT IDEOGRAPH-17000", "NO SUCH NAME", "A", "a", "LATIN  SMALL LETTER A"})
        queries.push_back(odd);

    auto want = run(kNamesScript, queries);
    ASSERT_EQ(want.size(), queries.size());
    int failures = 0;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        auto cp = lookup_unicode_name(queries[i]);
        // The dash is also the script's sign for a refusal, so a name accepted on one side alone
        // counts as a mismatch.
        std::string got = "-";
        if (cp) {
            std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(*cp));
            got = buf;
        }
        if (got == want[i]) continue;
        if (++failures <= 20)
            ADD_FAILURE() << "\\N{" << queries[i] << "}\n  cpython: " << want[i] << "\n  vantel:  " << got;
    }
    EXPECT_EQ(failures, 0) << "of " << queries.size();
}

}  // namespace
}  // namespace vantel::python
