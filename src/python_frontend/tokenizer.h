// Python 3.12 tokenizer, with INDENT/DEDENT and the f-string tokens of
// PEP 701 (a mode stack switches between f-string text and the expressions
// inside replacement fields). It reads tokens on demand (TokenStream), so a
// parser holds only a small window of them; tokenize() collects them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantel::python {

enum class TokenType : std::uint8_t {
    EndMarker, Name, Number, String, Newline, Indent, Dedent, Op, FStringStart, FStringMiddle, FStringEnd,
};

// Operator and delimiter codes of Op tokens.
enum class Punct : std::uint8_t {
    None, LPar, RPar, LSqb, RSqb, Colon, Comma, Semi, Plus, Minus, Star, Slash, VBar, Amper, Less, Greater,
    Equal, Dot, Percent, LBrace, RBrace, EqEqual, NotEqual, LessEqual, GreaterEqual, Tilde, Circumflex,
    LeftShift, RightShift, DoubleStar, PlusEqual, MinEqual, StarEqual, SlashEqual, PercentEqual, AmperEqual,
    VBarEqual, CircumflexEqual, LeftShiftEqual, RightShiftEqual, DoubleStarEqual, DoubleSlash,
    DoubleSlashEqual, At, AtEqual, RArrow, Ellipsis, ColonEqual, Exclamation, Other,
};

// Reserved words, recognised on Name tokens.
enum class Keyword : std::uint8_t {
    None, False, NoneValue, True, And, As, Assert, Async, Await, Break, Class, Continue, Def, Del, Elif, Else,
    Except, Finally, For, From, Global, If, Import, In, Is, Lambda, Nonlocal, Not, Or, Pass, Raise, Return,
    Try, While, With, Yield,
};

struct Token {
    TokenType type = TokenType::EndMarker;
    std::uint8_t code = 0;  // Punct for Op, Keyword for Name
    std::uint8_t non_ascii = 0;  // Name only: 1 when the name has a character beyond ASCII
    std::uint8_t level = 0;      // brackets open after this token (at most 255)
    std::uint32_t start = 0, end = 0;  // byte offsets of the token text
    std::uint32_t lineno = 0, col = 0, end_lineno = 0, end_col = 0;

    Punct punct() const { return type == TokenType::Op ? static_cast<Punct>(code) : Punct::None; }
    Keyword keyword() const { return type == TokenType::Name ? static_cast<Keyword>(code) : Keyword::None; }
};

enum class ErrorKind : std::uint8_t { Syntax, Indentation, Tab, Decode, Memory, Recursion };
std::string_view error_kind_name(ErrorKind kind);

// Where and what: columns count from 0 while the parse runs (in bytes, turned
// into characters once it fails); CPython's offsets are these plus one, so
// -1 stands for its 0 ("no column") and -2 for its -1.
struct SyntaxProblem {
    ErrorKind kind = ErrorKind::Syntax;
    int lineno = 0;
    int col = 0;
    int end_lineno = 0;
    int end_col = -1;
    std::string message;
    // When set, the columns count from the start of this earlier line, as
    // CPython's do for an error in a run of lines its tokenizer holds as one.
    int columns_from_line = 0;
    // CPython gives this error's columns as byte offsets, not characters.
    bool columns_in_bytes = false;
};

// How a tokenizer error competes with a parser error found before it (CPython
// tokenizes lazily, and after a parse failure scans the rest of the text):
enum class TokenErrorClass : std::uint8_t {
    Raised,      // raised as an exception: replaces a later-reported parse error
    Stopped,     // only a stop code (tabs, dedent, continuation): reported only when reached
    OpenAtEnd,   // end of text inside brackets: replaces a parse error on a later line
};

// How tokenizing ended: at the end of the text, or with an error.
struct TokenizeStatus {
    bool failed = false;
    SyntaxProblem error;
    TokenErrorClass error_class = TokenErrorClass::Raised;
    bool error_in_fstring = false;
    // A stop inside brackets: the innermost open bracket's error (line 0 when
    // none was open), which CPython's scan after a parse failure reports in
    // place of a parse error on a later line.
    SyntaxProblem unclosed;
};

struct TokenizeResult : TokenizeStatus {
    std::vector<Token> tokens;  // the tokens before the error, if any
};

// Tokens of decoded, line-normalised source text (see decode_source), read a
// batch at a time. The text must outlive the stream.
class TokenStream {
public:
    explicit TokenStream(std::string_view text);
    ~TokenStream();
    TokenStream(const TokenStream&) = delete;
    TokenStream& operator=(const TokenStream&) = delete;

    // Writes up to max (at least 1) further tokens to out and returns how
    // many. The ENDMARKER is the last token; after it, or after an error,
    // finished() is true and nothing more comes.
    std::size_t read(Token* out, std::size_t max);
    bool finished() const { return finished_; }
    // Reads and drops the rest of the tokens, so that status() is final.
    void drain();
    const TokenizeStatus& status() const { return status_; }

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
    TokenizeStatus status_;
    bool finished_ = false;
};

// Tokenizes decoded, line-normalised source text (see decode_source).
TokenizeResult tokenize(std::string_view text);

// The same into result, whose token vector keeps its capacity from earlier
// calls (touching fresh memory for every file costs more than tokenizing).
void tokenize_into(std::string_view text, TokenizeResult& result);

}  // namespace vantel::python
