#include "python_frontend/parser.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "python_frontend/literals.h"
#include "python_frontend/source_text.h"
#include "python_frontend/unicode_names.h"

#if defined(__SANITIZE_ADDRESS__)
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#endif

namespace vantel::python {

namespace {

using NK = NodeKind;
using P = Punct;
using K = Keyword;

// CPython's parser gives up (MemoryError) past this many nested rule levels;
// the costs charged below approximate its per-construct rule depth.
constexpr int kMaxRuleDepth = 6000;
// Converting a tree deeper than this to Python objects raises RecursionError.
constexpr int kMaxTreeDepth = 2996;

struct ParseFailure {
    SyntaxProblem problem;
    bool unexpected_indent = false;  // CPython's generic report at an INDENT/DEDENT token
    bool from_tokenizer = false;
    // The line of the furthest token read, when an error is placed before it:
    // against a bracket left open at the end, CPython weighs that line.
    int reach_line = 0;
};

// A vector that keeps its first few elements inline: the parser gathers many
// short lists (arguments, elements, bodies) and heap allocation showed up in profiles.
class NodeVec {
public:
    NodeVec() = default;
    NodeVec(std::initializer_list<Node*> items) {
        for (Node* n : items) push_back(n);
    }
    NodeVec(const NodeVec& other) { *this = other; }
    NodeVec& operator=(const NodeVec& other) {
        if (this == &other) return *this;
        clear();
        for (Node* n : other) push_back(n);
        return *this;
    }
    ~NodeVec() {
        if (data_ != inline_) delete[] data_;
    }
    void push_back(Node* n) {
        if (size_ == capacity_) grow();
        data_[size_++] = n;
    }
    void pop_back() { --size_; }
    void clear() { size_ = 0; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Node* back() const { return data_[size_ - 1]; }
    Node*& operator[](std::size_t i) { return data_[i]; }
    Node* operator[](std::size_t i) const { return data_[i]; }
    Node** begin() { return data_; }
    Node** end() { return data_ + size_; }
    Node* const* begin() const { return data_; }
    Node* const* end() const { return data_ + size_; }
    void insert(Node** at, Node** first, Node** last) {
        // Only appending is needed.
        (void)at;
        for (Node** it = first; it != last; ++it) push_back(*it);
    }

private:
    void grow() {
        std::size_t capacity = capacity_ * 2;
        Node** data = new Node*[capacity];
        for (std::size_t i = 0; i < size_; ++i) data[i] = data_[i];
        if (data_ != inline_) delete[] data_;
        data_ = data;
        capacity_ = capacity;
    }
    Node* inline_[8];
    Node** data_ = inline_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 8;
};

class Parser {
public:
    // Tokens come from the stream as the parser reaches them. When the
    // tokenizer failed, asking for the token where it stopped reports the
    // tokenizer's error, as CPython's lazy tokenizer would.
    Parser(Tree& tree, TokenStream& stream) : t_(tree), src_(tree.source), stream_(stream) {
        // The window of the thread's previous parse is reused rather than allocated and cleared again.
        if (spare_window_) {
            ring_ = std::move(spare_window_);
            capacity_ = spare_capacity_;
        } else {
            ring_.reset(new Token[kInitialWindow]);
            capacity_ = kInitialWindow;
        }
        mask_ = capacity_ - 1;
    }
    ~Parser() {
        if (capacity_ <= kKeptWindow) {
            spare_window_ = std::move(ring_);
            spare_capacity_ = capacity_;
        }
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    Node* parse_file() {
        NodeVec body;
        while (cur().type != TokenType::EndMarker) statement(body);
        Node* m = t_.new_node(NK::Module);
        m->slot(0).list = list(body);
        return m;
    }

private:
    // The token window: a ring holding token indices [window start, filled_),
    // where the window starts kLookback tokens before the current position
    // or before a pinned position a failed attempt may return to.
    static constexpr std::size_t kInitialWindow = 1024;
    // Looking back from a position passes at most one NEWLINE and a DEDENT
    // per indentation level (at most 100) to reach the last real token.
    static constexpr std::size_t kLookback = 256;
    static constexpr std::size_t kBatch = 64;
    static constexpr std::size_t kKeptWindow = 1 << 14;
    static inline thread_local std::unique_ptr<Token[]> spare_window_;
    static inline thread_local std::size_t spare_capacity_ = 0;

    Tree& t_;
    std::string_view src_;
    TokenStream& stream_;
    std::unique_ptr<Token[]> ring_;
    std::size_t capacity_;
    std::size_t mask_;
    std::size_t filled_ = 0;
    std::size_t pin_ = SIZE_MAX;  // earliest position a pending attempt may return to
    Token end_token_;             // the ENDMARKER, once read
    std::size_t p_ = 0;
    // CPython is this many rule levels deep when it starts on an expression statement.
    int depth_ = 30;
    std::string* text_part_error_ = nullptr;  // where the f-string being read keeps its first text-part error

    [[noreturn]] void tokenizer_error() const {
        ParseFailure f{stream_.status().error};
        f.from_tokenizer = true;
        throw f;
    }
    // A reference into the window: valid only until the next token is read.
    __attribute__((always_inline)) const Token& at_ref(std::size_t i) {
        if (i >= filled_) [[unlikely]] return at_slow(i);
        return ring_[i & mask_];
    }
    __attribute__((always_inline)) Token at(std::size_t i) { return at_ref(i); }
    __attribute__((noinline)) const Token& at_slow(std::size_t i) {
        while (i >= filled_) {
            if (stream_.finished()) {
                if (stream_.status().failed) tokenizer_error();
                return end_token_;
            }
            read_tokens();
        }
        return ring_[i & mask_];
    }
    void read_tokens() {
        std::size_t keep = std::min(pin_, p_);
        keep = keep > kLookback ? keep - kLookback : 0;
        if (filled_ + kBatch - keep > capacity_) grow_window(keep);
        std::size_t slot = filled_ & mask_;
        std::size_t n = stream_.read(&ring_[slot], std::min(kBatch, capacity_ - slot));
        filled_ += n;
        if (n > 0 && ring_[(filled_ - 1) & mask_].type == TokenType::EndMarker) end_token_ = ring_[(filled_ - 1) & mask_];
    }
    void grow_window(std::size_t keep) {
        std::size_t capacity = capacity_;
        while (filled_ + kBatch - keep > capacity) capacity *= 2;
        std::unique_ptr<Token[]> ring(new Token[capacity]);
        for (std::size_t i = keep; i < filled_; ++i) ring[i & (capacity - 1)] = ring_[i & mask_];
        ring_ = std::move(ring);
        capacity_ = capacity;
        mask_ = capacity - 1;
    }
    // Keeps the tokens from a position on while an attempt that may return there runs.
    struct Pin {
        Parser& parser;
        std::size_t old;
        Pin(Parser& pr, std::size_t at) : parser(pr), old(pr.pin_) { parser.pin_ = std::min(old, at); }
        ~Pin() { parser.pin_ = old; }
    };

    struct Guard {
        Parser& parser;
        int cost;
        Guard(Parser& pr, int c) : parser(pr), cost(c) {
            parser.depth_ += cost;
            if (parser.depth_ > kMaxRuleDepth) {
                SyntaxProblem problem;
                problem.kind = ErrorKind::Memory;
                problem.lineno = 0;  // CPython reports no line for this one
                problem.message = "Parser stack overflowed - Python source too complex to parse";
                throw ParseFailure{problem};
            }
        }
        ~Guard() { parser.depth_ -= cost; }
    };

    // ---- tokens -------------------------------------------------------------------------------
    // Tokens are handed out by value: the window they live in moves on.
    __attribute__((always_inline)) Token cur() { return at(p_); }
    __attribute__((always_inline)) Token peek(std::size_t k) { return at(p_ + k); }
    __attribute__((always_inline)) const Token& cur_ref() { return at_ref(p_); }
    // Where a node starting at the current token starts (copying a whole token costs more).
    struct Pos {
        std::uint32_t lineno, col;
    };
    __attribute__((always_inline)) Pos cur_pos() {
        const Token& t = cur_ref();
        return Pos{t.lineno, t.col};
    }
    // The last token consumed, passing over NEWLINE, INDENT and DEDENT as CPython's node ends do.
    Token last() const {
        std::size_t i = std::min(p_, filled_) - 1;
        while (i > 0 && (ring_[i & mask_].type == TokenType::Newline || ring_[i & mask_].type == TokenType::Indent ||
                         ring_[i & mask_].type == TokenType::Dedent))
            --i;
        return ring_[i & mask_];
    }
    __attribute__((always_inline)) Token advance() {
        Token t = at(p_);
        ++p_;
        return t;
    }
    __attribute__((always_inline)) bool is_op(P x) {
        const Token& t = cur_ref();
        return t.type == TokenType::Op && t.code == static_cast<std::uint8_t>(x);
    }
    static bool tok_is_op(const Token& t, P x) { return t.type == TokenType::Op && t.code == static_cast<std::uint8_t>(x); }
    __attribute__((always_inline)) bool is_kw(K k) {
        const Token& t = cur_ref();
        return t.type == TokenType::Name && t.code == static_cast<std::uint8_t>(k);
    }
    static bool tok_is_kw(const Token& t, K k) { return t.type == TokenType::Name && t.code == static_cast<std::uint8_t>(k); }
    __attribute__((always_inline)) bool is_name() {
        const Token& t = cur_ref();
        return t.type == TokenType::Name && t.code == 0;
    }
    static bool tok_is_name(const Token& t) { return t.type == TokenType::Name && t.code == 0; }
    std::string_view text(const Token& t) const { return src_.substr(t.start, t.end - t.start); }
    bool is_soft(std::string_view word) { return is_name() && text(cur()) == word; }
    bool accept_op(P x) {
        if (!is_op(x)) return false;
        ++p_;
        return true;
    }
    bool accept_kw(K k) {
        if (!is_kw(k)) return false;
        ++p_;
        return true;
    }

    [[noreturn]] void fail_at(const Token& t, const std::string& message, ErrorKind kind = ErrorKind::Syntax) {
        throw failure_at(t, message, kind);
    }
    ParseFailure failure_at(const Token& t, const std::string& message, ErrorKind kind = ErrorKind::Syntax) {
        SyntaxProblem problem;
        problem.kind = kind;
        problem.lineno = static_cast<int>(t.lineno);
        problem.col = static_cast<int>(t.col);
        problem.message = message;
        bool generic_indent = false;
        if (kind == ErrorKind::Syntax && message == "invalid syntax") {
            if (t.type == TokenType::Indent) {
                problem.kind = ErrorKind::Indentation;
                problem.message = "unexpected indent";
                generic_indent = true;
            } else if (t.type == TokenType::Dedent) {
                problem.kind = ErrorKind::Indentation;
                problem.message = "unexpected unindent";
                generic_indent = true;
            }
        }
        ParseFailure f{problem};
        f.unexpected_indent = generic_indent || (kind == ErrorKind::Indentation && message == "unexpected indent");
        // CPython places an error at an indent or dedent on the indentation's
        // last character (before the line, without any); at the end of the
        // text, just past it.
        if (t.type == TokenType::Indent || t.type == TokenType::Dedent) {
            std::size_t next = p_;
            while (at_ref(next).type == TokenType::Dedent) ++next;
            const bool at_end = t.type == TokenType::Dedent && at_ref(next).type == TokenType::EndMarker;
            f.problem.col = static_cast<int>(t.col) - (at_end ? 0 : 1);
        }
        return f;
    }
    [[noreturn]] void fail(const std::string& message = "invalid syntax") { fail_at(cur(), message); }
    // CPython turns no decimal literal of more than 4300 digits into an int
    // (its default limit), and says so at the token's line without a column.
    void check_decimal_digits(const Token& t) {
        constexpr std::size_t kMaxDigits = 4300;
        const std::string_view literal = text(t);
        if (literal.size() > 1 && literal[0] == '0' && std::strchr("xXoObB", literal[1])) return;
        const std::size_t digits = literal.size() - static_cast<std::size_t>(std::count(literal.begin(), literal.end(), '_'));
        if (digits <= kMaxDigits) return;
        SyntaxProblem problem;
        problem.lineno = static_cast<int>(t.lineno);
        problem.col = -1;
        problem.message = "Exceeds the limit (4300 digits) for integer string conversion: value has " +
                          std::to_string(digits) +
                          " digits; use sys.set_int_max_str_digits() to increase the limit - Consider hexadecimal "
                          "for huge integer literals to avoid decimal conversion limits.";
        throw ParseFailure{problem};
    }
    [[noreturn]] void fail_node(const Node* n, const std::string& message) {
        SyntaxProblem problem;
        problem.lineno = static_cast<int>(n->lineno);
        problem.col = static_cast<int>(n->col_offset);
        problem.message = message;
        throw ParseFailure{problem};
    }
    // An error placed at `n` found by reading on to the current token.
    [[noreturn]] void fail_node_reaching(const Node* n, const std::string& message) {
        ParseFailure failure;
        failure.problem.lineno = static_cast<int>(n->lineno);
        failure.problem.col = static_cast<int>(n->col_offset);
        failure.problem.message = message;
        failure.reach_line = static_cast<int>(cur().lineno);
        throw failure;
    }

    // Reads ahead with `read` (true when what follows is as it wants) and
    // comes back to where it started. A failed read leaves in `reach_line`
    // the line it failed on, as far as CPython would have looked.
    template <typename Read>
    bool reads_ahead(Read read, int* reach_line = nullptr) {
        const std::size_t at = p_;
        bool ok = false;
        try {
            ok = read();
        } catch (const ParseFailure&) {
            if (reach_line) *reach_line = static_cast<int>(cur().lineno);
        }
        p_ = at;
        return ok;
    }

    // CPython's guesses at a '=' meant as a comparison, at `target`.
    [[noreturn]] void fail_name_before_equals(const Node* target) {
        fail_node_reaching(target, "invalid syntax. Maybe you meant '==' or ':=' instead of '='?");
    }
    [[noreturn]] void fail_assigned_here(const Node* target) {
        fail_node_reaching(target, std::string("cannot assign to ") + expr_name(target) +
                                       " here. Maybe you meant '==' instead of '='?");
    }
    __attribute__((always_inline)) Token expect_op(P x) {
        if (!is_op(x)) fail();
        return advance();
    }
    __attribute__((always_inline)) Token expect_kw(K k) {
        if (!is_kw(k)) fail();
        return advance();
    }
    __attribute__((always_inline)) Token expect_name() {
        if (!is_name()) fail();
        return advance();
    }

    // ---- node helpers -------------------------------------------------------------------------
    __attribute__((always_inline)) Node* node(NK kind, const Token& start) {
        Node* n = t_.new_node(kind);
        n->lineno = start.lineno;
        n->col_offset = start.col;
        return n;
    }
    __attribute__((always_inline)) Node* node(NK kind, Pos start) {
        Node* n = t_.new_node(kind);
        n->lineno = start.lineno;
        n->col_offset = start.col;
        return n;
    }
    __attribute__((always_inline)) Node* node(NK kind, const Node* start) {
        Node* n = t_.new_node(kind);
        n->lineno = start->lineno;
        n->col_offset = start->col_offset;
        return n;
    }
    static void end_at(Node* n, const Token& t) {
        n->end_lineno = t.end_lineno;
        n->end_col_offset = t.end_col;
    }
    static void end_at(Node* n, const Node* m) {
        n->end_lineno = m->end_lineno;
        n->end_col_offset = m->end_col_offset;
    }
    void end_last(Node* n) { end_at(n, last()); }
    // Identifiers are stored NFKC-normalised, as CPython does; the node keeps the token's position.
    TextRef ident(const Token& t) {
        std::string_view s = text(t);
        if (is_nfkc_quick_check(s)) return t_.source_ref(t.start, t.end);
        std::string normal = normalize_identifier(s);
        if (normal == s) return t_.source_ref(t.start, t.end);
        return t_.add_side_text(normal);
    }
    NodeList* list(const NodeVec& v) {
        NodeList* l = t_.new_list(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) l->items()[i].node = v[i];
        return l;
    }

    // An identifier's text: ASCII names (the tokenizer marks the others) are spans of the source.
    TextRef name_ref(const Token& t) {
        if (!t.non_ascii) [[likely]] return t_.source_ref(t.start, t.end);
        return ident(t);
    }

    Node* name_node(const Token& t, Ctx ctx) {
        Node* n = node(NK::Name, t);
        n->slot(0).text = name_ref(t);
        n->tag = static_cast<std::uint8_t>(ctx);
        end_at(n, t);
        return n;
    }

    // ---- statements ---------------------------------------------------------------------------
    void statement(NodeVec& out) {
        std::size_t before = t_.arena.bytes_used(), first = out.size();
        statement_nodes(out);
        std::size_t used = t_.arena.bytes_used() - before;
        auto hint = static_cast<std::uint32_t>(std::min<std::size_t>(used, UINT32_MAX));
        for (std::size_t i = first; i < out.size(); ++i) out[i]->size_hint = hint;
    }

    void statement_nodes(NodeVec& out) {
        // t is used only before the next token is read, so it may point into the window.
        const Token& t = cur_ref();
        if (t.type == TokenType::Indent) fail_at(t, "unexpected indent", ErrorKind::Indentation);
        if (t.type == TokenType::Name) {
            switch (t.keyword()) {
                case K::Def: out.push_back(function_def({}, nullptr)); return;
                case K::If: out.push_back(if_stmt(false)); return;
                case K::Class: out.push_back(class_def({})); return;
                case K::With: out.push_back(with_stmt(nullptr)); return;
                case K::For: out.push_back(for_stmt(nullptr)); return;
                case K::Try: out.push_back(try_stmt()); return;
                case K::While: out.push_back(while_stmt()); return;
                case K::Async: {
                    const Token& a = advance();
                    if (is_kw(K::Def)) out.push_back(function_def({}, &a));
                    else if (is_kw(K::With)) out.push_back(with_stmt(&a));
                    else if (is_kw(K::For)) out.push_back(for_stmt(&a));
                    else fail();
                    return;
                }
                case K::None:
                    if (text(t) == "match") {
                        if (Node* m = match_stmt()) {
                            out.push_back(m);
                            return;
                        }
                    }
                    break;
                default: break;
            }
        } else if (tok_is_op(t, P::At)) {
            out.push_back(decorated());
            return;
        }
        simple_stmts(out);
    }

    void simple_stmts(NodeVec& out) {
        for (;;) {
            out.push_back(simple_stmt());
            if (accept_op(P::Semi)) {
                if (cur().type == TokenType::Newline) break;
                continue;
            }
            break;
        }
        if (cur().type != TokenType::Newline) fail_at_statement_end();
        ++p_;
    }

    NodeVec block(const Token& owner, const char* what) {
        Guard g(*this, 5);
        NodeVec body;
        if (cur().type == TokenType::Newline) {
            ++p_;
            if (cur().type != TokenType::Indent)
                fail_at(cur(),
                        std::string("expected an indented block after ") + what + " on line " + std::to_string(owner.lineno),
                        ErrorKind::Indentation);
            ++p_;
            while (cur().type != TokenType::Dedent) {
                if (cur().type == TokenType::EndMarker) fail();
                statement(body);
            }
            ++p_;
        } else {
            simple_stmts(body);
        }
        return body;
    }


    Node* decorated() {
        NodeVec decorators;
        while (is_op(P::At)) {
            ++p_;
            decorators.push_back(named_expression());
            if (cur().type != TokenType::Newline) fail();
            ++p_;
        }
        if (is_kw(K::Def)) return function_def(decorators, nullptr);
        if (is_kw(K::Class)) return class_def(decorators);
        if (is_kw(K::Async) && tok_is_kw(peek(1), K::Def)) {
            const Token& a = advance();
            return function_def(decorators, &a);
        }
        fail();
    }

    NodeList* type_params_opt() {
        if (!is_op(P::LSqb)) return nullptr;
        ++p_;
        NodeVec params;
        if (is_op(P::RSqb)) fail();
        while (!is_op(P::RSqb)) {
            Node* tp;
            if (is_op(P::Star) || is_op(P::DoubleStar)) {
                const Token& star = advance();
                const Token& name = expect_name();
                tp = node(tok_is_op(star, P::Star) ? NK::TypeVarTuple : NK::ParamSpec, star);
                tp->slot(0).text = name_ref(name);
                end_at(tp, name);
                if (is_op(P::Colon)) fail();
            } else {
                const Token& name = expect_name();
                tp = node(NK::TypeVar, name);
                tp->slot(0).text = name_ref(name);
                if (accept_op(P::Colon)) {
                    Node* bound = expression();
                    tp->slot(1).node = bound;
                    end_last(tp);
                } else {
                    end_at(tp, name);
                }
            }
            params.push_back(tp);
            if (!accept_op(P::Comma)) break;
        }
        expect_op(P::RSqb);
        return list(params);
    }

    Node* function_def(const NodeVec& decorators, const Token* async_tok) {
        const Token& def = advance();
        const Token& start = async_tok ? *async_tok : def;
        Node* f = node(async_tok ? NK::AsyncFunctionDef : NK::FunctionDef, start);
        const Token& name = expect_name();
        f->slot(0).text = name_ref(name);
        f->slot(5).list = type_params_opt();
        if (!is_op(P::LPar)) fail("expected '('");
        ++p_;
        f->slot(1).node = parameters(P::RPar, true);
        expect_op(P::RPar);
        if (is_op(P::RArrow)) {
            const Token& arrow = advance();
            // No return annotation at all: CPython expected the ':' at the arrow.
            if (!starts_expression() || is_op(P::Star)) fail_at(arrow, "expected ':'");
            f->slot(4).node = expression();
        }
        if (!is_op(P::Colon)) fail(is_kw(K::In) ? "invalid syntax" : "expected ':'");
        ++p_;
        auto body = block(def, "function definition");
        f->slot(2).list = list(body);
        f->slot(3).list = list(decorators);
        end_last(f);
        return f;
    }

    Node* class_def(const NodeVec& decorators) {
        const Token& kw = advance();
        Node* c = node(NK::ClassDef, kw);
        const Token& name = expect_name();
        c->slot(0).text = name_ref(name);
        c->slot(5).list = type_params_opt();
        if (accept_op(P::LPar)) {
            NodeVec args, keywords;
            call_arguments(args, keywords);
            expect_op(P::RPar);
            c->slot(1).list = list(args);
            c->slot(2).list = list(keywords);
        }
        if (!is_op(P::Colon)) fail_expected_colon();
        ++p_;
        auto body = block(kw, "class definition");
        c->slot(3).list = list(body);
        c->slot(4).list = list(decorators);
        end_last(c);
        return c;
    }

    // The index of the token a parsed node starts at, searched back from here.
    std::size_t token_index_of(const Node* n) {
        for (std::size_t i = p_; i-- > 0;) {
            const Token& t = at_ref(i);
            if (t.lineno == static_cast<std::uint32_t>(n->lineno) && t.col == static_cast<std::uint32_t>(n->col_offset))
                return i;
        }
        return p_;
    }

    static bool is_soft_keyword(std::string_view name) {
        return name == "match" || name == "case" || name == "_" || name == "type";
    }
    bool is_legacy_name(const Token& t) {
        return tok_is_name(t) && (text(t) == "print" || text(t) == "exec");
    }

    // `previous`, the last item of a bracketed list, is followed by something
    // other than a comma or the closing bracket. When that is an expression,
    // CPython guesses a comma was left out.
    [[noreturn]] void fail_after_item(const Node* previous) {
        if (previous && starts_expression() && !is_op(P::Star)) {
            bool guess = true;
            switch (previous->kind) {
                case NK::Lambda: case NK::IfExp: case NK::NamedExpr: case NK::Starred: case NK::Yield:
                case NK::YieldFrom: case NK::Slice:
                    guess = false;
                    break;
                default:
                    break;
            }
            const std::size_t first = token_index_of(previous);
            const Token& start = at_ref(first);
            if (tok_is_name(start) && (is_soft_keyword(text(start)) || at_ref(first + 1).type == TokenType::String))
                guess = false;
            if (previous->kind == NK::Name && is_legacy_name(start)) guess = false;
            if (guess && reads_ahead([&] { return expression() != nullptr; }))
                fail_node_reaching(previous, "invalid syntax. Perhaps you forgot a comma?");
        }
        fail();
    }

    // The end of a statement was expected. After a bare print or exec and
    // before an expression, CPython names the Python 2 statement.
    [[noreturn]] void fail_at_statement_end() {
        if (p_ > 0) {
            const Token& prev = at_ref(p_ - 1);
            const bool bare = p_ < 2 || !tok_is_op(at_ref(p_ - 2), P::Dot);
            if (bare && is_legacy_name(prev) && starts_expression() && !is_op(P::LPar) &&
                reads_ahead([&] { return star_expressions() != nullptr; })) {
                const std::string name(text(prev));
                fail_at(prev, "Missing parentheses in call to '" + name + "'. Did you mean " + name + "(...)?");
            }
        }
        fail();
    }

    // A block's ':' is missing: CPython says so when the header ends there.
    [[noreturn]] void fail_expected_colon() {
        if (cur().type == TokenType::Newline) fail("expected ':'");
        fail();
    }

    // After a condition that is not followed by ':': CPython's guesses at a
    // mistaken '=', then "expected ':'" before a line end, else the plain error.
    [[noreturn]] void fail_after_condition(const Node* condition) {
        int reach_line = 0;  // how far the guess read
        if (is_op(P::Equal)) {
            const bool guess = reads_ahead(
                [&] {
                    ++p_;
                    bitwise_or();
                    return !is_op(P::Equal) && !is_op(P::ColonEqual);
                },
                &reach_line);
            if (guess && condition->kind == NK::Name) fail_name_before_equals(condition);
            if (guess && mistaken_equals_target(condition)) fail_assigned_here(condition);
        }
        if (cur().type == TokenType::Newline) fail_expected_colon();
        ParseFailure failure = failure_at(cur(), "invalid syntax");
        failure.reach_line = std::max(reach_line, static_cast<int>(cur().lineno));
        throw failure;
    }

    Node* if_stmt(bool is_elif) {
        const Token& kw = advance();
        Node* n = node(NK::If, kw);
        n->slot(0).node = named_expression();
        if (!is_op(P::Colon)) fail_after_condition(n->slot(0).node);
        ++p_;
        auto body = block(kw, is_elif ? "'elif' statement" : "'if' statement");
        n->slot(1).list = list(body);
        end_last(n);
        if (is_kw(K::Elif)) {
            Guard g(*this, 1);
            Node* e = if_stmt(true);
            n->slot(2).list = list({e});
            end_last(n);
        } else if (is_kw(K::Else)) {
            auto orelse = else_block();
            n->slot(2).list = list(orelse);
            end_last(n);
        }
        return n;
    }

    NodeVec else_block() {
        const Token& kw = advance();
        if (!is_op(P::Colon)) fail("expected ':'");
        ++p_;
        return block(kw, "'else' statement");
    }

    Node* while_stmt() {
        const Token& kw = advance();
        Node* n = node(NK::While, kw);
        n->slot(0).node = named_expression();
        if (!is_op(P::Colon)) fail_after_condition(n->slot(0).node);
        ++p_;
        auto body = block(kw, "'while' statement");
        n->slot(1).list = list(body);
        end_last(n);
        if (is_kw(K::Else)) {
            auto orelse = else_block();
            n->slot(2).list = list(orelse);
            end_last(n);
        }
        return n;
    }

    Node* for_stmt(const Token* async_tok) {
        const Token& kw = advance();
        Node* n = node(async_tok ? NK::AsyncFor : NK::For, async_tok ? *async_tok : kw);
        n->slot(0).node = star_targets();
        expect_kw(K::In);
        n->slot(1).node = star_expressions();
        if (!is_op(P::Colon)) fail_expected_colon();
        ++p_;
        auto body = block(kw, "'for' statement");
        n->slot(2).list = list(body);
        end_last(n);
        if (is_kw(K::Else)) {
            auto orelse = else_block();
            n->slot(3).list = list(orelse);
            end_last(n);
        }
        return n;
    }

    Node* with_item(bool parenthesized) {
        Node* item = t_.new_node(NK::withitem);
        item->slot(0).node = expression();
        if (accept_kw(K::As)) {
            Node* target = star_target();
            set_context(target, Ctx::Store);
            item->slot(1).node = target;
            bool ok = is_op(P::Comma) || is_op(P::Colon) || (parenthesized && is_op(P::RPar));
            if (!ok) fail();
        }
        return item;
    }

    Node* with_stmt(const Token* async_tok) {
        const Token& kw = advance();
        Node* n = node(async_tok ? NK::AsyncWith : NK::With, async_tok ? *async_tok : kw);
        NodeVec items;
        bool done = false;
        if (is_op(P::LPar)) {
            std::size_t save = p_;
            Pin pin(*this, save);
            try {
                ++p_;
                for (;;) {
                    items.push_back(with_item(true));
                    if (!accept_op(P::Comma)) break;
                    if (is_op(P::RPar)) break;
                }
                expect_op(P::RPar);
                if (!is_op(P::Colon)) fail();
                done = true;
            } catch (const ParseFailure&) {
                p_ = save;
                items.clear();
            }
        }
        if (!done) {
            for (;;) {
                items.push_back(with_item(false));
                if (!accept_op(P::Comma)) break;
            }
        }
        if (!is_op(P::Colon)) fail_expected_colon();
        ++p_;
        auto body = block(kw, "'with' statement");
        n->slot(0).list = list(items);
        n->slot(1).list = list(body);
        end_last(n);
        return n;
    }

    Node* try_stmt() {
        const Token& kw = advance();
        Node* n = node(NK::Try, kw);
        if (!is_op(P::Colon)) fail("expected ':'");
        ++p_;
        auto body = block(kw, "'try' statement");
        n->slot(0).list = list(body);
        end_last(n);
        NodeVec handlers;
        int star_kind = -1;  // unknown, 0 plain, 1 except*
        while (is_kw(K::Except)) {
            const Token& ex = advance();
            Node* h = node(NK::ExceptHandler, ex);
            h->slot(1).text = TextRef::none();
            bool star = false;
            if (is_op(P::Star)) {
                ++p_;
                star = true;
            }
            if (star_kind == -1) star_kind = star ? 1 : 0;
            else if (star_kind != (star ? 1 : 0))
                fail_at(ex, "cannot have both 'except' and 'except*' on the same 'try'");
            if (!is_op(P::Colon)) {
                Node* type = expression();
                if (is_op(P::Comma)) fail("multiple exception types must be parenthesized");
                h->slot(0).node = type;
                if (accept_kw(K::As)) h->slot(1).text = name_ref(expect_name());
            } else if (star) {
                fail("expected one or more exception types");
            }
            if (!is_op(P::Colon)) fail_expected_colon();
            ++p_;
            auto hb = block(ex, star ? "'except*' statement" : "'except' statement");
            h->slot(2).list = list(hb);
            end_last(h);
            handlers.push_back(h);
            end_last(n);
        }
        if (star_kind == 1) n->kind = NK::TryStar;
        n->slot(1).list = list(handlers);
        if (is_kw(K::Else)) {
            if (handlers.empty()) fail();
            auto orelse = else_block();
            n->slot(2).list = list(orelse);
            end_last(n);
        }
        if (is_kw(K::Finally)) {
            const Token& fin = advance();
            if (!is_op(P::Colon)) fail("expected ':'");
            ++p_;
            auto fb = block(fin, "'finally' statement");
            n->slot(3).list = list(fb);
            end_last(n);
        } else if (handlers.empty()) {
            fail("expected 'except' or 'finally' block");
        }
        return n;
    }

    // ---- simple statements ---------------------------------------------------------------------
    Node* simple_stmt() {
        // t is used only before the next token is read, so it may point into the window.
        const Token& t = cur_ref();
        if (t.type == TokenType::Name) {
            switch (t.keyword()) {
                case K::Pass: case K::Break: case K::Continue: {
                    ++p_;
                    Node* n = node(t.keyword() == K::Pass ? NK::Pass : t.keyword() == K::Break ? NK::Break : NK::Continue, t);
                    end_at(n, t);
                    return n;
                }
                case K::Return: {
                    ++p_;
                    Node* n = node(NK::Return, t);
                    if (starts_expression()) n->slot(0).node = star_expressions();
                    end_last(n);
                    return n;
                }
                case K::Raise: {
                    ++p_;
                    Node* n = node(NK::Raise, t);
                    if (starts_expression()) {
                        n->slot(0).node = expression();
                        if (accept_kw(K::From)) n->slot(1).node = expression();
                    }
                    end_last(n);
                    return n;
                }
                case K::Global: case K::Nonlocal: {
                    ++p_;
                    Node* n = node(t.keyword() == K::Global ? NK::Global : NK::Nonlocal, t);
                    std::vector<TextRef> names;
                    for (;;) {
                        names.push_back(name_ref(expect_name()));
                        if (!accept_op(P::Comma)) break;
                    }
                    NodeList* l = t_.new_list(names.size());
                    for (std::size_t i = 0; i < names.size(); ++i) l->items()[i].text = names[i];
                    n->slot(0).list = l;
                    end_last(n);
                    return n;
                }
                case K::Del: return del_stmt();
                case K::Assert: {
                    ++p_;
                    Node* n = node(NK::Assert, t);
                    n->slot(0).node = expression();
                    if (accept_op(P::Comma)) n->slot(1).node = expression();
                    end_last(n);
                    return n;
                }
                case K::Import: return import_name();
                case K::From: return import_from();
                case K::None:
                    if (text(t) == "type" && tok_is_name(peek(1)) &&
                        (tok_is_op(peek(2), P::LSqb) || tok_is_op(peek(2), P::Equal)))
                        return type_alias();
                    break;
                default: break;
            }
        }
        return expression_statement();
    }

    Node* type_alias() {
        const Token& kw = advance();
        Node* n = node(NK::TypeAlias, kw);
        n->slot(0).node = name_node(advance(), Ctx::Store);
        n->slot(1).list = type_params_opt();
        expect_op(P::Equal);
        Node* value = expression();
        n->slot(2).node = value;
        end_last(n);
        return n;
    }

    Node* del_stmt() {
        const Token& kw = advance();
        const std::size_t targets_start = p_;
        Node* n = node(NK::Delete, kw);
        NodeVec targets;
        try {
            for (;;) {
                Node* target = primary_target();
                set_context(target, Ctx::Del);
                targets.push_back(target);
                if (!accept_op(P::Comma)) break;
                if (is_op(P::Semi) || cur().type == TokenType::Newline) break;
            }
            if (!(is_op(P::Semi) || cur().type == TokenType::Newline)) fail();
        } catch (const ParseFailure& failure) {
            // CPython reads the targets again as expressions and names the first
            // one that cannot be deleted; without one its first error stands.
            if (failure.from_tokenizer) throw;
            p_ = targets_start;
            Node* whole = nullptr;
            try {
                whole = star_expressions();
            } catch (const ParseFailure&) {
                throw failure;
            }
            set_context(whole, Ctx::Del);
            throw failure;
        }
        n->slot(0).list = list(targets);
        end_last(n);
        return n;
    }

    // A target made of an atom and trailers only (no operators), as del and for use.
    Node* primary_target() { return primary(); }

    // Names joined by dots, each normalised like any identifier; a span of the
    // source when written without spaces and already in normal form.
    TextRef dotted_name() {
        Token a = expect_name();
        std::uint32_t end = a.end;
        bool spaced = false;
        bool non_ascii = a.non_ascii;
        std::vector<std::string_view> names{text(a)};
        while (is_op(P::Dot) && tok_is_name(peek(1))) {
            Token dot = cur(), name = peek(1);
            if (dot.start != end || name.start != dot.end) spaced = true;
            non_ascii = non_ascii || name.non_ascii;
            names.push_back(text(name));
            end = name.end;
            p_ += 2;
        }
        if (is_op(P::Dot)) fail();
        if (!spaced && !non_ascii) return t_.source_ref(a.start, end);
        std::string joined;
        for (const std::string_view piece : names) {
            if (!joined.empty()) joined.push_back('.');
            if (is_nfkc_quick_check(piece)) joined.append(piece);
            else joined += normalize_identifier(piece);
        }
        if (joined == src_.substr(a.start, end - a.start)) return t_.source_ref(a.start, end);
        return t_.add_side_text(joined);
    }

    Node* import_name() {
        const Token& kw = advance();
        Node* n = node(NK::Import, kw);
        NodeVec names;
        for (;;) {
            const Token& start = cur();
            Node* a = node(NK::alias, start);
            a->slot(0).text = dotted_name();
            a->slot(1).text = TextRef::none();
            if (accept_kw(K::As)) a->slot(1).text = name_ref(expect_name());
            end_last(a);
            names.push_back(a);
            if (!accept_op(P::Comma)) break;
        }
        if (is_kw(K::From) && tok_is_name(peek(1))) fail_at(kw, "Did you mean to use 'from ... import ...' instead?");
        n->slot(0).list = list(names);
        end_last(n);
        return n;
    }

    Node* import_from() {
        const Token& kw = advance();
        Node* n = node(NK::ImportFrom, kw);
        std::int64_t level = 0;
        while (is_op(P::Dot) || is_op(P::Ellipsis)) {
            level += is_op(P::Dot) ? 1 : 3;
            ++p_;
        }
        n->slot(0).text = TextRef::none();
        if (!is_kw(K::Import)) n->slot(0).text = dotted_name();
        else if (level == 0) fail();
        expect_kw(K::Import);
        NodeVec names;
        if (is_op(P::Star)) {
            const Token& star = advance();
            Node* a = node(NK::alias, star);
            a->slot(0).text = name_ref(star);
            a->slot(1).text = TextRef::none();
            end_at(a, star);
            names.push_back(a);
        } else {
            bool paren = accept_op(P::LPar);
            for (;;) {
                const Token& name = expect_name();
                Node* a = node(NK::alias, name);
                a->slot(0).text = name_ref(name);
                a->slot(1).text = TextRef::none();
                if (accept_kw(K::As)) a->slot(1).text = name_ref(expect_name());
                end_last(a);
                names.push_back(a);
                if (!accept_op(P::Comma)) break;
                if (paren && is_op(P::RPar)) break;
                if (!paren && !is_name()) fail("trailing comma not allowed without surrounding parentheses");
            }
            if (paren) expect_op(P::RPar);
        }
        n->slot(1).list = list(names);
        n->slot(2).integer = level;
        end_last(n);
        return n;
    }

    static bool is_augassign(const Token& t, Op& op) {
        if (t.type != TokenType::Op) return false;
        switch (static_cast<P>(t.code)) {
            case P::PlusEqual: op = Op::Add; return true;
            case P::MinEqual: op = Op::Sub; return true;
            case P::StarEqual: op = Op::Mult; return true;
            case P::AtEqual: op = Op::MatMult; return true;
            case P::SlashEqual: op = Op::Div; return true;
            case P::PercentEqual: op = Op::Mod; return true;
            case P::AmperEqual: op = Op::BitAnd; return true;
            case P::VBarEqual: op = Op::BitOr; return true;
            case P::CircumflexEqual: op = Op::BitXor; return true;
            case P::LeftShiftEqual: op = Op::LShift; return true;
            case P::RightShiftEqual: op = Op::RShift; return true;
            case P::DoubleStarEqual: op = Op::Pow; return true;
            case P::DoubleSlashEqual: op = Op::FloorDiv; return true;
            default: return false;
        }
    }

    Node* expression_statement() {
        const Token& first_token = cur_ref();
        const bool parenthesized = tok_is_op(first_token, P::LPar);
        const Pos start{first_token.lineno, first_token.col};
        Node* first = is_kw(K::Yield) ? yield_expr() : star_expressions();
        if (is_op(P::Colon)) {
            // Annotated assignment. CPython names a bad target only when an
            // annotation follows the ':'; otherwise the ':' is the error.
            if (first->kind != NK::Name && first->kind != NK::Attribute && first->kind != NK::Subscript &&
                !reads_ahead([&] {
                    ++p_;
                    return starts_expression() && !is_op(P::Star) && expression() != nullptr;
                }))
                fail();
            if (first->kind == NK::Tuple) fail_node(first, "only single target (not tuple) can be annotated");
            if (first->kind == NK::List) fail_node(first, "only single target (not list) can be annotated");
            if (first->kind != NK::Name && first->kind != NK::Attribute && first->kind != NK::Subscript)
                fail_node(first, "illegal target for annotation");
            ++p_;
            set_context(first, Ctx::Store);
            Node* n = node(NK::AnnAssign, start);
            n->slot(0).node = first;
            n->slot(1).node = expression();
            if (accept_op(P::Equal)) n->slot(2).node = is_kw(K::Yield) ? yield_expr() : star_expressions();
            n->slot(3).integer = (first->kind == NK::Name && !parenthesized) ? 1 : 0;
            end_last(n);
            return n;
        }
        Op aug;
        if (is_augassign(cur(), aug)) {
            if (first->kind != NK::Name && first->kind != NK::Attribute && first->kind != NK::Subscript)
                fail_node(first, std::string("'") + expr_name(first) + "' is an illegal expression for augmented assignment");
            ++p_;
            set_context(first, Ctx::Store);
            Node* n = node(NK::AugAssign, start);
            n->slot(0).node = first;
            n->tag = static_cast<std::uint8_t>(aug);
            n->slot(1).node = is_kw(K::Yield) ? yield_expr() : star_expressions();
            end_last(n);
            return n;
        }
        if (is_op(P::Equal)) {
            NodeVec targets{first};
            Node* value = nullptr;
            while (accept_op(P::Equal)) {
                value = is_kw(K::Yield) ? yield_expr() : star_expressions();
                targets.push_back(value);
            }
            targets.pop_back();
            // One '=' after something that cannot be assigned to: CPython
            // guesses a comparison was meant.
            const bool single = targets.size() == 1 && value->kind != NK::Yield && value->kind != NK::YieldFrom;
            if (single && mistaken_equals_target(first) && first->kind != NK::Name && first->kind != NK::Attribute &&
                first->kind != NK::Subscript)
                fail_assigned_here(first);
            // Items without parentheses, one of them not assignable: the guess
            // falls on the item just before the '='.
            if (single && first->kind == NK::Tuple && !assignable(first)) {
                NodeList* items = first->slot(0).list;
                const Node* head = list_node(items, 0);
                const Node* last = list_node(items, list_size(items) - 1);
                const bool parenthesized = head->lineno != first->lineno || head->col_offset != first->col_offset;
                if (!parenthesized && last->kind == NK::Name) fail_name_before_equals(last);
                if (!parenthesized && mistaken_equals_target(last)) fail_assigned_here(last);
            }
            for (Node* target : targets) set_context(target, Ctx::Store);
            Node* n = node(NK::Assign, start);
            n->slot(0).list = list(targets);
            n->slot(1).node = value;
            end_last(n);
            return n;
        }
        Node* n = node(NK::Expr, start);
        n->slot(0).node = first;
        end_last(n);
        return n;
    }

    // How CPython names an expression in its error messages.
    static const char* expr_name(const Node* e) {
        switch (e->kind) {
            case NK::Attribute: return "attribute";
            case NK::Subscript: return "subscript";
            case NK::Starred: return "starred";
            case NK::Name: return "name";
            case NK::List: return "list";
            case NK::Tuple: return "tuple";
            case NK::Lambda: return "lambda";
            case NK::Call: return "function call";
            case NK::BoolOp: case NK::BinOp: case NK::UnaryOp: return "expression";
            case NK::GeneratorExp: return "generator expression";
            case NK::Yield: case NK::YieldFrom: return "yield expression";
            case NK::Await: return "await expression";
            case NK::ListComp: return "list comprehension";
            case NK::SetComp: return "set comprehension";
            case NK::DictComp: return "dict comprehension";
            case NK::Dict: return "dict literal";
            case NK::Set: return "set display";
            case NK::JoinedStr: case NK::FormattedValue: return "f-string expression";
            case NK::Constant:
                switch (e->const_tag) {
                    case ConstTag::None: return "None";
                    case ConstTag::False: return "False";
                    case ConstTag::True: return "True";
                    case ConstTag::Ellipsis: return "ellipsis";
                    default: return "literal";
                }
            case NK::Compare: return "comparison";
            case NK::IfExp: return "conditional expression";
            case NK::NamedExpr: return "named expression";
            default: return "expression";
        }
    }

    // True for an expression CPython's "Maybe you meant '=='" check takes as
    // the left side of a mistaken '=': one at the level of '|' or tighter,
    // other than a list, tuple, generator expression, True, None or False.
    static bool mistaken_equals_target(const Node* e) {
        switch (e->kind) {
            case NK::List: case NK::Tuple: case NK::GeneratorExp:
            case NK::Compare: case NK::BoolOp: case NK::Lambda: case NK::IfExp: case NK::Starred:
                return false;
            case NK::UnaryOp: return static_cast<Op>(e->tag) != Op::Not;
            case NK::Constant:
                return e->const_tag != ConstTag::None && e->const_tag != ConstTag::True && e->const_tag != ConstTag::False;
            default: return true;
        }
    }

    static bool assignable(const Node* n) {
        switch (n->kind) {
            case NK::Name: case NK::Attribute: case NK::Subscript: return true;
            case NK::Starred: return assignable(n->slot(0).node);
            case NK::Tuple:
            case NK::List: {
                NodeList* items = n->slot(0).list;
                for (std::size_t i = 0; i < list_size(items); ++i)
                    if (!assignable(list_node(items, i))) return false;
                return true;
            }
            default: return false;
        }
    }

    // Turns a parsed expression into an assignment or deletion target.
    void set_context(Node* n, Ctx ctx) {
        switch (n->kind) {
            case NK::Name:
            case NK::Attribute:
            case NK::Subscript:
                n->tag = static_cast<std::uint8_t>(ctx);
                return;
            case NK::Starred:
                if (ctx == Ctx::Del) fail_node(n, "cannot delete starred");
                n->tag = static_cast<std::uint8_t>(ctx);
                set_context(n->slot(0).node, ctx);
                return;
            case NK::Tuple:
            case NK::List: {
                n->tag = static_cast<std::uint8_t>(ctx);
                NodeList* elts = n->slot(0).list;
                for (std::size_t i = 0; i < list_size(elts); ++i) set_context(list_node(elts, i), ctx);
                return;
            }
            default:
                fail_node(n, std::string(ctx == Ctx::Del ? "cannot delete " : "cannot assign to ") + expr_name(n));
        }
    }

    // ---- match statement --------------------------------------------------------------------------
    Node* match_stmt() {
        std::size_t save = p_;
        const Token& kw = advance();
        Node* subject = nullptr;
        {
            Pin pin(*this, save);
            try {
                if (!starts_expression() && !is_op(P::Star)) throw ParseFailure{};
                const Token& st = cur();
                Node* first = star_named_expression();
                if (is_op(P::Comma)) {
                    NodeVec elts{first};
                    while (accept_op(P::Comma)) {
                        if (is_op(P::Colon)) break;
                        elts.push_back(star_named_expression());
                    }
                    subject = node(NK::Tuple, st);
                    subject->slot(0).list = list(elts);
                    end_last(subject);
                } else {
                    if (first->kind == NK::Starred) throw ParseFailure{};
                    subject = first;
                }
                if (!is_op(P::Colon) || peek(1).type != TokenType::Newline) throw ParseFailure{};
            } catch (const ParseFailure&) {
                p_ = save;
                return nullptr;
            }
        }
        p_ += 2;
        if (cur().type != TokenType::Indent)
            fail_at(cur(), "expected an indented block after 'match' statement on line " + std::to_string(kw.lineno),
                    ErrorKind::Indentation);
        ++p_;
        Node* m = node(NK::Match, kw);
        m->slot(0).node = subject;
        NodeVec cases;
        while (cur().type != TokenType::Dedent) {
            if (!is_soft("case")) fail();
            const Token& ck = advance();
            Node* c = t_.new_node(NK::match_case);
            c->slot(0).node = patterns();
            if (accept_kw(K::If)) c->slot(1).node = named_expression();
            if (!is_op(P::Colon)) fail_expected_colon();
            ++p_;
            auto body = block(ck, "'case' statement");
            c->slot(2).list = list(body);
            cases.push_back(c);
            end_last(m);
        }
        ++p_;
        m->slot(1).list = list(cases);
        return m;
    }

    Node* patterns() {
        const Token& start = cur();
        Node* first = maybe_star_pattern();
        if (!is_op(P::Comma)) {
            if (first->kind == NK::MatchStar) {
                Node* seq = node(NK::MatchSequence, start);
                seq->slot(0).list = list({first});
                end_last(seq);
                return seq;
            }
            return first;
        }
        NodeVec items{first};
        while (accept_op(P::Comma)) {
            if (is_op(P::Colon) || is_kw(K::If)) break;
            items.push_back(maybe_star_pattern());
        }
        Node* seq = node(NK::MatchSequence, start);
        seq->slot(0).list = list(items);
        end_last(seq);
        return seq;
    }

    Node* maybe_star_pattern() {
        if (is_op(P::Star)) {
            const Token& star = advance();
            const Token& name = expect_name();
            Node* n = node(NK::MatchStar, star);
            n->slot(0).text = text(name) == "_" ? TextRef::none() : name_ref(name);
            end_at(n, name);
            return n;
        }
        return pattern();
    }

    Node* pattern() {
        Guard g(*this, 10);
        const Token& st = cur();
        Node* p = or_pattern();
        if (accept_kw(K::As)) {
            if (!is_name()) fail("invalid pattern target");
            const Token& name = advance();
            if (text(name) == "_") fail_at(name, "cannot use '_' as a target");
            Node* as = node(NK::MatchAs, st);
            as->slot(0).node = p;
            as->slot(1).text = name_ref(name);
            end_at(as, name);
            return as;
        }
        return p;
    }

    Node* or_pattern() {
        const Token& st = cur();
        Node* first = closed_pattern();
        if (!is_op(P::VBar)) return first;
        NodeVec alts{first};
        while (accept_op(P::VBar)) alts.push_back(closed_pattern());
        Node* n = node(NK::MatchOr, st);
        n->slot(0).list = list(alts);
        end_last(n);
        return n;
    }

    Node* signed_number_expr() {
        const Token& start = cur();
        bool neg = accept_op(P::Minus);
        if (cur().type != TokenType::Number) fail();
        Node* num = atom();
        if (neg) {
            Node* u = node(NK::UnaryOp, start);
            u->tag = static_cast<std::uint8_t>(Op::USub);
            u->slot(0).node = num;
            end_last(u);
            return u;
        }
        return num;
    }

    static bool is_imaginary(const Node* n) { return n->kind == NK::Constant && n->const_tag == ConstTag::Complex; }

    // literal_expr / literal_pattern value: numbers, complex numbers, strings.
    Node* literal_value() {
        const Token& st = cur();
        // An f-string is taken here as ast.parse takes it; only compiling rejects it.
        if (cur().type == TokenType::String || cur().type == TokenType::FStringStart) return strings();
        Node* left = signed_number_expr();
        if (is_op(P::Plus) || is_op(P::Minus)) {
            Node* real = left->kind == NK::UnaryOp ? left->slot(0).node : left;
            if (is_imaginary(real)) fail_node(left, "real number required in complex literal");
            const Token& optok = advance();
            if (cur().type != TokenType::Number) fail();
            Node* imag = atom();
            if (!is_imaginary(imag)) fail_node(imag, "imaginary number required in complex literal");
            Node* b = node(NK::BinOp, st);
            b->slot(0).node = left;
            b->tag = static_cast<std::uint8_t>(tok_is_op(optok, P::Plus) ? Op::Add : Op::Sub);
            b->slot(1).node = imag;
            end_last(b);
            return b;
        }
        return left;
    }

    Node* name_or_attr() {
        const Token& first = expect_name();
        Node* e = name_node(first, Ctx::Load);
        const Token& st = first;
        while (is_op(P::Dot)) {
            ++p_;
            const Token& attr = expect_name();
            Node* a = node(NK::Attribute, st);
            a->slot(0).node = e;
            a->slot(1).text = name_ref(attr);
            end_at(a, attr);
            e = a;
        }
        return e;
    }

    Node* closed_pattern() {
        const Token& t = cur();
        if (t.type == TokenType::Number || tok_is_op(t, P::Minus) || t.type == TokenType::String ||
            t.type == TokenType::FStringStart) {
            Node* v = literal_value();
            Node* n = node(NK::MatchValue, t);
            n->slot(0).node = v;
            end_last(n);
            return n;
        }
        if (tok_is_kw(t, K::NoneValue) || tok_is_kw(t, K::True) || tok_is_kw(t, K::False)) {
            ++p_;
            Node* n = node(NK::MatchSingleton, t);
            n->const_tag = tok_is_kw(t, K::NoneValue) ? ConstTag::None : tok_is_kw(t, K::True) ? ConstTag::True : ConstTag::False;
            end_at(n, t);
            return n;
        }
        if (tok_is_name(t)) {
            if (!tok_is_op(peek(1), P::Dot) && !tok_is_op(peek(1), P::LPar)) {
                ++p_;
                if (is_op(P::Equal)) fail();
                Node* n = node(NK::MatchAs, t);
                n->slot(1).text = text(t) == "_" ? TextRef::none() : name_ref(t);
                end_at(n, t);
                return n;
            }
            Node* target = name_or_attr();
            if (is_op(P::LPar)) return class_pattern(target, t);
            if (target->kind == NK::Name) fail();
            Node* n = node(NK::MatchValue, t);
            n->slot(0).node = target;
            end_last(n);
            return n;
        }
        if (tok_is_op(t, P::LPar) || tok_is_op(t, P::LSqb)) {
            bool paren = tok_is_op(t, P::LPar);
            P close = paren ? P::RPar : P::RSqb;
            ++p_;
            NodeVec items;
            bool comma = false;
            while (!is_op(close)) {
                items.push_back(maybe_star_pattern());
                if (!accept_op(P::Comma)) break;
                comma = true;
            }
            const Token& end = expect_op(close);
            if (paren && items.size() == 1 && !comma && items[0]->kind != NK::MatchStar) return items[0];
            Node* n = node(NK::MatchSequence, t);
            n->slot(0).list = list(items);
            end_at(n, end);
            return n;
        }
        if (tok_is_op(t, P::LBrace)) return mapping_pattern();
        fail();
    }

    Node* mapping_pattern() {
        const Token& open = advance();
        NodeVec keys, pats;
        TextRef rest = TextRef::none();
        while (!is_op(P::RBrace)) {
            if (is_op(P::DoubleStar)) {
                ++p_;
                const Token& name = expect_name();
                if (text(name) == "_") fail_at(name, "invalid syntax");
                rest = name_ref(name);
                accept_op(P::Comma);
                break;
            }
            Node* key;
            const Token& k = cur();
            if (k.type == TokenType::Number || tok_is_op(k, P::Minus) || k.type == TokenType::String ||
                k.type == TokenType::FStringStart) {
                key = literal_value();
            } else if (tok_is_kw(k, K::NoneValue) || tok_is_kw(k, K::True) || tok_is_kw(k, K::False)) {
                key = atom();
            } else if (tok_is_name(k) && tok_is_op(peek(1), P::Dot)) {
                key = name_or_attr();
            } else {
                fail();
            }
            expect_op(P::Colon);
            keys.push_back(key);
            pats.push_back(pattern());
            if (!accept_op(P::Comma)) break;
        }
        const Token& close = expect_op(P::RBrace);
        Node* n = node(NK::MatchMapping, open);
        n->slot(0).list = list(keys);
        n->slot(1).list = list(pats);
        n->slot(2).text = rest;
        end_at(n, close);
        return n;
    }

    Node* class_pattern(Node* cls, const Token& st) {
        ++p_;  // (
        NodeVec pats, kwd_pats;
        std::vector<TextRef> kwd_names;
        while (!is_op(P::RPar)) {
            if (is_name() && tok_is_op(peek(1), P::Equal)) {
                kwd_names.push_back(name_ref(advance()));
                ++p_;
                kwd_pats.push_back(pattern());
            } else {
                if (!kwd_names.empty()) fail("positional patterns follow keyword patterns");
                pats.push_back(pattern());
            }
            if (!accept_op(P::Comma)) break;
        }
        const Token& close = expect_op(P::RPar);
        Node* n = node(NK::MatchClass, st);
        n->slot(0).node = cls;
        n->slot(1).list = list(pats);
        NodeList* names = t_.new_list(kwd_names.size());
        for (std::size_t i = 0; i < kwd_names.size(); ++i) names->items()[i].text = kwd_names[i];
        n->slot(2).list = names;
        n->slot(3).list = list(kwd_pats);
        end_at(n, close);
        return n;
    }

    // ---- parameters ---------------------------------------------------------------------------
    Node* param(bool annotations, bool star_annotation) {
        const Token& name = expect_name();
        Node* a = node(NK::arg, name);
        a->slot(0).text = name_ref(name);
        if (annotations && accept_op(P::Colon)) {
            Node* ann = star_annotation && is_op(P::Star) ? star_expression() : expression();
            a->slot(1).node = ann;
            end_last(a);
        } else {
            end_at(a, name);
        }
        return a;
    }

    // Parameters up to (not including) the closing token: ')' for def, ':' for lambda.
    Node* parameters(P close, bool annotations) {
        Node* args = t_.new_node(NK::arguments);
        NodeVec posonly, plain, kwonly, kw_defaults, defaults;
        Node* vararg = nullptr;
        Node* kwarg = nullptr;
        bool seen_default = false, seen_star = false, seen_slash = false;
        const Node* last_value = nullptr;  // the last parameter's default or annotation, when it had one
        while (!is_op(close)) {
            last_value = nullptr;
            if (is_op(P::Slash)) {
                if (seen_slash) fail("/ may appear only once");
                if (seen_star) fail("/ must be ahead of *");
                if (plain.empty()) fail("at least one argument must precede /");
                ++p_;
                seen_slash = true;
                posonly.insert(posonly.end(), plain.begin(), plain.end());
                plain.clear();
            } else if (is_op(P::Star)) {
                if (seen_star) fail("* argument may appear only once");
                ++p_;
                seen_star = true;
                if (is_op(P::Comma)) {
                    if (tok_is_op(peek(1), close) || tok_is_op(peek(1), P::DoubleStar)) fail("named arguments must follow bare *");
                } else if (is_op(close)) {
                    fail("named arguments must follow bare *");
                } else {
                    vararg = param(annotations, true);
                    if (is_op(P::Equal)) fail("var-positional argument cannot have default value");
                }
            } else if (is_op(P::DoubleStar)) {
                ++p_;
                kwarg = param(annotations, false);
                if (is_op(P::Equal)) fail("var-keyword argument cannot have default value");
                accept_op(P::Comma);
                if (!is_op(close)) fail("arguments cannot follow var-keyword argument");
                break;
            } else {
                Node* a = param(annotations, false);
                Node* def = nullptr;
                if (is_op(P::Equal)) {
                    const Token& equals = advance();
                    if (close == P::RPar && (is_op(P::RPar) || is_op(P::Comma)))
                        fail_at(equals, "expected default value expression");
                    def = expression();
                }
                last_value = def ? def : a->slot(1).node;
                if (seen_star) {
                    kwonly.push_back(a);
                    kw_defaults.push_back(def);
                } else {
                    if (def) {
                        seen_default = true;
                        defaults.push_back(def);
                    } else if (seen_default) {
                        fail_node(a, "parameter without a default follows parameter with a default");
                    }
                    plain.push_back(a);
                }
            }
            if (!accept_op(P::Comma)) break;
        }
        if (!is_op(close)) fail_after_item(close == P::RPar ? last_value : nullptr);
        args->slot(0).list = list(posonly);
        args->slot(1).list = list(plain);
        args->slot(2).node = vararg;
        args->slot(3).list = list(kwonly);
        args->slot(4).list = list(kw_defaults);
        args->slot(5).node = kwarg;
        args->slot(6).list = list(defaults);
        return args;
    }

    // ---- expressions --------------------------------------------------------------------------
    // Tokens that begin an expression: a primary, or a prefix operator or keyword before one.
    bool starts_expression() {
        const Token& t = cur_ref();
        if (starts_primary(t)) return true;
        if (t.type == TokenType::Name) return t.code == static_cast<std::uint8_t>(K::Not) ||
                                              t.code == static_cast<std::uint8_t>(K::Lambda) ||
                                              t.code == static_cast<std::uint8_t>(K::Await);
        switch (t.type == TokenType::Op ? static_cast<P>(t.code) : P::None) {
            case P::Minus: case P::Plus: case P::Tilde: case P::Star: return true;
            default: return false;
        }
    }

    Node* yield_expr() {
        const Token& kw = advance();
        if (accept_kw(K::From)) {
            Node* n = node(NK::YieldFrom, kw);
            Node* v = expression();
            n->slot(0).node = v;
            end_last(n);
            return n;
        }
        Node* n = node(NK::Yield, kw);
        if (starts_expression()) n->slot(0).node = star_expressions();
        end_last(n);
        return n;
    }

    Node* star_expression() {
        if (is_op(P::Star)) {
            const Token& star = advance();
            Node* n = node(NK::Starred, star);
            Node* v = bitwise_or();
            n->slot(0).node = v;
            end_last(n);
            return n;
        }
        return expression();
    }

    Node* star_expressions() {
        const Pos st = cur_pos();
        Node* first = star_expression();
        if (!is_op(P::Comma)) return first;
        NodeVec elts{first};
        while (accept_op(P::Comma)) {
            if (!starts_expression()) break;
            elts.push_back(star_expression());
        }
        Node* n = node(NK::Tuple, st);
        n->slot(0).list = list(elts);
        end_last(n);
        return n;
    }

    Node* star_named_expression() {
        if (is_op(P::Star)) {
            const Token& star = advance();
            Node* n = node(NK::Starred, star);
            Node* v = bitwise_or();
            n->slot(0).node = v;
            end_last(n);
            return n;
        }
        return named_expression();
    }

    Node* named_expression() {
        if (is_name() && tok_is_op(peek(1), P::ColonEqual)) {
            const Token& name = advance();
            ++p_;
            Node* n = node(NK::NamedExpr, name);
            n->slot(0).node = name_node(name, Ctx::Store);
            Node* v = expression();
            n->slot(1).node = v;
            end_last(n);
            return n;
        }
        return expression();
    }

    Node* expression() {
        Guard g(*this, 1);
        const Token& first = cur_ref();
        const Pos st{first.lineno, first.col};
        // A lone name or number before a delimiter is by far the commonest expression;
        // it needs neither the trailers of a primary nor the operator levels.
        if ((first.type == TokenType::Name && first.code == 0) || first.type == TokenType::Number) {
            const Token& after = at_ref(p_ + 1);
            if (after.type == TokenType::Newline) return atom();
            if (after.type == TokenType::Op) {
                switch (static_cast<P>(after.code)) {
                    case P::Comma: case P::RPar: case P::RSqb: case P::RBrace: case P::Colon: case P::Equal:
                    case P::Semi:
                        return atom();
                    default:
                        break;
                }
            }
        }
        Node* body;
        // Looking past the first token may have moved the window: first is not used again.
        if (starts_primary(cur_ref())) {
            // Most other expressions are one primary (a call, an attribute, a subscript...):
            // parsed first, it goes through the operator levels only when an operator follows.
            Lead lead{primary(), st};
            if (!continues_operand(cur_ref())) return lead.node;
            body = boolop(true, &lead);
        } else {
            if (is_kw(K::Lambda)) return lambdef();
            body = disjunction();
        }
        if (!is_kw(K::If)) return body;
        ++p_;
        Node* test = disjunction();
        if (!is_kw(K::Else)) {
            if (is_op(P::Colon)) fail();
            fail_node_reaching(body, "expected 'else' after 'if' expression");
        }
        ++p_;
        Node* orelse = expression();
        Node* n = node(NK::IfExp, st);
        n->slot(0).node = test;
        n->slot(1).node = body;
        n->slot(2).node = orelse;
        end_last(n);
        return n;
    }

    Node* lambdef() {
        Guard g(*this, 1);
        const Token& kw = advance();
        Node* n = node(NK::Lambda, kw);
        n->slot(0).node = parameters(P::Colon, false);
        expect_op(P::Colon);
        Node* body = expression();
        n->slot(1).node = body;
        end_last(n);
        return n;
    }

    // Tokens that begin a primary with no prefix operator before it.
    static bool starts_primary(const Token& t) {
        switch (t.type) {
            case TokenType::Name:
                return t.code == 0 || t.code == static_cast<std::uint8_t>(K::NoneValue) ||
                       t.code == static_cast<std::uint8_t>(K::True) || t.code == static_cast<std::uint8_t>(K::False);
            case TokenType::Number: case TokenType::String: case TokenType::FStringStart: return true;
            case TokenType::Op:
                switch (static_cast<P>(t.code)) {
                    case P::LPar: case P::LSqb: case P::LBrace: case P::Ellipsis: return true;
                    default: return false;
                }
            default: return false;
        }
    }
    // Tokens after an operand that one of the operator levels above a primary takes up.
    static bool continues_operand(const Token& t) {
        if (t.type == TokenType::Name) {
            switch (static_cast<K>(t.code)) {
                case K::If: case K::Or: case K::And: case K::Not: case K::In: case K::Is: return true;
                default: return false;
            }
        }
        int level;
        Op op;
        if (binary_operator(t, level, op)) return true;
        switch (t.type == TokenType::Op ? static_cast<P>(t.code) : P::None) {
            case P::EqEqual: case P::NotEqual: case P::Less: case P::LessEqual: case P::Greater: case P::GreaterEqual:
            case P::DoubleStar:
                return true;
            default:
                return false;
        }
    }
    // An already parsed primary that begins the expression the operator levels are
    // parsing, with where its first token was (a parenthesised primary starts before its node).
    struct Lead {
        Node* node;
        Pos pos;
    };

    Node* boolop(bool is_or, const Lead* lead = nullptr) {
        const Pos st = lead ? lead->pos : cur_pos();
        Node* first = is_or ? boolop(false, lead) : inversion(lead);
        K kw = is_or ? K::Or : K::And;
        if (!is_kw(kw)) return first;
        NodeVec values{first};
        while (accept_kw(kw)) values.push_back(is_or ? boolop(false) : inversion());
        Node* n = node(NK::BoolOp, st);
        n->tag = static_cast<std::uint8_t>(is_or ? Op::Or : Op::And);
        n->slot(0).list = list(values);
        end_last(n);
        return n;
    }
    Node* disjunction() { return boolop(true); }

    Node* inversion(const Lead* lead = nullptr) {
        if (!lead && is_kw(K::Not)) {
            Guard g(*this, 1);
            const Token& kw = advance();
            Node* n = node(NK::UnaryOp, kw);
            n->tag = static_cast<std::uint8_t>(Op::Not);
            Node* v = inversion();
            n->slot(0).node = v;
            end_last(n);
            return n;
        }
        return comparison(lead);
    }

    bool compare_op(Op& op) {
        const Token& t = cur();
        if (t.type == TokenType::Op) {
            switch (static_cast<P>(t.code)) {
                case P::EqEqual: op = Op::Eq; break;
                case P::NotEqual:
                    if (text(t) == "<>") return false;
                    op = Op::NotEq;
                    break;
                case P::Less: op = Op::Lt; break;
                case P::LessEqual: op = Op::LtE; break;
                case P::Greater: op = Op::Gt; break;
                case P::GreaterEqual: op = Op::GtE; break;
                default: return false;
            }
            ++p_;
            return true;
        }
        if (tok_is_kw(t, K::In)) { op = Op::In; ++p_; return true; }
        if (tok_is_kw(t, K::Not) && tok_is_kw(peek(1), K::In)) { op = Op::NotIn; p_ += 2; return true; }
        if (tok_is_kw(t, K::Is)) {
            ++p_;
            if (accept_kw(K::Not)) op = Op::IsNot;
            else op = Op::Is;
            return true;
        }
        return false;
    }

    __attribute__((always_inline)) Node* comparison(const Lead* lead) {
        const Pos st = lead ? lead->pos : cur_pos();
        Node* left = binary_level(0, lead);
        Op op;
        if (!compare_op(op)) return left;
        NodeVec comparators;
        std::vector<Op> ops;
        do {
            ops.push_back(op);
            comparators.push_back(bitwise_or());
        } while (compare_op(op));
        Node* n = node(NK::Compare, st);
        n->slot(0).node = left;
        NodeList* ol = t_.new_list(ops.size());
        for (std::size_t i = 0; i < ops.size(); ++i) ol->items()[i].integer = static_cast<std::int64_t>(ops[i]);
        n->slot(1).list = ol;
        n->slot(2).list = list(comparators);
        end_last(n);
        return n;
    }

    Node* binop(Pos st, Node* left, Op op, Node* right) {
        Node* n = node(NK::BinOp, st);
        n->slot(0).node = left;
        n->tag = static_cast<std::uint8_t>(op);
        n->slot(1).node = right;
        end_last(n);
        return n;
    }

    // Binary operators by level, loosest first: | ^ & shifts sums terms.
    static bool binary_operator(const Token& t, int& level, Op& op) {
        if (t.type != TokenType::Op) return false;
        switch (static_cast<P>(t.code)) {
            case P::VBar: level = 0; op = Op::BitOr; return true;
            case P::Circumflex: level = 1; op = Op::BitXor; return true;
            case P::Amper: level = 2; op = Op::BitAnd; return true;
            case P::LeftShift: level = 3; op = Op::LShift; return true;
            case P::RightShift: level = 3; op = Op::RShift; return true;
            case P::Plus: level = 4; op = Op::Add; return true;
            case P::Minus: level = 4; op = Op::Sub; return true;
            case P::Star: level = 5; op = Op::Mult; return true;
            case P::Slash: level = 5; op = Op::Div; return true;
            case P::DoubleSlash: level = 5; op = Op::FloorDiv; return true;
            case P::Percent: level = 5; op = Op::Mod; return true;
            case P::At: level = 5; op = Op::MatMult; return true;
            default: return false;
        }
    }

    // Precedence climbing over the left-associative binary operators; builds the
    // same trees as one rule per level would, with far fewer calls per operand.
    Node* binary_level(int min_level, const Lead* lead = nullptr) {
        const Pos st = lead ? lead->pos : cur_pos();
        Node* left = factor(lead);
        for (;;) {
            int level;
            Op op;
            if (!binary_operator(cur_ref(), level, op) || level < min_level) return left;
            ++p_;
            left = binop(st, left, op, binary_level(level + 1));
        }
    }
    Node* bitwise_or() { return binary_level(0); }

    Node* factor(const Lead* lead = nullptr) {
        if (lead) return power(lead);
        const Token& t = cur_ref();
        Op op;
        if (tok_is_op(t, P::Plus)) op = Op::UAdd;
        else if (tok_is_op(t, P::Minus)) op = Op::USub;
        else if (tok_is_op(t, P::Tilde)) op = Op::Invert;
        else return power();
        const Pos st{t.lineno, t.col};
        Guard g(*this, 1);
        ++p_;
        Node* n = node(NK::UnaryOp, st);
        n->tag = static_cast<std::uint8_t>(op);
        Node* v = factor();
        n->slot(0).node = v;
        end_last(n);
        return n;
    }

    __attribute__((always_inline)) Node* power(const Lead* lead = nullptr) {
        const Pos st = lead ? lead->pos : cur_pos();
        Node* base = lead ? lead->node : await_primary();
        if (!is_op(P::DoubleStar)) return base;
        Guard g(*this, 2);
        ++p_;
        return binop(st, base, Op::Pow, factor());
    }

    __attribute__((always_inline)) Node* await_primary() {
        if (is_kw(K::Await)) {
            const Token& kw = advance();
            Node* n = node(NK::Await, kw);
            Node* v = primary();
            n->slot(0).node = v;
            end_last(n);
            return n;
        }
        return primary();
    }

    Node* primary() {
        const Pos st = cur_pos();
        Node* e = atom();
        for (;;) {
            // One look at the next token decides, rather than one per kind of trailer.
            const Token& next = cur_ref();
            if (next.type != TokenType::Op) return e;
            const P trailer = static_cast<P>(next.code);
            if (trailer == P::Dot) {
                ++p_;
                const Token& name = expect_name();
                Node* a = node(NK::Attribute, st);
                a->slot(0).node = e;
                a->slot(1).text = name_ref(name);
                end_at(a, name);
                e = a;
            } else if (trailer == P::LPar) {
                const Token& open = advance();
                Node* c = node(NK::Call, st);
                c->slot(0).node = e;
                NodeVec args, keywords;
                call_arguments(args, keywords, &open);
                const Token& close = expect_op(P::RPar);
                c->slot(1).list = list(args);
                c->slot(2).list = list(keywords);
                end_at(c, close);
                if (args.size() == 1 && args[0]->kind == NK::GeneratorExp && args[0]->lineno == 0) {
                    args[0]->lineno = open.lineno;
                    args[0]->col_offset = open.col;
                    end_at(args[0], close);
                }
                e = c;
            } else if (trailer == P::LSqb) {
                ++p_;
                Node* s = node(NK::Subscript, st);
                s->slot(0).node = e;
                s->slot(1).node = slices();
                if (!is_op(P::RSqb)) fail_after_item(s->slot(1).node->kind == NK::Tuple ? nullptr : s->slot(1).node);
                const Token& close = advance();
                end_at(s, close);
                e = s;
            } else {
                return e;
            }
        }
    }

    Node* slice_item() {
        const Token& start = cur();
        Node* lower = nullptr;
        if (!is_op(P::Colon)) {
            if (is_op(P::Star)) return star_named_expression();
            lower = named_expression();
            if (!is_op(P::Colon)) return lower;
        }
        Node* s = node(NK::Slice, start);
        ++p_;  // :
        s->slot(0).node = lower;
        if (!is_op(P::Colon) && !is_op(P::Comma) && !is_op(P::RSqb)) s->slot(1).node = expression();
        if (accept_op(P::Colon)) {
            if (!is_op(P::Comma) && !is_op(P::RSqb)) s->slot(2).node = expression();
        }
        end_last(s);
        return s;
    }

    Node* slices() {
        const Token& start = cur();
        Node* first = slice_item();
        if (!is_op(P::Comma)) {
            if (first->kind == NK::Starred) {
                Node* tup = node(NK::Tuple, start);
                tup->slot(0).list = list({first});
                end_last(tup);
                return tup;
            }
            return first;
        }
        NodeVec elts{first};
        while (accept_op(P::Comma)) {
            if (is_op(P::RSqb)) break;
            elts.push_back(slice_item());
        }
        Node* tup = node(NK::Tuple, start);
        tup->slot(0).list = list(elts);
        end_last(tup);
        return tup;
    }

    void call_arguments(NodeVec& args, NodeVec& keywords, const Token* open = nullptr) {
        bool seen_keyword = false, seen_double_star = false;
        const Node* last_positional = nullptr;  // when the last argument read is one
        std::string late_error;                  // an argument out of order, reported after the rest
        for (;;) {
            // t is used only before the next token is read, so it may point into the window.
            const Token& t = cur_ref();
            if (tok_is_op(t, P::RPar)) break;
            last_positional = nullptr;
            const Pos start{t.lineno, t.col};
            if (tok_is_op(t, P::Star)) {
                if (seen_double_star) fail("iterable argument unpacking follows keyword argument unpacking");
                ++p_;
                Node* n = node(NK::Starred, start);
                Node* v = expression();
                n->slot(0).node = v;
                end_last(n);
                args.push_back(n);
            } else if (tok_is_op(t, P::DoubleStar)) {
                ++p_;
                Node* k = node(NK::keyword, start);
                k->slot(0).text = TextRef::none();
                Node* v = expression();
                k->slot(1).node = v;
                end_last(k);
                keywords.push_back(k);
                seen_double_star = true;
            } else if (tok_is_name(t) && tok_is_op(at_ref(p_ + 1), P::Equal)) {
                const Token& name = advance();
                ++p_;
                if (is_op(P::Comma) || is_op(P::RPar)) fail_at(name, "expected argument value expression");
                Node* k = node(NK::keyword, name);
                k->slot(0).text = name_ref(name);
                Node* v = expression();
                k->slot(1).node = v;
                end_last(k);
                keywords.push_back(k);
                seen_keyword = true;
            } else {
                Node* v = named_expression();
                const Token& after = cur_ref();
                if (tok_is_kw(after, K::For) || tok_is_kw(after, K::Async)) {
                    if (!open || !args.empty() || !keywords.empty()) fail_node(v, "Generator expression must be parenthesized");
                    Node* g = t_.new_node(NK::GeneratorExp);
                    g->slot(0).node = v;
                    g->slot(1).list = comprehension_clauses();
                    // Only a comma after the clauses makes CPython name the generator; anything
                    // else is a plain syntax error where it stands.
                    if (is_op(P::Comma)) fail_node(v, "Generator expression must be parenthesized");
                    if (!is_op(P::RPar)) fail();
                    args.push_back(g);  // positions are set by the caller from the parentheses
                    return;
                }
                if (tok_is_op(after, P::Equal)) fail_node(v, "expression cannot contain assignment, perhaps you meant \"==\"?");
                // CPython reads the remaining arguments first and reports after them.
                if (late_error.empty() && seen_double_star) late_error = "positional argument follows keyword argument unpacking";
                if (late_error.empty() && seen_keyword) late_error = "positional argument follows keyword argument";
                args.push_back(v);
                last_positional = v;
            }
            if (!accept_op(P::Comma)) break;
        }
        if (!late_error.empty()) fail(late_error);
        if (!is_op(P::RPar)) fail_after_item(last_positional);
    }

    NodeList* comprehension_clauses() {
        NodeVec gens;
        while (is_kw(K::For) || (is_kw(K::Async) && tok_is_kw(peek(1), K::For))) {
            Node* c = t_.new_node(NK::comprehension);
            if (accept_kw(K::Async)) c->slot(3).integer = 1;
            ++p_;  // for
            c->slot(0).node = star_targets();
            expect_kw(K::In);
            c->slot(1).node = disjunction();
            NodeVec ifs;
            while (accept_kw(K::If)) ifs.push_back(disjunction());
            c->slot(2).list = list(ifs);
            gens.push_back(c);
        }
        if (is_kw(K::Async)) fail();
        return list(gens);
    }

    // star_targets as for-loops and comprehensions write them.
    Node* star_target() {
        if (is_op(P::Star)) {
            const Token& star = advance();
            if (is_op(P::Star)) fail();
            Node* n = node(NK::Starred, star);
            Node* v = star_target();
            n->slot(0).node = v;
            end_last(n);
            return n;
        }
        return primary();
    }

    Node* star_targets() {
        const Token& st = cur();
        Node* first = star_target();
        Node* result = first;
        if (is_op(P::Comma)) {
            NodeVec elts{first};
            while (accept_op(P::Comma)) {
                if (is_kw(K::In) || is_op(P::Equal)) break;
                elts.push_back(star_target());
            }
            result = node(NK::Tuple, st);
            result->slot(0).list = list(elts);
            end_last(result);
        } else if (first->kind == NK::Starred) {
            fail_node(first, "starred assignment target must be in a list or tuple");
        }
        set_context(result, Ctx::Store);
        return result;
    }

    Node* atom() {
        // No token is read while t is in use, so it may point into the window.
        const Token& t = cur_ref();
        switch (t.type) {
            case TokenType::Name: {
                switch (t.keyword()) {
                    case K::None: ++p_; return name_node(t, Ctx::Load);
                    case K::NoneValue: case K::True: case K::False: {
                        ++p_;
                        Node* n = node(NK::Constant, t);
                        n->const_tag = t.keyword() == K::NoneValue ? ConstTag::None
                                       : t.keyword() == K::True    ? ConstTag::True
                                                                   : ConstTag::False;
                        end_at(n, t);
                        return n;
                    }
                    default: fail();
                }
            }
            case TokenType::Number: {
                ++p_;
                Node* n = node(NK::Constant, t);
                NumberValue v = parse_number(text(t));
                if (v.kind == NumberValue::Kind::BigInt) check_decimal_digits(t);
                switch (v.kind) {
                    case NumberValue::Kind::Int: n->const_tag = ConstTag::Int; n->slot(0).integer = v.integer; break;
                    case NumberValue::Kind::BigInt: n->const_tag = ConstTag::BigInt; n->slot(0).text = t_.add_side_text(v.digits); break;
                    case NumberValue::Kind::Float: n->const_tag = ConstTag::Float; n->slot(0).real = v.real; break;
                    case NumberValue::Kind::Complex: n->const_tag = ConstTag::Complex; n->slot(0).real = v.real; break;
                }
                end_at(n, t);
                return n;
            }
            case TokenType::String:
            case TokenType::FStringStart:
                return strings();
            case TokenType::Op:
                switch (static_cast<P>(t.code)) {
                    // A bracket costs CPython's parser about as many rule levels as the
                    // operator precedence ladder it descends again inside.
                    case P::LPar: { Guard g(*this, 18); return paren_atom(); }
                    case P::LSqb: { Guard g(*this, 18); return list_atom(); }
                    case P::LBrace: { Guard g(*this, 18); return brace_atom(); }
                    case P::Ellipsis: {
                        ++p_;
                        Node* n = node(NK::Constant, t);
                        n->const_tag = ConstTag::Ellipsis;
                        end_at(n, t);
                        return n;
                    }
                    default: fail();
                }
            default:
                fail();
        }
    }

    Node* paren_atom() {
        const Token& open = advance();
        if (is_op(P::RPar)) {
            const Token& close = advance();
            Node* n = node(NK::Tuple, open);
            end_at(n, close);
            return n;
        }
        if (is_kw(K::Yield)) {
            Node* y = yield_expr();
            expect_op(P::RPar);
            return y;
        }
        Node* first = star_named_expression();
        if (is_kw(K::For) || is_kw(K::Async)) {
            if (first->kind == NK::Starred) fail_node(first, "iterable unpacking cannot be used in comprehension");
            Node* g = node(NK::GeneratorExp, open);
            g->slot(0).node = first;
            g->slot(1).list = comprehension_clauses();
            end_at(g, expect_op(P::RPar));
            return g;
        }
        if (is_op(P::RPar)) {
            ++p_;
            if (first->kind == NK::Starred) fail_node(first, "cannot use starred expression here");
            return first;
        }
        if (!is_op(P::Comma)) fail_after_item(first);
        NodeVec elts{first};
        while (accept_op(P::Comma)) {
            if (is_op(P::RPar)) break;
            elts.push_back(star_named_expression());
        }
        if (!is_op(P::RPar)) fail_after_item(elts.back());
        const Token& close = advance();
        Node* n = node(NK::Tuple, open);
        n->slot(0).list = list(elts);
        end_at(n, close);
        return n;
    }

    Node* list_atom() {
        const Token& open = advance();
        NodeVec elts;
        if (!is_op(P::RSqb)) {
            Node* first = star_named_expression();
            if (is_kw(K::For) || is_kw(K::Async)) {
                if (first->kind == NK::Starred) fail_node(first, "iterable unpacking cannot be used in comprehension");
                Node* c = node(NK::ListComp, open);
                c->slot(0).node = first;
                c->slot(1).list = comprehension_clauses();
                end_at(c, expect_op(P::RSqb));
                return c;
            }
            elts.push_back(first);
            while (accept_op(P::Comma)) {
                if (is_op(P::RSqb)) break;
                elts.push_back(star_named_expression());
            }
        }
        if (!is_op(P::RSqb)) fail_after_item(elts.empty() ? nullptr : elts.back());
        const Token& close = advance();
        Node* n = node(NK::List, open);
        n->slot(0).list = list(elts);
        end_at(n, close);
        return n;
    }

    Node* brace_atom() {
        const Token& open = advance();
        if (is_op(P::RBrace)) {
            const Token& close = advance();
            Node* n = node(NK::Dict, open);
            end_at(n, close);
            return n;
        }
        NodeVec keys, values;
        if (is_op(P::DoubleStar)) {
            return dict_rest(open, keys, values);
        }
        const Token& first_tok = cur();
        Node* first = star_named_expression();
        if (is_op(P::Colon)) {
            if (first->kind == NK::Starred) fail_node(first, "cannot use a starred expression in a dictionary key");
            if (first->kind == NK::NamedExpr && !tok_is_op(first_tok, P::LPar)) fail();
            ++p_;
            Node* value = expression();
            if (is_kw(K::For) || is_kw(K::Async)) {
                Node* c = node(NK::DictComp, open);
                c->slot(0).node = first;
                c->slot(1).node = value;
                c->slot(2).list = comprehension_clauses();
                end_at(c, expect_op(P::RBrace));
                return c;
            }
            keys.push_back(first);
            values.push_back(value);
            if (!accept_op(P::Comma)) {
                if (!is_op(P::RBrace)) fail_after_item(value);
                const Token& close = advance();
                Node* n = node(NK::Dict, open);
                n->slot(0).list = list(keys);
                n->slot(1).list = list(values);
                end_at(n, close);
                return n;
            }
            return dict_rest(open, keys, values);
        }
        if (is_kw(K::For) || is_kw(K::Async)) {
            if (first->kind == NK::Starred) fail_node(first, "iterable unpacking cannot be used in comprehension");
            Node* c = node(NK::SetComp, open);
            c->slot(0).node = first;
            c->slot(1).list = comprehension_clauses();
            end_at(c, expect_op(P::RBrace));
            return c;
        }
        NodeVec elts{first};
        while (accept_op(P::Comma)) {
            if (is_op(P::RBrace)) break;
            elts.push_back(star_named_expression());
        }
        if (!is_op(P::RBrace)) fail_after_item(elts.back());
        const Token& close = advance();
        Node* n = node(NK::Set, open);
        n->slot(0).list = list(elts);
        end_at(n, close);
        return n;
    }

    Node* dict_rest(const Token& open, NodeVec& keys, NodeVec& values) {
        while (!is_op(P::RBrace)) {
            if (accept_op(P::DoubleStar)) {
                keys.push_back(nullptr);
                values.push_back(bitwise_or());
            } else {
                Node* key = expression();
                keys.push_back(key);
                if (!is_op(P::Colon)) {
                    // CPython places this at the key's last character.
                    ParseFailure failure;
                    failure.problem.lineno = static_cast<int>(key->end_lineno);
                    failure.problem.col = static_cast<int>(key->end_col_offset) - 1;
                    failure.problem.message = "':' expected after dictionary key";
                    failure.reach_line = static_cast<int>(cur().lineno);
                    throw failure;
                }
                ++p_;
                values.push_back(expression());
            }
            if (!accept_op(P::Comma)) break;
        }
        // A '**' item is no expression CPython would guess about.
        if (!is_op(P::RBrace)) fail_after_item(keys.empty() || !keys.back() ? nullptr : values.back());
        const Token& close = advance();
        Node* n = node(NK::Dict, open);
        n->slot(0).list = list(keys);
        n->slot(1).list = list(values);
        end_at(n, close);
        return n;
    }

    // ---- strings ------------------------------------------------------------------------------
    struct StrPiece {
        Node* node;     // Constant (str or bytes) or JoinedStr
        bool is_bytes;
    };

    Node* str_constant(std::string_view value, bool is_bytes, const Token& start, const Token& end, bool u_kind,
                       bool in_source, std::size_t source_offset) {
        Node* n = node(NK::Constant, start);
        n->const_tag = is_bytes ? ConstTag::Bytes : ConstTag::Str;
        n->u_kind = u_kind ? 1 : 0;
        n->slot(0).text = in_source ? t_.source_ref(source_offset, source_offset + value.size()) : t_.add_side_text(value);
        end_at(n, end);
        return n;
    }

    std::string_view const_text(const Node* n) const { return t_.text(n->slot(0).text); }

    StrPiece plain_string(const Token& t) {
        std::string_view s = text(t);
        std::size_t q = s.find_first_of("'\"");
        std::string_view prefix = s.substr(0, q);
        bool raw = false, is_bytes = false, u = false;
        for (char ch : prefix) {
            if (ch == 'r' || ch == 'R') raw = true;
            if (ch == 'b' || ch == 'B') is_bytes = true;
        }
        // CPython marks kind='u' only for a lower-case prefix.
        u = prefix == "u";
        std::size_t quote_len = (s.size() - q >= 6 && s[q] == s[q + 1] && s[q] == s[q + 2]) ? 3 : 1;
        std::string_view body = s.substr(q + quote_len, s.size() - q - 2 * quote_len);
        std::size_t body_offset = t.start + q + quote_len;
        // Most literals decode to their own text: no escapes (or raw), and bytes all ASCII.
        bool unchanged = raw || body.find('\\') == std::string_view::npos;
        if (unchanged && is_bytes)
            for (char ch : body)
                if (static_cast<unsigned char>(ch) >= 0x80) unchanged = false;
        if (unchanged) return {str_constant(body, is_bytes, t, t, u, true, body_offset), is_bytes};
        DecodeResult r = decode_string_body(body, raw, is_bytes);
        if (!r.error.empty()) fail_at(t, r.error);
        bool same = r.value == body;
        return {str_constant(r.value, is_bytes, t, t, u, same, body_offset), is_bytes};
    }

    // Constant for an f-string text part, decoded as CPython decodes FSTRING_MIDDLE tokens.
    Node* fstring_text_constant(const Token& t, bool raw, bool format_spec) {
        std::string_view body = text(t);
        bool no_escape = format_spec ? false : (raw || body.find('\\') == std::string_view::npos);
        if (no_escape || body.find('\\') == std::string_view::npos) return str_constant(body, false, t, t, false, true, t.start);
        DecodeResult r = decode_string_body(body, no_escape, false);
        if (!r.error.empty()) {
            if (format_spec || !text_part_error_) fail_at(t, r.error);
            // CPython decodes the text parts once the f-string is complete, so
            // this is reported at its end, unless something before that fails.
            if (text_part_error_->empty()) *text_part_error_ = r.error;
            return str_constant(body, false, t, t, false, true, t.start);
        }
        return str_constant(r.value, false, t, t, false, r.value == body, t.start);
    }

    Node* replacement_field(bool raw) {
        Guard g(*this, 20);
        const Token& open = advance();  // {
        for (const P before : {P::RBrace, P::Exclamation, P::Colon, P::Equal})
            if (is_op(before))
                fail(std::string("f-string: valid expression required before '") + text(cur()).data()[0] + "'");
        if (is_kw(K::Lambda)) {
            // A lambda's ':' would start the format spec.
            const Token& lambda = cur();
            if (reads_ahead([&] {
                    ++p_;
                    parameters(P::Colon, false);
                    return is_op(P::Colon) &&
                           (peek(1).type == TokenType::FStringMiddle || tok_is_op(peek(1), P::LBrace));
                }))
                fail_at(lambda, "f-string: lambda expressions are not allowed without parentheses");
        }
        Node* expr = is_kw(K::Yield) ? yield_expr() : star_expressions();
        const auto at_field_part = [&] {
            return is_op(P::Equal) || is_op(P::Exclamation) || is_op(P::Colon) || is_op(P::RBrace);
        };
        if (!at_field_part()) {
            if (starts_expression()) fail_after_item(expr);
            fail("f-string: expecting '=', or '!', or ':', or '}'");
        }
        bool debug = false;
        if (is_op(P::Equal)) {
            ++p_;
            debug = true;
            if (!is_op(P::Exclamation) && !is_op(P::Colon) && !is_op(P::RBrace))
                fail("f-string: expecting '!', or ':', or '}'");
        }
        int conversion = -1;
        Token conv_storage, bang_storage;
        const Token* conv_tok = nullptr;
        if (is_op(P::Exclamation)) {
            bang_storage = advance();
            const Token& bang = bang_storage;
            if (is_op(P::Colon) || is_op(P::RBrace)) fail("f-string: missing conversion character");
            if (!is_name() && cur().type != TokenType::Name) fail("f-string: invalid conversion character");
            const Token& c = advance();
            if (c.start != bang.end) fail_at(bang, "f-string: conversion type must come right after the exclamanation mark");
            std::string_view ct = text(c);
            if (ct != "s" && ct != "r" && ct != "a")
                fail_at(c, "f-string: invalid conversion character '" + std::string(ct) + "': expected 's', 'r', or 'a'");
            conversion = ct[0];
            conv_storage = c;
            conv_tok = &conv_storage;
            if (!is_op(P::Colon) && !is_op(P::RBrace)) fail("f-string: expecting ':' or '}'");
        }
        Node* spec = nullptr;
        Token colon_storage;
        const Token* colon = nullptr;
        if (is_op(P::Colon)) {
            colon_storage = advance();
            colon = &colon_storage;
            NodeVec parts;
            while (!is_op(P::RBrace)) {
                if (cur().type == TokenType::FStringMiddle) {
                    parts.push_back(fstring_text_constant(advance(), raw, true));
                } else if (is_op(P::LBrace)) {
                    parts.push_back(replacement_field(raw));
                } else {
                    fail("f-string: expecting '}', or format specs");
                }
            }
            if (parts.size() == 1 && parts[0]->kind == NK::Constant && const_text(parts[0]).empty()) parts.clear();
            spec = node(NK::JoinedStr, *colon);
            spec->slot(0).list = list(parts);
            if (parts.empty()) end_at(spec, *colon);
            else end_at(spec, parts.back());
        }
        if (!is_op(P::RBrace)) fail("f-string: expecting '}'");
        const Token& close = advance();
        if (!debug && !conv_tok && !spec && conversion == -1) {}
        if (debug && conversion == -1 && !spec) conversion = 'r';
        Node* fv = node(NK::FormattedValue, open);
        fv->slot(0).node = expr;
        fv->slot(1).integer = conversion;
        fv->slot(2).node = spec;
        end_at(fv, close);
        if (!debug) return fv;
        // The debug text: the source from after '{' up to the conversion, format spec or '}'.
        std::uint32_t text_end;
        Node* dbg = node(NK::Constant, open);
        dbg->col_offset = open.col + 1;
        if (conv_tok) {
            const Token& bang = bang_storage;
            text_end = bang.start;
            dbg->end_lineno = conv_tok->lineno;
            dbg->end_col_offset = conv_tok->col - 1;
        } else if (colon) {
            text_end = colon->start;
            dbg->end_lineno = colon->lineno;
            dbg->end_col_offset = colon->col;
        } else {
            text_end = close.start;
            dbg->end_lineno = close.end_lineno;
            dbg->end_col_offset = close.end_col - 1;
        }
        dbg->const_tag = ConstTag::Str;
        std::string_view expr_text = src_.substr(open.end, text_end - open.end);
        if (expr_text.find('#') == std::string_view::npos) {
            dbg->slot(0).text = t_.source_ref(open.end, text_end);
        } else {
            // Comments inside the expression are left out of the debug text.
            std::string stripped;
            for (std::size_t i = 0; i < expr_text.size(); ++i) {
                if (expr_text[i] == '#') {
                    while (i < expr_text.size() && expr_text[i] != '\n') ++i;
                    if (i < expr_text.size()) stripped += '\n';
                } else {
                    stripped += expr_text[i];
                }
            }
            dbg->slot(0).text = t_.add_side_text(stripped);
        }
        Node* js = node(NK::JoinedStr, open);
        js->slot(0).list = list({dbg, fv});
        end_at(js, dbg);
        return js;
    }

    Node* fstring() {
        const Token& start = advance();
        std::string_view prefix = text(start);
        bool raw = prefix.find_first_of("rR") != std::string_view::npos &&
                   prefix.find_first_of("rR") < prefix.find_first_of("'\"");
        std::string text_error;  // the first text part that did not decode
        struct Restore {
            std::string*& slot;
            std::string* saved;
            ~Restore() { slot = saved; }
        } restore{text_part_error_, text_part_error_};
        text_part_error_ = &text_error;
        NodeVec items;
        while (cur().type != TokenType::FStringEnd) {
            if (cur().type == TokenType::FStringMiddle) {
                items.push_back(fstring_text_constant(advance(), raw, false));
            } else if (is_op(P::LBrace)) {
                Node* f = replacement_field(raw);
                if (f->kind == NK::JoinedStr) {
                    // Debug text: decoded like a text part.
                    Node* dbg = list_node(f->slot(0).list, 0);
                    std::string_view body = const_text(dbg);
                    if (!raw && body.find('\\') != std::string_view::npos) {
                        DecodeResult r = decode_string_body(body, false, false);
                        if (r.error.empty()) dbg->slot(0).text = t_.add_side_text(r.value);
                    }
                    items.push_back(dbg);
                    items.push_back(list_node(f->slot(0).list, 1));
                } else {
                    items.push_back(f);
                }
            } else {
                fail("f-string: expecting '}'");
            }
        }
        const Token& end = advance();
        if (!text_error.empty()) fail_at(end, text_error);
        NodeVec kept;
        for (Node* item : items)
            if (!(item->kind == NK::Constant && const_text(item).empty())) kept.push_back(item);
        Node* js = node(NK::JoinedStr, start);
        js->slot(0).list = list(kept);
        end_at(js, end);
        return js;
    }

    Node* strings() {
        Guard g(*this, 1);
        const Token& first = cur();
        std::vector<StrPiece> pieces;
        if (first.type == TokenType::String) {
            // A lone plain literal, the common case, is its own node.
            StrPiece piece = plain_string(advance());
            if (cur().type != TokenType::String && cur().type != TokenType::FStringStart) return piece.node;
            pieces.push_back(piece);
        }
        while (cur().type == TokenType::String || cur().type == TokenType::FStringStart) {
            if (cur().type == TokenType::String) pieces.push_back(plain_string(advance()));
            else pieces.push_back({fstring(), false});
        }
        const Token& lastt = last();
        bool any_bytes = false, any_str = false, any_f = false;
        for (const auto& piece : pieces) {
            if (piece.is_bytes) any_bytes = true;
            else any_str = true;
            if (piece.node->kind == NK::JoinedStr) any_f = true;
        }
        // Reported where CPython stands once the strings are read: the token after them.
        if (any_bytes && any_str) fail("cannot mix bytes and nonbytes literals");
        if (any_bytes) {
            if (pieces.size() == 1) return pieces[0].node;
            std::string value;
            for (const auto& piece : pieces) value.append(const_text(piece.node));
            Node* n = str_constant(value, true, first, lastt, false, false, 0);
            return n;
        }
        if (!any_f && pieces.size() == 1) return pieces[0].node;
        NodeVec flat;
        for (const auto& piece : pieces) {
            if (piece.node->kind == NK::JoinedStr) {
                NodeList* vals = piece.node->slot(0).list;
                for (std::size_t i = 0; i < list_size(vals); ++i) flat.push_back(list_node(vals, i));
            } else {
                flat.push_back(piece.node);
            }
        }
        NodeVec values;
        for (std::size_t i = 0; i < flat.size(); ++i) {
            Node* elem = flat[i];
            if (elem->kind == NK::Constant) {
                if (i + 1 < flat.size() && flat[i + 1]->kind == NK::Constant) {
                    Node* first_elem = elem;
                    Node* last_elem = elem;
                    std::string value;
                    std::size_t j = i;
                    for (; j < flat.size() && flat[j]->kind == NK::Constant; ++j) {
                        value.append(const_text(flat[j]));
                        last_elem = flat[j];
                    }
                    i = j - 1;
                    Node* folded = t_.new_node(NK::Constant);
                    folded->const_tag = ConstTag::Str;
                    folded->u_kind = first_elem->u_kind;
                    folded->lineno = first_elem->lineno;
                    folded->col_offset = first_elem->col_offset;
                    end_at(folded, last_elem);
                    folded->slot(0).text = t_.add_side_text(value);
                    elem = folded;
                }
                if (any_f && const_text(elem).empty()) continue;
            }
            values.push_back(elem);
        }
        if (!any_f) return values[0];
        Node* js = node(NK::JoinedStr, first);
        js->slot(0).list = list(values);
        end_at(js, lastt);
        return js;
    }
};

struct ThreadJob {
    Tree* tree;
    ParseResult* result;
    bool ok = false;
};

// Which error CPython reports when the parser failed before reaching a
// tokenizer error further on.
SyntaxProblem arbitrate(const ParseFailure& parse, const TokenizeStatus& tokens) {
    if (!tokens.failed || parse.from_tokenizer || parse.unexpected_indent) return parse.problem;
    switch (tokens.error_class) {
        case TokenErrorClass::Raised:
            return tokens.error_in_fstring ? parse.problem : tokens.error;
        case TokenErrorClass::OpenAtEnd:
            return (parse.reach_line ? parse.reach_line : parse.problem.lineno) > tokens.error.lineno ? tokens.error
                                                                                                   : parse.problem;
        case TokenErrorClass::Stopped:
            return parse.problem;
    }
    return parse.problem;
}

void run_parser(void* arg) {
    auto* job = static_cast<ThreadJob*>(arg);
    TokenStream tokens(job->tree->source);
    try {
        Parser parser(*job->tree, tokens);
        job->tree->root = parser.parse_file();
        job->ok = true;
    } catch (const ParseFailure& failure) {
        // The rest of the text may hold a tokenizer error that CPython reports instead.
        if (!failure.from_tokenizer && !failure.unexpected_indent) tokens.drain();
        job->result->error = arbitrate(failure, tokens.status());
    }
}

#if defined(__SANITIZE_ADDRESS__)

// Under AddressSanitizer, which does not follow switched stacks reliably, jobs
// run on a thread of its own whose stack is large enough for the deepest
// nesting the rule-depth limit allows. The thread lives as long as the thread
// that owns the runner, so a parse costs a hand-over, not a thread start.
class BigStackRunner {
public:
    BigStackRunner() {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, std::size_t{256} << 20);
        started_ = pthread_create(&thread_, &attr, &BigStackRunner::loop, this) == 0;
        pthread_attr_destroy(&attr);
    }
    ~BigStackRunner() {
        if (!started_) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        pthread_join(thread_, nullptr);
    }
    BigStackRunner(const BigStackRunner&) = delete;
    BigStackRunner& operator=(const BigStackRunner&) = delete;

    // False when no such thread could be made.
    bool run(void (*fn)(void*), void* arg) {
        if (!started_) return false;
        std::unique_lock lock(mutex_);
        fn_ = fn;
        arg_ = arg;
        done_ = false;
        wake_.notify_all();
        wake_.wait(lock, [&] { return done_; });
        return true;
    }

private:
    static void* loop(void* self_arg) {
        auto* self = static_cast<BigStackRunner*>(self_arg);
        std::unique_lock lock(self->mutex_);
        for (;;) {
            self->wake_.wait(lock, [&] { return self->stopping_ || self->fn_; });
            if (!self->fn_) return nullptr;
            auto* fn = std::exchange(self->fn_, nullptr);
            lock.unlock();
            fn(self->arg_);
            lock.lock();
            self->done_ = true;
            self->wake_.notify_all();
        }
    }

    pthread_t thread_{};
    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    void (*fn_)(void*) = nullptr;
    void* arg_ = nullptr;
    bool done_ = false;
    bool stopping_ = false;
};

#else

// Runs the parser on a stack of its own, large enough for the deepest nesting
// the rule-depth limit allows, switching to it within the calling thread: a
// hand-over to another thread costs more than parsing a small file. Each
// thread that parses has its own stack (mapped once, touched only as deep as
// parses go), so parses can run side by side.
class BigStack {
public:
    static constexpr std::size_t kSize = std::size_t{256} << 20;
    static constexpr std::size_t kGuard = std::size_t{64} << 10;

    BigStack() {
        void* p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                       -1, 0);
        if (p == MAP_FAILED) return;
        if (mprotect(p, kGuard, PROT_NONE) != 0) {
            munmap(p, kSize);
            return;
        }
        base_ = static_cast<char*>(p);
    }
    ~BigStack() {
        if (base_) munmap(base_, kSize);
    }
    BigStack(const BigStack&) = delete;
    BigStack& operator=(const BigStack&) = delete;

    // Runs fn(arg) on this stack; false when no stack could be mapped. An
    // exception fn lets out is thrown again here, on the caller's stack.
    bool run(void (*fn)(void*), void* arg) {
        if (!base_ || active_) return false;
        fn_ = fn;
        arg_ = arg;
        error_ = nullptr;
        ucontext_t callee;
        if (getcontext(&callee) != 0) return false;
        callee.uc_stack.ss_sp = base_ + kGuard;
        callee.uc_stack.ss_size = kSize - kGuard;
        callee.uc_link = &caller_;
        current_ = this;
        makecontext(&callee, &BigStack::entry, 0);
        active_ = true;
        int switched = swapcontext(&caller_, &callee);
        active_ = false;
        if (switched != 0) return false;
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        return true;
    }

private:
    static void entry() {
        BigStack* self = current_;
        try {
            self->fn_(self->arg_);
        } catch (...) {
            self->error_ = std::current_exception();
        }
        // Returning resumes the caller through uc_link.
    }

    static inline thread_local BigStack* current_ = nullptr;
    char* base_ = nullptr;
    bool active_ = false;
    ucontext_t caller_{};
    void (*fn_)(void*) = nullptr;
    void* arg_ = nullptr;
    std::exception_ptr error_;
};

#endif

bool parse_on_big_stack(ThreadJob& job) {
#if defined(__SANITIZE_ADDRESS__)
    thread_local BigStackRunner stack;  // one per thread that parses, so parses can run side by side
#else
    thread_local BigStack stack;
#endif
    if (!stack.run(run_parser, &job)) run_parser(&job);
    return job.ok;
}

// Whether the tree is deeper than limit. A tree cannot be deeper than it has
// nodes, and every node takes at least sizeof(Node) of the arena, so
// statements whose parse used little of it are not looked into.
bool deeper_than(const Node* root, int limit) {
    struct Entry {
        const Node* node;
        std::size_t depth;
    };
    std::vector<Entry> stack;
    stack.push_back({root, 1});
    const auto max_depth = static_cast<std::size_t>(limit);
    while (!stack.empty()) {
        auto [n, d] = stack.back();
        stack.pop_back();
        if (d > max_depth) return true;
        if (n->size_hint != 0 && d - 1 + n->size_hint / sizeof(Node) <= max_depth) continue;
        const KindLayout layout = kKindLayouts[static_cast<std::size_t>(n->kind)];
        for (unsigned mask = layout.node_mask; mask; mask &= mask - 1)
            if (const Node* c = n->slot(__builtin_ctz(mask)).node) stack.push_back({c, d + 1});
        for (unsigned mask = layout.list_mask; mask; mask &= mask - 1) {
            const NodeList* l = n->slot(__builtin_ctz(mask)).list;
            if (!l) continue;
            const Slot* items = l->items();
            for (std::uint32_t k = 0; k < l->size; ++k)
                if (items[k].node) stack.push_back({items[k].node, d + 1});
        }
    }
    return false;
}

}  // namespace

ParseResult parse_module_text(std::string text) {
    ParseResult result;
    if (text.find('\0') != std::string::npos) {
        result.error.kind = ErrorKind::Syntax;
        result.error.lineno = 0;
        result.error.col = -1;  // CPython gives no place
        result.error.message = "source code string cannot contain null bytes";
        return result;
    }
    if (!text.empty() && text.back() != '\n') text += '\n';
    auto tree = std::make_unique<Tree>();
    tree->source = std::move(text);
    // Code needs two to five tree bytes per source byte; blocks sized from the source keep
    // the unused tail of the last block small.
    std::size_t n = tree->source.size();
    tree->arena.set_block_sizes(std::max<std::size_t>(4096, n * 2), std::clamp<std::size_t>(n / 2, 4096, 65536));
    ThreadJob job{tree.get(), &result};
    if (!parse_on_big_stack(job)) return result;
    if (deeper_than(tree->root, kMaxTreeDepth)) {
        result.error.kind = ErrorKind::Recursion;
        result.error.lineno = 0;
        result.error.message = "maximum recursion depth exceeded during ast construction";
        return result;
    }
    tree->side.shrink_to_fit();
    result.tree = std::move(tree);
    return result;
}

namespace {

template <typename Bytes>
ParseResult decode_and_parse(Bytes&& bytes) {
    std::string text;
    try {
        text = decode_source(std::forward<Bytes>(bytes));
    } catch (const Failure& failure) {
        ParseResult result;
        result.error.kind = ErrorKind::Decode;
        result.error.lineno = 0;
        result.error.message = failure.what();
        return result;
    }
    return parse_module_text(std::move(text));
}

}  // namespace

ParseResult parse_module_bytes(std::string_view bytes) { return decode_and_parse(bytes); }
ParseResult parse_module_bytes(std::string&& bytes) { return decode_and_parse(std::move(bytes)); }

std::unique_ptr<Tree> parse_module_or_throw(std::string_view bytes, std::string_view file_name) {
    ParseResult result = parse_module_bytes(bytes);
    if (result.ok()) return std::move(result.tree);
    const SyntaxProblem& e = result.error;
    std::string where = " (" + std::string(file_name) + ", line " + std::to_string(e.lineno) + ")";
    switch (e.kind) {
        case ErrorKind::Decode: throw Failure(FailureKind::UndecodableText, e.message);
        case ErrorKind::Indentation: throw Failure(FailureKind::PythonIndentation, e.message + where);
        case ErrorKind::Tab: throw Failure(FailureKind::PythonTab, e.message + where);
        default: throw Failure(FailureKind::PythonSyntax, e.message + where);
    }
}

}  // namespace vantel::python
