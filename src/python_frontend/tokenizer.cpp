/*
 * Turns Python source text into tokens on demand, with positions and errors modelled on CPython's.
 * Reading fills the caller's buffer from one cursor, which works either on ordinary code or on the
 * literal text of an f-string; a stack of modes lets f-strings nest and lets their replacement
 * fields switch back to ordinary code. Common tokens are settled by their first byte, and the rest
 * take a slower path that steps through characters and can give them back, keeping the line
 * counters right both ways. Indentation columns and open brackets live on fixed-size stacks. An
 * error is recorded in the shared status and thrown to unwind to the read loop, which ends the
 * stream, so the status is final once reading has finished.
 */
#include "python_frontend/tokenizer.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "python_frontend/source_text.h"
#include "python_frontend/unicode_tables.h"

namespace vantel::python {

std::string_view error_kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Syntax: return "SyntaxError";
        case ErrorKind::Indentation: return "IndentationError";
        case ErrorKind::Tab: return "TabError";
        case ErrorKind::Decode: return "UnicodeDecodeError";
        case ErrorKind::Memory: return "MemoryError";
        case ErrorKind::Recursion: return "RecursionError";
    }
    // Reached only for a value outside the enumeration, since the switch covers the named kinds;
    // it also keeps the function from ending without a result.
    return "SyntaxError";
}

namespace {

// The limits are tested before the stacks grow, so they bound the array indexes. Indentation fails
// when indent_ + 1 reaches 100, which leaves 99 as the highest index used; brackets fail when 200
// are already open, which leaves 199.
constexpr int kMaxIndent = 100;
constexpr int kMaxLevel = 200;
// Compared with the size of modes_, which includes the regular mode at the bottom, so 149
// f-strings can be open at once.
constexpr int kMaxFStringLevel = 150;
// expr_start_depth starts at -1 and is raised before the test, so the values 0, 1 and 2 pass: a
// field, a field in its format spec, and one more inside that.
constexpr int kMaxExprNesting = 3;
constexpr int kTabSize = 8;

struct Stop {};  // unwinds the tokenizer after an error has been recorded

// Reserved words by a hash of first letter, last letter and length, which
// separates all of them in 128 slots; one 8-byte comparison confirms a hit.
struct KeywordSlot {
    // Holds the same value that a masked 8-byte load of the word gives, so a lookup needs no byte
    // loop.
    std::uint64_t text = 0;  // the word's bytes, little-endian, zero-padded
    std::uint8_t size = 0;
    Keyword keyword = Keyword::None;
};
// For "if" this is 105 + 102 * 59 + 2 * 7 = 6137, and the low seven bits give slot 121. Unsigned
// arithmetic may wrap without harm, because just those low bits are used.
constexpr std::size_t keyword_hash(unsigned char first, unsigned char last, std::size_t size) {
    return (first + last * 59u + size * 7u) & 127u;
}
static_assert(std::endian::native == std::endian::little, "keyword texts are compared as little-endian words");
// Puts byte i at bits 8 * i, so "as" becomes 0x7361. The text may have at most 8 bytes, since a
// ninth would need a shift by 64.
constexpr std::uint64_t packed(std::string_view s) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < s.size(); ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
    return v;
}
struct KeywordTable {
    KeywordSlot slots[128];
};
constexpr KeywordTable kKeywords = [] {
    constexpr std::pair<std::string_view, Keyword> words[] = {
        {"False", Keyword::False}, {"None", Keyword::NoneValue}, {"True", Keyword::True}, {"and", Keyword::And},
        {"as", Keyword::As}, {"assert", Keyword::Assert}, {"async", Keyword::Async}, {"await", Keyword::Await},
        {"break", Keyword::Break}, {"class", Keyword::Class}, {"continue", Keyword::Continue}, {"def", Keyword::Def},
        {"del", Keyword::Del}, {"elif", Keyword::Elif}, {"else", Keyword::Else}, {"except", Keyword::Except},
        {"finally", Keyword::Finally}, {"for", Keyword::For}, {"from", Keyword::From}, {"global", Keyword::Global},
        {"if", Keyword::If}, {"import", Keyword::Import}, {"in", Keyword::In}, {"is", Keyword::Is},
        {"lambda", Keyword::Lambda}, {"nonlocal", Keyword::Nonlocal}, {"not", Keyword::Not}, {"or", Keyword::Or},
        {"pass", Keyword::Pass}, {"raise", Keyword::Raise}, {"return", Keyword::Return}, {"try", Keyword::Try},
        {"while", Keyword::While}, {"with", Keyword::With}, {"yield", Keyword::Yield},
    };
    // Slots no word falls into keep size 0, which is how both the collision test below and
    // keyword_of recognise an empty one.
    KeywordTable t{};
    for (const auto& [word, keyword] : words) {
        KeywordSlot& slot = t.slots[keyword_hash(static_cast<unsigned char>(word.front()),
                                                 static_cast<unsigned char>(word.back()), word.size())];
        if (slot.size != 0) throw "keyword hash collision";  // fails the constant evaluation
        slot = KeywordSlot{packed(word), static_cast<std::uint8_t>(word.size()), keyword};
    }
    return t;
}();

// The keyword a name spells, if any. text[0, size) is the name; text must hold
// at least 8 bytes from its start when wide is true.
Keyword keyword_of(const char* text, std::size_t size, bool wide) {
    // The shortest keywords have 2 letters and the longest, "continue" and "nonlocal", have 8. The
    // lower bound also keeps an empty name from reading text[size - 1].
    if (size < 2 || size > 8) return Keyword::None;
    const KeywordSlot& slot = kKeywords.slots[keyword_hash(static_cast<unsigned char>(text[0]),
                                                           static_cast<unsigned char>(text[size - 1]), size)];
    // Also rejects empty slots, whose size 0 cannot equal a size from 2 to 8.
    if (slot.size != size) return Keyword::None;
    std::uint64_t v = 0;
    if (wide) {
        std::memcpy(&v, text, 8);
        // Clears the bytes that follow the name in the text: for "if" the mask is 0xFFFF. A size
        // of 8 needs no mask and must skip this, as a shift by 64 is undefined.
        if (size < 8) v &= (std::uint64_t{1} << (8 * size)) - 1;
    } else {
        std::memcpy(&v, text, size);
    }
    return v == slot.text ? slot.keyword : Keyword::None;
}

// Gives Other rather than None for a character that is no operator, so the stream still yields a
// token for it and leaves the refusal to the parser.
Punct one_char(int c) {
    switch (c) {
        case '(': return Punct::LPar; case ')': return Punct::RPar; case '[': return Punct::LSqb;
        case ']': return Punct::RSqb; case ':': return Punct::Colon; case ',': return Punct::Comma;
        case ';': return Punct::Semi; case '+': return Punct::Plus; case '-': return Punct::Minus;
        case '*': return Punct::Star; case '/': return Punct::Slash; case '|': return Punct::VBar;
        case '&': return Punct::Amper; case '<': return Punct::Less; case '>': return Punct::Greater;
        case '=': return Punct::Equal; case '.': return Punct::Dot; case '%': return Punct::Percent;
        case '{': return Punct::LBrace; case '}': return Punct::RBrace; case '~': return Punct::Tilde;
        case '^': return Punct::Circumflex; case '@': return Punct::At; case '!': return Punct::Exclamation;
        default: return Punct::Other;
    }
}

// None means that the pair is no operator and the caller falls back to one character. c2 may be -1
// at the end of the text, which matches no case.
Punct two_chars(int c1, int c2) {
    switch (c1) {
        case '!': if (c2 == '=') return Punct::NotEqual; break;
        case '%': if (c2 == '=') return Punct::PercentEqual; break;
        case '&': if (c2 == '=') return Punct::AmperEqual; break;
        case '*': if (c2 == '*') return Punct::DoubleStar; if (c2 == '=') return Punct::StarEqual; break;
        case '+': if (c2 == '=') return Punct::PlusEqual; break;
        case '-': if (c2 == '=') return Punct::MinEqual; if (c2 == '>') return Punct::RArrow; break;
        case '/': if (c2 == '/') return Punct::DoubleSlash; if (c2 == '=') return Punct::SlashEqual; break;
        case ':': if (c2 == '=') return Punct::ColonEqual; break;
        case '<':
            if (c2 == '<') return Punct::LeftShift;
            if (c2 == '=') return Punct::LessEqual;
            if (c2 == '>') return Punct::NotEqual;  // only valid under a joke future import; the parser rejects it
            break;
        case '=': if (c2 == '=') return Punct::EqEqual; break;
        case '>': if (c2 == '=') return Punct::GreaterEqual; if (c2 == '>') return Punct::RightShift; break;
        case '@': if (c2 == '=') return Punct::AtEqual; break;
        case '^': if (c2 == '=') return Punct::CircumflexEqual; break;
        case '|': if (c2 == '=') return Punct::VBarEqual; break;
    }
    return Punct::None;
}

// operator_token asks this after two_chars has matched a pair. ".." is no such pair, which is why
// it looks for the ellipsis separately beforehand.
Punct three_chars(int c1, int c2, int c3) {
    if (c1 == '*' && c2 == '*' && c3 == '=') return Punct::DoubleStarEqual;
    if (c1 == '.' && c2 == '.' && c3 == '.') return Punct::Ellipsis;
    if (c1 == '/' && c2 == '/' && c3 == '=') return Punct::DoubleSlashEqual;
    if (c1 == '<' && c2 == '<' && c3 == '=') return Punct::LeftShiftEqual;
    if (c1 == '>' && c2 == '>' && c3 == '=') return Punct::RightShiftEqual;
    return Punct::None;
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_xdigit(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// A byte of 128 or more is accepted provisionally, as part of a UTF-8 sequence; verify_identifier
// later decides whether its code point may stand in a name. The end marker -1 fails every range,
// so it is no identifier character.
bool potential_identifier_start(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 128;
}
bool potential_identifier_char(int c) { return potential_identifier_start(c) || is_digit(c); }

struct ByteTable {
    bool v[256];
    constexpr bool operator[](unsigned char c) const { return v[c]; }
};
// Letters that may begin a string prefix.
constexpr ByteTable kPrefixLetter = [] {
    ByteTable t{};
    for (char c : std::string_view("bBrRuUfF")) t.v[static_cast<unsigned char>(c)] = true;
    return t;
}();
// ASCII characters that continue a name.
constexpr ByteTable kNameChar = [] {
    ByteTable t{};
    for (int c = 0; c < 128; ++c) t.v[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9');
    return t;
}();

// What a token's first byte makes it, for the fast path of the tokenizer.
enum class FirstByte : std::uint8_t { Other, Name, Quote, Operator, Open, Close };
struct FirstByteTable {
    FirstByte v[256];
    constexpr FirstByte operator[](unsigned char c) const { return v[c]; }
};
constexpr FirstByteTable kFirstByte = [] {
    // Bytes not set below stay Other and take the general path: digits, line ends, '#', the
    // backslash, control characters, and signs that begin no token, such as '$' or '?'.
    FirstByteTable t{};
    for (int c = 0; c < 256; ++c)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 128) t.v[c] = FirstByte::Name;
    for (char c : std::string_view("+-*/%&|^<>=!:@.,;~")) t.v[static_cast<unsigned char>(c)] = FirstByte::Operator;
    for (char c : std::string_view("([{")) t.v[static_cast<unsigned char>(c)] = FirstByte::Open;
    for (char c : std::string_view(")]}")) t.v[static_cast<unsigned char>(c)] = FirstByte::Close;
    t.v[static_cast<unsigned char>('"')] = t.v[static_cast<unsigned char>('\'')] = FirstByte::Quote;
    return t;
}();

// scan_name's result carries this bit when the name has a byte beyond ASCII.
constexpr std::size_t kNonAsciiBit = std::size_t{1} << 63;

// The end of the name whose rest starts at i (bytes beyond ASCII count as name
// characters; the caller checks them), with kNonAsciiBit set if there were any.
__attribute__((always_inline)) inline std::size_t scan_name(std::string_view s, std::size_t i) {
    const char* d = s.data();
    const std::size_t n = s.size();
    unsigned high = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: no data-dependent loop exit for names shorter than that.
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        // Setting bit 0x20 folds 'A'..'Z' onto 'a'..'z', so one range test serves both cases. No
        // other ASCII byte is moved into that range: '@' becomes 0x60 and '[' becomes 0x7B, just
        // outside it. The underscore becomes 0x7F, so it needs its own comparison.
        __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
        // Signed comparisons: bytes beyond ASCII are negative and fall outside every range.
        __m128i alpha = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                      _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
        __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                      _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
        __m128i under = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
        // movemask collects the top bit of each byte, which is set exactly for bytes beyond ASCII.
        unsigned beyond = static_cast<unsigned>(_mm_movemask_epi8(v));
        unsigned name = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(alpha, digit), under))) | beyond;
        // Bit k is set when byte k cannot continue a name, so the lowest set bit is the name's
        // length within this block. For "if (" it is bit 2.
        unsigned stop = ~name & 0xFFFFu;
        if (stop != 0) {
            unsigned len = static_cast<unsigned>(__builtin_ctz(stop));
            // Only bytes before the stop belong to the name. Without the mask, a non-ASCII
            // character later in the same 16 bytes, say in a string, would mark a plain name as
            // non-ASCII.
            high |= beyond & ((1u << len) - 1);
            return (i + len) | (high != 0 ? kNonAsciiBit : 0);
        }
        high |= beyond;
    }
#endif
    // Takes the last bytes, fewer than sixteen, or the whole name where SSE2 is not available; the
    // load above must not run past the text.
    for (; i < n; ++i) {
        unsigned char ch = static_cast<unsigned char>(d[i]);
        if (kNameChar[ch]) continue;
        if (ch >= 128) {
            high = 1;
            continue;
        }
        break;
    }
    return i | (high != 0 ? kNonAsciiBit : 0);
}

// The first offset from i on holding the quote, a backslash or a line end (or the size).
std::size_t skip_string_text(std::string_view s, std::size_t i, char quote) {
    const char* d = s.data();
    std::size_t n = s.size();
#if defined(__SSE2__)
    // The line end is a stop even for triple-quoted strings, because it has to pass through nextc
    // to be counted. The other kind of quote is ordinary text and is skipped.
    const __m128i q = _mm_set1_epi8(quote), bs = _mm_set1_epi8('\\'), nl = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, q), _mm_cmpeq_epi8(v, bs)), _mm_cmpeq_epi8(v, nl));
        if (int mask = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    while (i < n && d[i] != quote && d[i] != '\\' && d[i] != '\n') ++i;
    return i;
}

// The first offset from i on that is not a space (or the size).
__attribute__((always_inline)) inline std::size_t skip_spaces(std::string_view s, std::size_t i) {
    const char* d = s.data();
    const std::size_t n = s.size();
#if defined(__SSE2__)
    // Indentation is mostly several spaces: sixteen at a time, with no data-dependent loop exit.
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        // Complementing the match mask leaves a bit for each byte that is not a space, and the
        // lowest one gives the end of the run. Tabs and form feeds end the run too, since they
        // change the column in ways of their own.
        unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))) & 0xFFFFu;
        if (other != 0) return i + static_cast<unsigned>(__builtin_ctz(other));
    }
#endif
    while (i < n && d[i] == ' ') ++i;
    return i;
}

// An f-string's entry switches between the two kinds: FString while its literal text or a format
// spec is read, Regular while a replacement field is read.
enum class ModeKind : std::uint8_t { Regular, FString };

// curly_depth counts the brackets of any kind open in this string's fields, and expr_start_depth
// is the depth just outside the innermost field, or -1 outside fields. In f"{x:{y}}" the first '{'
// gives depths 1 and 0, the second 2 and 1. The inner '}' lowers them to 1 and 0 and returns to
// the format spec; the outer one restores 0 and -1.
struct Mode {
    ModeKind kind = ModeKind::Regular;
    char quote = 0;
    int quote_size = 0;
    bool raw = false;
    int curly_depth = 0;
    int expr_start_depth = -1;
    std::size_t start = 0;  // offset of the f-string's prefix
    int start_line = 0;
    std::size_t start_line_begin = 0;
};

}  // namespace

class TokenStream::Impl {
public:
    // The bottom mode is Regular and stays for good, because an entry is popped only while an
    // f-string's own mode is on top; so mode() can rely on a non-empty stack. Both the text and
    // the status are referred to, not copied, and must outlive this object.
    Impl(std::string_view text, TokenizeStatus& status) : s_(text), out_(&status) { modes_.push_back(Mode{}); }

    // Returns how many tokens were written; sets finished when the ENDMARKER or an error came.
    std::size_t read(Token* out, std::size_t max, bool& finished) {
        std::size_t n = 0;
        try {
            while (n < max) {
                // The regular tokenizer is expanded into this loop: a call per token costs as much
                // as a simple token.
                Token* t = mode().kind == ModeKind::Regular ? ::new (static_cast<void*>(out + n)) Token(regular_token())
                                                            : ::new (static_cast<void*>(out + n)) Token(next_fstring());
                // Counted after the token has been built, so a token whose scan throws is not
                // included, while those written before it in the same call still reach the caller.
                ++n;
                if (t->type == TokenType::EndMarker) {
                    finished = true;
                    break;
                }
            }
        } catch (const Stop&) {
            out_->failed = true;
            finished = true;
        }
        return n;
    }

private:
    std::string_view s_;
    std::size_t cur_ = 0;
    int lineno_ = 1;
    std::size_t line_start_ = 0;
    // The line start that nextc last replaced. It lets backup step over one line end without
    // searching; it remembers a single step.
    std::size_t previous_line_start_ = 0;
    // Where CPython's token buffer begins: the first line of a run joined by
    // line continuations or by a string over several lines. Columns of a
    // continuation error count from there.
    std::size_t buffer_start_ = 0;
    int buffer_line_ = 1;
    // While this is set, nextc leaves buffer_start_ and buffer_line_ at the first line of the run.
    bool in_buffer_ = false;
    // Sets in_buffer_ for a scope and puts the former value back, also when Stop unwinds.
    // Restoring rather than clearing matters when scopes nest, as when next_fstring reaches a
    // string inside a field: the outer scope must stay in force after the inner one ends.
    struct SameBuffer {
        Impl& t;
        bool saved;
        explicit SameBuffer(Impl& tk) : t(tk), saved(tk.in_buffer_) { t.in_buffer_ = true; }
        ~SameBuffer() { t.in_buffer_ = saved; }
    };
    // True when the next token begins a line, so that its indentation has to be measured first. It
    // starts true, so that the first line is measured as well.
    bool atbol_ = true;
    int indent_ = 0;
    // Columns of the open indentation levels, with indent_ as the index of the innermost.
    // indstack_ advances tabs to multiples of 8 and altindstack_ counts a tab as one column; a
    // line whose two measures compare differently depends on the tab size and is an error. After a
    // line of 8 spaces (8 and 8), a line with one tab gives 8 and 1: equal in the first, not in
    // the second.
    int indstack_[kMaxIndent + 1] = {0};
    int altindstack_[kMaxIndent + 1] = {0};
    // Indentation tokens still owed: positive for INDENT, negative for DEDENT. One is handed out
    // per call, before anything else on the line is scanned.
    int pendin_ = 0;
    int level_ = 0;
    // Entries below level_ describe the open brackets, outermost first: the character, its line
    // and its column. Brackets of f-string fields share this stack with those around the f-string.
    char parenstack_[kMaxLevel + 1] = {0};
    int parenline_[kMaxLevel + 1] = {0};
    int parencol_[kMaxLevel + 1] = {0};
    std::vector<Mode> modes_;
    TokenizeStatus* out_ = nullptr;

    // Token start bookkeeping.
    std::size_t tstart_ = 0;
    int tstart_line_ = 1;
    std::size_t tstart_line_begin_ = 0;

    // The byte is widened as unsigned, so bytes beyond ASCII come out as 128 to 255 and cannot be
    // mistaken for -1, the end of the text.
    int peekc(std::size_t k = 0) const { return cur_ + k < s_.size() ? static_cast<unsigned char>(s_[cur_ + k]) : -1; }
    // The line an unterminated string is reported as detected at, `c` being
    // the character that ended it: the last line with any text, a line end
    // just read not starting another.
    int detected_line(int c) const {
        if (c == '\n' || (c == -1 && cur_ > 0 && s_[cur_ - 1] == '\n')) return lineno_ - 1;
        return lineno_;
    }

    // This and backup are the only places that count lines. Code that sets cur_ directly must
    // therefore not pass over a line end, and the bulk skips all stop before one.
    int nextc() {
        if (cur_ >= s_.size()) return -1;
        int c = static_cast<unsigned char>(s_[cur_++]);
        if (c == '\n') {
            ++lineno_;
            previous_line_start_ = line_start_;
            line_start_ = cur_;
            if (!in_buffer_) {
                buffer_start_ = cur_;
                buffer_line_ = lineno_;
            }
        }
        return c;
    }
    void backup(int c) {
        // Reading the end of the text consumed nothing, so nothing is given back. Callers can thus
        // return whatever nextc gave them without a test.
        if (c == -1) return;
        --cur_;
        if (c == '\n') {
            --lineno_;
            // Backing up over a line end happens right after reading it, so the line start
            // nextc replaced is the one to restore.
            if (line_start_ == cur_ + 1 && previous_line_start_ <= cur_) {
                line_start_ = previous_line_start_;
            } else {
                // After one restore, previous_line_start_ equals line_start_, which lies past cur_
                // when a second line end is given back. The start is then found by searching back
                // to the line end before it.
                std::size_t p = cur_;
                while (p > 0 && s_[p - 1] != '\n') --p;
                line_start_ = p;
            }
        }
    }
    Keyword keyword_at(std::size_t begin, std::size_t end) const {
        // The last argument permits an 8-byte load only if the text has 8 bytes from the name's
        // start; close to the end, exactly the name's bytes are copied.
        return keyword_of(s_.data() + begin, end - begin, begin + 8 <= s_.size());
    }
    int col_of(std::size_t offset, std::size_t line_begin) const { return static_cast<int>(offset - line_begin); }

    // Records the error and leaves by throwing Stop, which read turns into the end of the stream.
    // A negative line or col stands for the current position.
    [[noreturn]] void fail(ErrorKind kind, std::string message, int line = -1, int col = -1,
                           TokenErrorClass cls = TokenErrorClass::Raised) {
        out_->error_class = cls;
        // The innermost open bracket is reported beside the error itself, so the reader of the
        // status can choose between the two.
        if (cls == TokenErrorClass::Stopped && level_ > 0) {
            const int l = level_ - 1;
            out_->unclosed.kind = ErrorKind::Syntax;
            out_->unclosed.lineno = out_->unclosed.end_lineno = parenline_[l];
            out_->unclosed.col = parencol_[l];
            out_->unclosed.end_col = -1;
            out_->unclosed.message = never_closed(l);
        }
        out_->error_in_fstring = inside_fstring();
        out_->error.kind = kind;
        out_->error.lineno = line >= 0 ? line : lineno_;
        out_->error.col = col >= 0 ? col : static_cast<int>(cur_ - line_start_);
        // The tokenizer's own errors end where they start, unless told otherwise.
        out_->error.end_lineno = out_->error.lineno;
        out_->error.end_col = out_->error.col;
        out_->error.message = std::move(message);
        throw Stop{};
    }
    // An error whose end column CPython gives apart from its start (on the same line).
    std::string never_closed(int level) const { return std::string("'") + parenstack_[level] + "' was never closed"; }
    // The end of the text with a bracket open: the innermost one is never closed.
    [[noreturn]] void fail_open_at_end() {
        // The caller must have checked that level_ is above 0, as the entry below it is read here.
        const int l = level_ - 1;
        fail_with_end(ErrorKind::Syntax, never_closed(l), parenline_[l], parencol_[l], -1, TokenErrorClass::OpenAtEnd);
    }
    [[noreturn]] void fail_with_end(ErrorKind kind, std::string message, int line, int col, int end_col,
                                    TokenErrorClass cls = TokenErrorClass::Raised) {
        try {
            // fail sets the end column equal to the start, so the wanted value can be written only
            // after it has thrown; the same Stop then continues on its way.
            fail(kind, std::move(message), line, col, cls);
        } catch (const Stop&) {
            out_->error.end_col = end_col;
            throw;
        }
    }
    // CPython's offset for its tokenizer's errors counts the characters read so far.
    [[noreturn]] void syntax(std::string message) {
        // Points at the last character read: with cur_ 5 bytes into the line, the column is 4.
        // Callers therefore choose the place by what they give back beforehand. At the very start
        // of a line the result is -1, which fail replaces by the current column, 0.
        fail(ErrorKind::Syntax, std::move(message), -1, static_cast<int>(cur_ - line_start_) - 1);
    }

    // The line and its start are kept with the offset, because a token such as a triple-quoted
    // string can move lineno_ and line_start_ before it is built.
    void begin_token() {
        tstart_ = cur_;
        tstart_line_ = lineno_;
        tstart_line_begin_ = line_start_;
    }
    // Tokens are built whole and returned as prvalues, so they are written once,
    // straight into the reader's buffer (patching a copy afterwards stalls the copy).
    Token make(TokenType type, std::uint8_t code, std::size_t start, std::size_t end, std::uint8_t non_ascii = 0) {
        Token t;
        t.type = type;
        t.code = code;
        t.non_ascii = non_ascii;
        // Brackets are opened or closed before their own token is made, so an opening bracket
        // carries the raised level and a closing one the lowered level.
        t.level = static_cast<std::uint8_t>(level_ < 255 ? level_ : 255);
        t.start = static_cast<std::uint32_t>(start);
        t.end = static_cast<std::uint32_t>(end);
        t.lineno = static_cast<std::uint32_t>(tstart_line_);
        t.col = static_cast<std::uint32_t>(col_of(tstart_, tstart_line_begin_));
        t.end_lineno = static_cast<std::uint32_t>(lineno_);
        // Taken from cur_ and not from the end argument, since the two can differ: a doubled brace
        // in an f-string is cut from the token's text but still covered by its position. Columns
        // count bytes.
        t.end_col = static_cast<std::uint32_t>(cur_ - line_start_);
        return t;
    }
    // The DEDENT and ENDMARKER tokens at the end of the text stand, as in CPython, on its
    // last line, just after that line's text (a syntax error reported there names that line).
    Token at_end(TokenType type) {
        std::size_t end = s_.size();
        std::size_t last = end;  // one past the last line's text
        int line = lineno_;
        if (end > 0 && s_[end - 1] == '\n' && line > 1) {
            last = end - 1;
            --line;
        }
        std::size_t begin = last;
        while (begin > 0 && s_[begin - 1] != '\n') --begin;
        Token t;
        t.type = type;
        t.start = t.end = static_cast<std::uint32_t>(end);
        t.lineno = t.end_lineno = static_cast<std::uint32_t>(line);
        t.col = t.end_col = static_cast<std::uint32_t>(last - begin);
        return t;
    }
    Token make_simple(TokenType type, std::uint8_t code = 0) { return make(type, code, tstart_, cur_); }

    Mode& mode() { return modes_.back(); }
    bool inside_fstring() const { return modes_.size() > 1; }

    // A separate copy of regular_token for next_fstring, kept out of line so that the large body
    // is not expanded a second time.
    __attribute__((noinline)) Token next_regular() { return regular_token(); }

    // Called with the backslash just consumed. It consumes the line end and leaves the character
    // after it unread; a backslash followed by anything else, even a space, is an error.
    int continuation_line() {
        const SameBuffer same(*this);
        int c = nextc();
        if (c != '\n') {
            try {
                fail_with_end(ErrorKind::Syntax, "unexpected character after line continuation character", -1,
                              static_cast<int>(cur_ - buffer_start_) - 1, -1, TokenErrorClass::Stopped);
            } catch (const Stop&) {
                // The column above counts from buffer_start_, so when that lies on an earlier line
                // the status has to say which line the count begins at.
                if (buffer_line_ < lineno_) out_->error.columns_from_line = buffer_line_;
                throw;
            }
        }
        // CPython reports a continuation at the very end on the backslash's line, at its line end.
        const int line = lineno_ - 1;
        // After the line end was read, previous_line_start_ is the start of the backslash's line.
        // For the text "x = \" with a line end and nothing more, cur_ is 6 and the column 5, just
        // past the backslash.
        const int col = static_cast<int>(cur_ - 1 - previous_line_start_);
        c = nextc();
        // Inside brackets CPython reports the innermost one as never closed.
        if (c == -1 && level_ > 0) fail_open_at_end();
        if (c == -1)
            fail_with_end(ErrorKind::Syntax, "unexpected EOF while parsing", line, col, -2, TokenErrorClass::Stopped);
        backup(c);
        return c;
    }

    // Checks that a number does not run into a name, c being the character read after it. Some
    // keywords may follow directly: "1or 2" passes, but "1order" fails, because the letter after
    // "or" goes on as a name. The end of the text and bytes beyond ASCII pass here. On return c is
    // still consumed, and the caller has to give it back.
    void verify_end_of_number(int c, const char* kind) {
        bool r = false;
        auto ahead = [&](const char* rest) {
            std::size_t n = std::strlen(rest);
            if (cur_ + n > s_.size()) return false;
            if (s_.compare(cur_, n, rest) != 0) return false;
            int after = cur_ + n < s_.size() ? static_cast<unsigned char>(s_[cur_ + n]) : -1;
            return !potential_identifier_char(after);
        };
        // cur_ is just past c here.
        if (c == 'a') r = ahead("nd");
        else if (c == 'e') r = ahead("lse");
        else if (c == 'f') r = ahead("or");
        else if (c == 'i') { int c2 = peekc(); r = c2 == 'f' || c2 == 'n' || c2 == 's'; }
        else if (c == 'o') r = ahead("r");
        else if (c == 'n') r = ahead("ot");
        if (r) return;  // a warning in CPython, not an error
        if (c >= 0 && c < 128 && potential_identifier_char(c)) {
            // Giving c back first places the error on the number's last character, not on the
            // letter after it.
            backup(c);
            syntax(std::string("invalid ") + kind + " literal");
        }
    }

    // Expects a digit to have been read, consumes further digits with single underscores between
    // them, and returns the first character that does not belong, already consumed. "1__0" and
    // "1_" fail, since a digit has to follow each underscore.
    int decimal_tail() {
        int c;
        for (;;) {
            do c = nextc(); while (is_digit(c));
            if (c != '_') break;
            c = nextc();
            if (!is_digit(c)) { backup(c); syntax("invalid decimal literal"); }
        }
        return c;
    }

    // Decodes a name that holds bytes beyond ASCII and checks each code point, the first by the
    // stricter rule for starts. For "x€" the error is "invalid character '€' (U+20AC)" at the
    // second character. The range must hold valid UTF-8, which next_code_point requires.
    void verify_identifier(std::size_t begin, std::size_t end) {
        std::string_view id = s_.substr(begin, end - begin);
        std::size_t i = 0;
        bool first = true;
        while (i < id.size()) {
            std::size_t at = i;
            char32_t cp = next_code_point(id, i);
            bool ok = first ? (is_identifier_start(cp) || cp == '_') : is_identifier_continue(cp);
            if (!ok) {
                char buf[64];
                std::string ch(id.substr(at, i - at));
                std::snprintf(buf, sizeof buf, " (U+%04X)", static_cast<unsigned>(cp));
                cur_ = begin + at;
                fail(ErrorKind::Syntax, "invalid character '" + ch + "'" + buf, lineno_,
                     static_cast<int>(begin + at - line_start_));
            }
            first = false;
        }
    }

    Token number_token(int c) {
        // c has been consumed; tstart_ points at its start.
        if (c == '0') {
            c = nextc();
            if (c == 'x' || c == 'X') {
                c = nextc();
                do {
                    // Placed before the digit test, this allows one underscore straight after the
                    // prefix, as in 0x_1, and one between groups of digits. The test that follows
                    // rejects 0x alone, a trailing underscore and a doubled one.
                    if (c == '_') c = nextc();
                    if (!is_xdigit(c)) { backup(c); syntax("invalid hexadecimal literal"); }
                    do c = nextc(); while (is_xdigit(c));
                } while (c == '_');
                verify_end_of_number(c, "hexadecimal");
            } else if (c == 'o' || c == 'O') {
                c = nextc();
                do {
                    if (c == '_') c = nextc();
                    if (c < '0' || c >= '8') {
                        // The digit is not given back here, so the error points at it; in the
                        // branch below the column falls on the last character accepted.
                        if (is_digit(c)) syntax(std::string("invalid digit '") + static_cast<char>(c) + "' in octal literal");
                        backup(c);
                        syntax("invalid octal literal");
                    }
                    do c = nextc(); while (c >= '0' && c < '8');
                } while (c == '_');
                // Catches a wrong digit after valid ones: in 0o18 the loop stops at the '8', and
                // this names it instead of letting the number end there.
                if (is_digit(c)) syntax(std::string("invalid digit '") + static_cast<char>(c) + "' in octal literal");
                verify_end_of_number(c, "octal");
            } else if (c == 'b' || c == 'B') {
                c = nextc();
                do {
                    if (c == '_') c = nextc();
                    if (c != '0' && c != '1') {
                        if (is_digit(c)) syntax(std::string("invalid digit '") + static_cast<char>(c) + "' in binary literal");
                        backup(c);
                        syntax("invalid binary literal");
                    }
                    do c = nextc(); while (c == '0' || c == '1');
                } while (c == '_');
                if (is_digit(c)) syntax(std::string("invalid digit '") + static_cast<char>(c) + "' in binary literal");
                verify_end_of_number(c, "binary");
            } else {
                // A decimal that starts with 0 may hold only zeros, as in 00 or 0_0, unless it
                // turns out to be a float or an imaginary number. So 012 fails while 012.5, 012e1
                // and 012j pass, and the verdict has to wait until the digits have been read.
                bool nonzero = false;
                for (;;) {
                    if (c == '_') {
                        c = nextc();
                        if (!is_digit(c)) { backup(c); syntax("invalid decimal literal"); }
                    }
                    if (c != '0') break;
                    c = nextc();
                }
                if (is_digit(c)) {
                    nonzero = true;
                    c = decimal_tail();
                }
                if (c == '.') {
                    c = nextc();
                    return fraction(c);
                } else if (c == 'e' || c == 'E') {
                    return exponent(c);
                } else if (c == 'j' || c == 'J') {
                    return imaginary();
                } else if (nonzero) {
                    backup(c);
                    // CPython's range ends at the first digit other than zero.
                    std::size_t digit = tstart_;
                    while (digit < s_.size() && (s_[digit] == '0' || s_[digit] == '_')) ++digit;
                    out_->error.columns_in_bytes = true;  // CPython's range for this one counts bytes
                    // The range starts at the number and ends at the offset found above: for 0_012
                    // at the start of a line it covers columns 0 to 3.
                    fail_with_end(ErrorKind::Syntax,
                                  "leading zeros in decimal integer literals are not permitted; use an 0o prefix for "
                                  "octal integers",
                                  -1, static_cast<int>(tstart_ - line_start_), static_cast<int>(digit - line_start_));
                }
                verify_end_of_number(c, "decimal");
            }
        } else {
            c = decimal_tail();
            if (c == '.') {
                c = nextc();
                return fraction(c);
            }
            if (c == 'e' || c == 'E') return exponent(c);
            if (c == 'j' || c == 'J') return imaginary();
            verify_end_of_number(c, "decimal");
        }
        backup(c);
        return make_simple(TokenType::Number);
    }

    // c is the character after the point, already consumed. It need not be a digit, so "1." is
    // complete, but "1._5" fails because the underscore reaches verify_end_of_number.
    Token fraction(int c) {
        if (is_digit(c)) c = decimal_tail();
        if (c == 'e' || c == 'E') return exponent(c);
        if (c == 'j' || c == 'J') return imaginary();
        verify_end_of_number(c, "decimal");
        backup(c);
        return make_simple(TokenType::Number);
    }

    // e has been consumed but may turn out to begin a keyword, as in "1else".
    Token exponent(int e) {
        int c = nextc();
        if (c == '+' || c == '-') {
            c = nextc();
            if (!is_digit(c)) { backup(c); syntax("invalid decimal literal"); }
        } else if (!is_digit(c)) {
            // cur_ has to stand just past e for the keyword test, hence the order: c goes back
            // first, then the test, then e. For "1else" the token is 1 and the next starts at
            // "else"; for "1e" the test reports an error.
            backup(c);
            verify_end_of_number(e, "decimal");
            backup(e);
            return make_simple(TokenType::Number);
        }
        c = decimal_tail();
        if (c == 'j' || c == 'J') return imaginary();
        verify_end_of_number(c, "decimal");
        backup(c);
        return make_simple(TokenType::Number);
    }

    // The 'j' has been consumed already; a letter or digit right after it, as in 1jx, is an error.
    Token imaginary() {
        int c = nextc();
        verify_end_of_number(c, "imaginary");
        backup(c);
        return make_simple(TokenType::Number);
    }

    // Called with the opening quote consumed, while tstart_ may lie earlier, at a prefix. The
    // token covers prefix, quotes and body; escapes are skipped over here and not decoded.
    Token string_token(int quote) {
        const SameBuffer same(*this);
        int first_line = lineno_;
        std::size_t first_line_begin = tstart_line_begin_;
        int quote_size = 1, end_quote_size = 0;
        int c = nextc();
        if (c == quote) {
            c = nextc();
            if (c == quote) quote_size = 3;
            else end_quote_size = 1;
        }
        // Two quotes and something else are an empty string: the sizes are then both 1 and the
        // loop below does not run. Whatever was read beyond the opening quotes goes back, except
        // the third quote of a triple one, which belongs to the opening.
        if (c != quote) backup(c);
        while (end_quote_size != quote_size) {
            // Ordinary characters in bulk: only quotes, backslashes and line ends matter.
            std::size_t plain = skip_string_text(s_, cur_, static_cast<char>(quote));
            if (plain != cur_) {
                // Closing quotes must be adjacent, so skipped text restarts the count: in
                // """a"b""" the quote after a does not add to the final three.
                end_quote_size = 0;
                cur_ = plain;
            }
            c = nextc();
            if (c == -1 || (quote_size == 1 && c == '\n')) {
                const int start_line = detected_line(c);
                // A quote like the enclosing f-string's was probably meant to end that f-string:
                // in f'{a' the last quote starts a string that does not end, so the message asks
                // for the missing brace.
                if (inside_fstring() && mode().quote == quote && mode().quote_size == quote_size)
                    fail(ErrorKind::Syntax, "f-string: expecting '}'", first_line,
                         static_cast<int>(tstart_ - first_line_begin));
                if (quote_size == 3)
                    fail(ErrorKind::Syntax,
                         "unterminated triple-quoted string literal (detected at line " + std::to_string(start_line) + ")",
                         first_line, static_cast<int>(tstart_ - first_line_begin));
                fail(ErrorKind::Syntax,
                     "unterminated string literal (detected at line " + std::to_string(start_line) + ")", first_line,
                     static_cast<int>(tstart_ - first_line_begin));
            }
            if (c == quote) {
                end_quote_size += 1;
            } else {
                end_quote_size = 0;
                // The character after a backslash is consumed unseen, so it can neither close the
                // string nor, being a line end, break a single-quoted one. This holds for raw
                // strings too, where \' also keeps the string open.
                if (c == '\\') nextc();
            }
        }
        return make_simple(TokenType::String);
    }

    Token fstring_start(int quote) {
        int quote_size = 1;
        int after = nextc();
        if (after == quote) {
            int after2 = nextc();
            if (after2 == quote) {
                quote_size = 3;
            } else {
                // Two quotes alone are an empty f-string. Both characters go back, last read
                // first, so that next_fstring finds the closing quote at once.
                backup(after2);
                backup(after);
            }
        }
        if (after != quote) backup(after);
        if (static_cast<int>(modes_.size()) >= kMaxFStringLevel) syntax("too many nested f-strings");
        Mode m;
        m.kind = ModeKind::FString;
        m.quote = static_cast<char>(quote);
        m.quote_size = quote_size;
        char p0 = s_[tstart_];
        // The prefix has one or two letters, so the second byte looked at is either the other
        // letter or the quote, and lies within the text.
        m.raw = (p0 == 'r' || p0 == 'R') || s_[tstart_ + 1] == 'r' || s_[tstart_ + 1] == 'R';
        m.start = tstart_;
        m.start_line = tstart_line_;
        m.start_line_begin = tstart_line_begin_;
        // From the next call on, read goes to next_fstring until the closing quotes pop this
        // entry.
        modes_.push_back(m);
        return make_simple(TokenType::FStringStart);
    }

    // Returns one piece of an f-string: its end, a stretch of literal text, or, when a field
    // starts right here, the '{' by way of the regular scan.
    Token next_fstring() {
        const SameBuffer same(*this);
        Mode& m = mode();
        begin_token();
        int start_char = nextc();
        if (start_char == '{') {
            int peek1 = nextc();
            backup(peek1);
            backup(start_char);
            // The brace was given back, so the regular scan reads it again and open_bracket raises
            // curly_depth to match the raised expr_start_depth. m must not be used after that
            // call, as the call may change modes_.
            if (peek1 != '{') {
                if (++m.expr_start_depth >= kMaxExprNesting) syntax("f-string: expressions nested too deeply");
                m.kind = ModeKind::Regular;
                return next_regular();
            }
        } else {
            backup(start_char);
        }
        // End of the string?
        {
            int i = 0;
            for (; i < m.quote_size; ++i) {
                int q = nextc();
                if (q != m.quote) {
                    backup(q);
                    break;
                }
            }
            if (i == m.quote_size) {
                // Popping uncovers the enclosing mode, so scanning resumes where the f-string
                // began: in plain code or in an outer f-string's field.
                modes_.pop_back();
                return make_simple(TokenType::FStringEnd);
            }
            // Undo the quotes consumed so far.
            while (i-- > 0) backup(m.quote);
        }
        int end_quote_size = 0;
        bool unicode_escape = false;
        while (end_quote_size != m.quote_size) {
            int c = nextc();
            // Literal text read while a field is open can only be that field's format spec, where
            // doubled braces are not an escape.
            bool in_format_spec = m.expr_start_depth >= 0;
            if (c == -1 || (m.quote_size == 1 && c == '\n')) {
                // In a single-quoted f-string a line end closes the format spec's text but is not
                // itself the error; the regular scan takes over from it.
                if (in_format_spec && c == '\n') {
                    backup(c);
                    m.kind = ModeKind::Regular;
                    return make_simple(TokenType::FStringMiddle);
                }
                const int detected = detected_line(c);
                if (m.quote_size == 3)
                    fail(ErrorKind::Syntax,
                         "unterminated triple-quoted f-string literal (detected at line " + std::to_string(detected) + ")",
                         m.start_line, static_cast<int>(m.start - m.start_line_begin));
                fail(ErrorKind::Syntax, "unterminated f-string literal (detected at line " + std::to_string(detected) + ")",
                     m.start_line, static_cast<int>(m.start - m.start_line_begin));
            }
            if (c == m.quote) {
                end_quote_size += 1;
                continue;
            }
            end_quote_size = 0;
            if (c == '{') {
                int peek = nextc();
                if (peek != '{' || in_format_spec) {
                    // The text so far becomes a token, possibly an empty one, and the brace stays
                    // unread for the regular scan.
                    backup(peek);
                    backup(c);
                    if (++m.expr_start_depth >= kMaxExprNesting) syntax("f-string: expressions nested too deeply");
                    m.kind = ModeKind::Regular;
                    return make_simple(TokenType::FStringMiddle);
                }
                // A doubled brace stands for one, so the token keeps the first and its text stops
                // before the second: f"a{{b" gives the texts "a{" and "b".
                return make(TokenType::FStringMiddle, 0, tstart_, cur_ - 1);
            } else if (c == '}') {
                // This brace closes a \N{...} name and belongs to the text, so it must not be
                // taken for the end of a field.
                if (unicode_escape) return make_simple(TokenType::FStringMiddle);
                int peek = nextc();
                if (peek == '}' && !in_format_spec) return make(TokenType::FStringMiddle, 0, tstart_, cur_ - 1);
                // A single '}' is left to the regular scan, where close_bracket either ends the
                // field that owns this format spec or, with no field open, reports the brace.
                backup(peek);
                backup(c);
                m.kind = ModeKind::Regular;
                return make_simple(TokenType::FStringMiddle);
            } else if (c == '\\') {
                int peek = nextc();
                if (peek == '{' || peek == '}') {
                    // A backslash does not escape a brace. The brace is given back so that the
                    // next round treats it as the start or end of a field, or as half of a doubled
                    // one.
                    backup(peek);
                    continue;
                }
                if (!m.raw && peek == 'N') {
                    peek = nextc();
                    if (peek == '{') unicode_escape = true;
                    else backup(peek);
                }
            }
        }
        // The closing quotes are given back so that the next call yields them as FStringEnd,
        // separate from this text.
        for (int i = 0; i < m.quote_size; ++i) backup(m.quote);
        return make_simple(TokenType::FStringMiddle);
    }

    // Returns the next token of ordinary code: first any change of indentation, then the fast path
    // by first byte, then the general path. Blank lines, and line ends inside brackets, loop back
    // without a token.
    __attribute__((always_inline)) Token regular_token() {
        bool blankline = false;
    nextline:
        blankline = false;
        if (atbol_) {
            int col = 0, altcol = 0, cont_line_col = 0;
            atbol_ = false;
            int c;
            for (;;) {
                // Runs of spaces, the common indentation, without per-character bookkeeping.
                std::size_t spaces = skip_spaces(s_, cur_);
                col += static_cast<int>(spaces - cur_);
                altcol += static_cast<int>(spaces - cur_);
                cur_ = spaces;
                c = nextc();
                if (c == ' ') {
                    ++col, ++altcol;
                } else if (c == '\t') {
                    // Moves to the next multiple of 8: from column 3 to 8, and from 8 to 16.
                    col = (col / kTabSize + 1) * kTabSize;
                    altcol = altcol + 1;
                } else if (c == '\f') {
                    col = altcol = 0;
                } else if (c == '\\') {
                    // When a backslash joins lines within the indentation, the column of the first
                    // one that is not 0 counts, and spaces on the following lines do not. A value
                    // of 0 means that none has been noted.
                    cont_line_col = cont_line_col ? cont_line_col : col;
                    continuation_line();
                } else {
                    break;
                }
            }
            backup(c);
            if (c == '#' || c == '\n') blankline = true;
            // Inside brackets line breaks carry no meaning, so the indentation there is left
            // unexamined. The end of the text is not a blank line; with column 0 it closes the
            // levels still open.
            if (!blankline && level_ == 0) {
                col = cont_line_col ? cont_line_col : col;
                altcol = cont_line_col ? cont_line_col : altcol;
                if (col == indstack_[indent_]) {
                    if (altcol != altindstack_[indent_]) tab_error();
                } else if (col > indstack_[indent_]) {
                    if (indent_ + 1 >= kMaxIndent)
                        fail_with_end(ErrorKind::Indentation, "too many levels of indentation", -1, 0, -1,
                                      TokenErrorClass::Stopped);
                    if (altcol <= altindstack_[indent_]) tab_error();
                    ++pendin_;
                    indstack_[++indent_] = col;
                    altindstack_[indent_] = altcol;
                } else {
                    // Pops one level per DEDENT. With levels 0, 4 and 8 open, column 4 owes one
                    // and column 0 two; column 2 pops both and then matches nothing, which is the
                    // error below.
                    while (indent_ > 0 && col < indstack_[indent_]) {
                        --pendin_;
                        --indent_;
                    }
                    if (col != indstack_[indent_]) {
                        // CPython places this one at the end of the line.
                        std::size_t end = s_.find('\n', line_start_);
                        if (end == std::string_view::npos) end = s_.size();
                        fail_with_end(ErrorKind::Indentation, "unindent does not match any outer indentation level",
                                      -1, static_cast<int>(end - line_start_), -2, TokenErrorClass::Stopped);
                    }
                    if (altcol != altindstack_[indent_]) tab_error();
                }
            }
        }
        // atbol_ is false by now, so later calls come straight here until the count is back at 0,
        // and then scan the line's first token.
        if (pendin_ != 0) {
            begin_token();
            if (pendin_ < 0) {
                ++pendin_;
                if (cur_ == s_.size()) return at_end(TokenType::Dedent);
                return make(TokenType::Dedent, 0, cur_, cur_);
            }
            --pendin_;
            return make(TokenType::Indent, 0, line_start_, cur_);
        }
    again:
        {
            std::size_t i = cur_;
            const std::size_t n = s_.size();
            while (i < n && (s_[i] == ' ' || s_[i] == '\t' || s_[i] == '\f')) ++i;
            cur_ = i;
        }
        begin_token();
        if (cur_ < s_.size()) {
            // The common tokens, by their first byte, without the character-at-a-time
            // bookkeeping of the general path below; whatever they cannot settle
            // (string prefixes, numbers, f-string fields, errors) is left to it.
            const unsigned char first = static_cast<unsigned char>(s_[cur_]);
            switch (kFirstByte[first]) {
                case FirstByte::Name: {
                    std::size_t end = scan_name(s_, cur_ + 1);
                    bool nonascii = (end & kNonAsciiBit) != 0;
                    end &= ~kNonAsciiBit;
                    // A string prefix is a name of prefix letters right before a quote.
                    if (kPrefixLetter[first] && end < s_.size() && (s_[end] == '"' || s_[end] == '\'')) break;
                    cur_ = end;
                    if (nonascii) verify_identifier(tstart_, cur_);
                    return make(TokenType::Name, static_cast<std::uint8_t>(keyword_at(tstart_, cur_)), tstart_, cur_,
                                nonascii ? 1 : 0);
                }
                case FirstByte::Quote:
                    ++cur_;
                    return string_token(first);
                case FirstByte::Operator:
                    // Numbers starting with a point, such as .5, are left to the general path;
                    // without this test the point would come out as an operator.
                    if (first == '.' && is_digit(peekc(1))) break;        // a number
                    if (first == ':' && inside_fstring()) break;          // may start a format spec
                    return operator_token(first);
                case FirstByte::Open:
                    ++cur_;
                    open_bracket(first);
                    return make_simple(TokenType::Op, static_cast<std::uint8_t>(one_char(first)));
                case FirstByte::Close:
                    ++cur_;
                    close_bracket(first);
                    return make_simple(TokenType::Op, static_cast<std::uint8_t>(one_char(first)));
                case FirstByte::Other:
                    break;
            }
        }
        int c = nextc();

        if (c == '#') {
            // The comment runs to the line end, which is consumed as nextc would.
            std::size_t nl = s_.find('\n', cur_);
            if (nl == std::string_view::npos) {
                cur_ = s_.size();
                c = -1;
            } else {
                // Stops on the line end and reads it through nextc, so that the line is counted;
                // the comment then continues as a line end below.
                cur_ = nl;
                c = nextc();
            }
        }
        if (c == -1) {
            if (level_ > 0) fail_open_at_end();
            return at_end(TokenType::EndMarker);
        }

        if (potential_identifier_start(c)) {
            bool saw_b = false, saw_r = false, saw_u = false, saw_f = false;
            for (;;) {
                // Each letter is accepted once and only in combinations that exist: b and f may
                // join with r in either order, while u stands alone. The quote is tested after
                // each letter, so a name such as "bar" stops at its 'a' and is scanned as a name.
                if (!(saw_b || saw_u || saw_f) && (c == 'b' || c == 'B')) saw_b = true;
                else if (!(saw_b || saw_u || saw_r || saw_f) && (c == 'u' || c == 'U')) saw_u = true;
                else if (!(saw_r || saw_u) && (c == 'r' || c == 'R')) saw_r = true;
                else if (!(saw_f || saw_b || saw_u) && (c == 'f' || c == 'F')) saw_f = true;
                else break;
                c = nextc();
                if (c == '"' || c == '\'') {
                    if (saw_f) return fstring_start(c);
                    return string_token(c);
                }
            }
            // c ended the prefix letters: the name goes on from it (names never span lines).
            backup(c);
            std::size_t end = scan_name(s_, cur_);
            const bool nonascii = (end & kNonAsciiBit) != 0;
            cur_ = end & ~kNonAsciiBit;
            if (nonascii) verify_identifier(tstart_, cur_);
            return make(TokenType::Name, static_cast<std::uint8_t>(keyword_at(tstart_, cur_)),
                        tstart_, cur_, nonascii ? 1 : 0);
        }

        if (c == '\n') {
            atbol_ = true;
            // No NEWLINE for lines without code or inside brackets. atbol_ is set in both cases,
            // so the next line's indentation is skipped or measured afresh.
            if (blankline || level_ > 0) goto nextline;
            // Built by hand, because reading the line end has moved lineno_ and line_start_ on and
            // make would place the token's end on the next line. For "x = 1" the columns are 5 and
            // 6.
            Token t;
            t.type = TokenType::Newline;
            t.start = static_cast<std::uint32_t>(tstart_);
            t.end = static_cast<std::uint32_t>(cur_ - 1);
            t.lineno = t.end_lineno = static_cast<std::uint32_t>(tstart_line_);
            t.col = static_cast<std::uint32_t>(col_of(tstart_, tstart_line_begin_));
            // After a comment the token starts at the '#' and, as CPython's, ends past the line's end.
            t.end_col = static_cast<std::uint32_t>(col_of(cur_ - 1, tstart_line_begin_)) + 1;
            return t;
        }

        if (c == '.' && is_digit(peekc())) return fraction(nextc());

        if (is_digit(c)) return number_token(c);

        if (c == '\'' || c == '"') return string_token(c);

        if (c == '\\') {
            continuation_line();
            goto again;
        }

        // Inside an f-string replacement field, ':' at the field's top level starts the format spec.
        if (c == ':' && inside_fstring()) {
            Mode& m = mode();
            // True only for the field's own ':'. In f"{d[a:b]}" the bracket raises curly_depth to
            // 2, so the slice's colon is an operator; in f"{x:=5}" the colon starts the format
            // spec "=5" and is not joined with '='.
            if (m.expr_start_depth >= 0 && m.curly_depth - 1 == m.expr_start_depth) {
                m.kind = ModeKind::FString;
                return make_simple(TokenType::Op, static_cast<std::uint8_t>(Punct::Colon));
            }
        }

        if (c < 0x20 || c == 0x7F) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "invalid non-printable character U+%04X", c);
            syntax(buf);
        }
        // What is left: ':' in an f-string field below its top level, and characters
        // that begin no token (one_char calls them Other; the parser rejects them).
        backup(c);
        return operator_token(c);
    }

    // The operator of one to three characters starting at cur_ with `first`.
    __attribute__((always_inline)) Token operator_token(int first) {
        const int c2 = peekc(1);
        if (first == '.' && c2 == '.' && peekc(2) == '.') {
            cur_ += 3;
            return make_simple(TokenType::Op, static_cast<std::uint8_t>(Punct::Ellipsis));
        }
        Punct op = two_chars(first, c2);
        if (op == Punct::None) {
            ++cur_;
            return make_simple(TokenType::Op, static_cast<std::uint8_t>(one_char(first)));
        }
        cur_ += 2;
        // cur_ has moved past the pair, so peekc looks at the third character: "**" followed by
        // '=' becomes one token.
        if (Punct three = three_chars(first, c2, peekc()); three != Punct::None) {
            op = three;
            ++cur_;
        }
        return make_simple(TokenType::Op, static_cast<std::uint8_t>(op));
    }

    // The bracket c, just consumed, opens a level.
    __attribute__((always_inline)) void open_bracket(int c) {
        if (level_ >= kMaxLevel)
            fail(ErrorKind::Syntax, "too many nested parentheses", -1, static_cast<int>(tstart_ - line_start_));
        parenstack_[level_] = static_cast<char>(c);
        parenline_[level_] = lineno_;
        parencol_[level_] = static_cast<int>(tstart_ - line_start_);
        ++level_;
        // Brackets of all kinds count, not just braces, so that a ':' inside parentheses or square
        // brackets is not taken for the field's own.
        if (inside_fstring()) ++mode().curly_depth;
    }

    static bool pairs(int opening, int closing) {
        return (opening == '(' && closing == ')') || (opening == '[' && closing == ']') ||
               (opening == '{' && closing == '}');
    }

    // The bracket c, just consumed, closes the innermost level, or is an error.
    __attribute__((always_inline)) void close_bracket(int c) {
        // The last condition protects an outer brace: in {f"}"} the '}' within the string would
        // pair with the '{' around it, although no field of this f-string is open.
        if (level_ == 0 || !pairs(parenstack_[level_ - 1], c) ||
            (c == '}' && inside_fstring() && mode().curly_depth == 0))
            bad_close(c);
        --level_;
        if (inside_fstring()) {
            Mode& m = mode();
            --m.curly_depth;
            // Back at the depth outside the field, so the field ends here and the f-string's text
            // goes on. After a nested field, expr_start_depth is still at least 0, and that text
            // is the outer field's format spec.
            if (c == '}' && m.curly_depth == m.expr_start_depth) {
                --m.expr_start_depth;
                m.kind = ModeKind::FString;
            }
        }
    }

    // Each of these is placed at the closing bracket, just read.
    [[noreturn]] void syntax_at_closer(std::string message) {
        fail(ErrorKind::Syntax, std::move(message), -1, static_cast<int>(cur_ - line_start_) - 1);
    }
    // The tests run from the most specific message to the most general. The check for level_ 0 has
    // to come before the stack is read, as there is no entry to read then.
    [[noreturn]] __attribute__((noinline)) void bad_close(int c) {
        if (inside_fstring() && mode().curly_depth == 0 && c == '}') syntax_at_closer("f-string: single '}' is not allowed");
        if (level_ == 0) syntax_at_closer(std::string("unmatched '") + static_cast<char>(c) + "'");
        const int opening = parenstack_[level_ - 1];
        // The innermost open bracket is the field's own '{', as in f"{a)}", so the message speaks
        // of the f-string and not of a mismatched pair.
        if (inside_fstring() && opening == '{' && mode().curly_depth - 1 == mode().expr_start_depth)
            syntax_at_closer(std::string("f-string: unmatched '") + static_cast<char>(c) + "'");
        // The opening bracket's line is named only when it differs from the current one.
        const int line = parenline_[level_ - 1];
        if (line != lineno_)
            syntax_at_closer(std::string("closing parenthesis '") + static_cast<char>(c) +
                   "' does not match opening parenthesis '" + static_cast<char>(opening) + "' on line " +
                   std::to_string(line));
        syntax_at_closer(std::string("closing parenthesis '") + static_cast<char>(c) + "' does not match opening parenthesis '" +
               static_cast<char>(opening) + "'");
    }

    [[noreturn]] void tab_error() {
        fail_with_end(ErrorKind::Tab, "inconsistent use of tabs and spaces in indentation", -1, 0, -1,
                      TokenErrorClass::Stopped);
    }
};

// The stream keeps a view of the text, so the caller's buffer has to outlive it. Impl writes
// errors into status_ as it goes.
TokenStream::TokenStream(std::string_view text) : impl_(std::make_unique<Impl>(text, status_)) {}

// Defined here because destroying Impl needs its full definition, which this file holds.
TokenStream::~TokenStream() = default;

std::size_t TokenStream::read(Token* out, std::size_t max) {
    // After the ENDMARKER or an error nothing more is scanned, and further calls return 0.
    if (finished_) return 0;
    return impl_->read(out, max, finished_);
}

// Reads on to the ENDMARKER or the first error and drops the tokens, for a caller that wants the
// final status without them.
void TokenStream::drain() {
    Token scratch[64];
    while (!finished_) impl_->read(scratch, 64, finished_);
}

TokenizeResult tokenize(std::string_view text) {
    TokenizeResult result;
    tokenize_into(text, result);
    return result;
}

void tokenize_into(std::string_view text, TokenizeResult& result) {
    // Clearing keeps the vector's capacity, so a result that is reused avoids fresh allocations.
    result.tokens.clear();
    TokenStream stream(text);
    Token batch[256];
    while (!stream.finished()) {
        std::size_t n = stream.read(batch, 256);
        result.tokens.insert(result.tokens.end(), batch, batch + n);
    }
    // Copies only the status part of the result and leaves the tokens as collected. It has to
    // follow the loop, since the status is filled in while reading; after an error, the tokens
    // before it remain.
    static_cast<TokenizeStatus&>(result) = stream.status();
}

}  // namespace vantel::python
