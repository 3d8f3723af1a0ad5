// The parser's shared part: its failure record, its token window and node
// helpers, and the declarations of the grammar's rules, whose definitions lie
// in one file per area (statements, expressions, patterns, strings, errors).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python_frontend/generated/syntax_nodes.h"
#include "python_frontend/literals.h"
#include "python_frontend/parser.h"
#include "python_frontend/source_text.h"
#include "python_frontend/syntax_tree.h"
#include "python_frontend/tokenizer.h"
#include "python_frontend/unicode_names.h"

namespace vantel::python::parsing {

using NK = NodeKind;
using P = Punct;
using K = Keyword;

// CPython's parser gives up (MemoryError) past this many nested rule levels;
// the costs charged below approximate its per-construct rule depth.
constexpr int kMaxRuleDepth = 6000;
// The rule levels CPython's reading on after a later item's name adds.
constexpr int kChainedReadDepth = 6;
// Converting a tree deeper than this to Python objects raises RecursionError.
constexpr int kMaxTreeDepth = 2996;

struct ParseFailure {
    SyntaxProblem problem;
    bool unexpected_indent = false;  // CPython's generic report at an INDENT/DEDENT token
    bool from_tokenizer = false;
    // The line of the furthest token read, when an error is placed before it:
    // against a bracket left open at the end, CPython weighs that line.
    int reach_line = 0;
    // Raised where CPython's first pass stops (a token its grammar insists
    // on), so no second pass looks at the text before it.
    bool first_pass = false;
    // A tokenizer error, or an error of a rule's action, met only by a reading of
    // CPython's second pass: an error that pass finds before it comes first.
    bool second_look = false;
    // Raised after CPython's tokenizer had already failed: no scan of the
    // rest follows, and this error stands over the tokenizer's.
    bool after_tokenizer_error = false;
    // Raised inside a reading of CPython's rules live that is new even where
    // what comes before it was read before: the value after a mistaken '=',
    // the comma guess after an item taken from the memo.
    bool new_reading = false;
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
        try {
            while (cur().type != TokenType::EndMarker) statement(body);
        } catch (ParseFailure& failure) {
            // Every token CPython's second pass looked at counts against a bracket left open;
            // after an error of its first pass there is no second.
            failure.reach_line = std::max(failure.reach_line, failure.problem.lineno);
            const bool second_pass = !first_pass_error(failure);
            if (second_pass) failure.reach_line = std::max(failure.reach_line, looked_line_);
            // CPython's second pass, deeper by its error rules, may overflow before it gets there.
            if (second_pass && deepest_second_pass_ > kMaxRuleDepth) stack_overflowed();
            // CPython's second pass reaches that place before the error.
            if (legacy_found_ && second_pass) {
                ParseFailure legacy = legacy_failure_;
                legacy.reach_line = failure.reach_line;
                throw legacy;
            }
            throw;
        }
        Node* m = t_.new_node(NK::Module);
        ast::Module::set_body(m, list(body));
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
    std::size_t dropped_ = 0;  // tokens before this one are gone from the window
    // The furthest line a look of CPython's second pass reached (past 'async', after a '{'):
    // against a bracket left open at the end, CPython weighs it.
    int looked_line_ = 0;
    // The furthest token a look of CPython's second pass fetched (its index).
    std::size_t looked_far_ = 0;
    // Tokens up to `far` were fetched by a reading of CPython's: an error it
    // places at the last token fetched lies past them.
    void note_fetched(std::size_t far) { looked_far_ = std::max(looked_far_, far); }
    // Times the tokenizer's error was reached, read-aheads that swallow it included.
    mutable int tokenizer_errors_ = 0;
    std::size_t pin_ = SIZE_MAX;  // earliest position a pending attempt may return to
    Token end_token_;             // the ENDMARKER, once read
    std::size_t p_ = 0;
    // The furthest token the grammar looked at before coming back from it
    // (lookahead, an alternative given up): CPython places a plain "invalid
    // syntax" at the furthest token it read.
    std::size_t reach_ = 0;
    int trials_ = 0;  // reads ahead under way
    int comma_guesses_ = 0;  // of them, those a missing-comma guess makes
    // Readings of a comprehension gone wrong under way: CPython nests them,
    // each reading its items with the rules live.
    int comprehension_reads_ = 0;
    // Inside such a reading, its first items (or the whole expression after a
    // leading '*') are being read: expressions of their own, with the guess at
    // a missing comma.
    bool item_read_ = false;
    int legacy_reads_ = 0;  // readings after a print or exec name under way
    // Tokens the longest-start searches may still read in this parse: they
    // run on error paths only, and hostile text must not multiply them.
    std::size_t prefix_budget_ = std::size_t{1} << 21;
    // Where the last expression that did not end at its first token began
    // (none at a statement's start, in patterns, comprehension clauses and
    // lambda parameters): CPython's second pass reads on after an expression.
    std::size_t expression_start_ = SIZE_MAX;
    // Where the innermost expression being read began (none where the grammar
    // reads a disjunction or an operand alone): a comma guess after a failed
    // call or subscript starts there, as CPython's disjunction does.
    std::size_t enclosing_expression_ = SIZE_MAX;
    struct Enclosing {
        Parser& parser;
        std::size_t saved;
        Enclosing(Parser& pr, std::size_t at) : parser(pr), saved(pr.enclosing_expression_) {
            parser.enclosing_expression_ = at;
        }
        ~Enclosing() { parser.enclosing_expression_ = saved; }
    };
    // The line of the token after the value value_after_equals read last.
    int value_reach_line_ = 0;
    // Dictionaries that open at or after this place are read only by CPython's
    // second pass (in a value after a mistaken '=', say, or past where its
    // first pass stopped): a later key there has that pass's guesses before
    // its ':' is asked for. {0, 0}: every one; the default: none.
    struct SecondPassFrom {
        std::uint32_t lineno = UINT32_MAX, col = UINT32_MAX;
        bool operator==(const SecondPassFrom&) const = default;
        static SecondPassFrom at(const Token& t) { return {t.lineno, t.col}; }
        // Whether a dictionary opening at `t` lies at or past this place.
        bool covers(const Token& t) const { return t.lineno > lineno || (t.lineno == lineno && t.col >= col); }
        // This place, or `t` when that comes first: where the first pass stopped
        // at `t` at the latest.
        SecondPassFrom from_at_latest(const Token& t) const { return covers(t) ? *this : at(t); }
    };
    SecondPassFrom second_pass_from_;
    // The dictionary being read is one of those.
    bool second_pass_dict_ = false;
    // Where the dictionary being read opens, and those of them read with the rules live so far.
    std::size_t dict_open_at_ = SIZE_MAX;
    std::vector<std::size_t> live_dicts_;
    // The readings of a comprehension after a primary made so far, with the
    // state they were read in and what they raised: nested brackets fail at
    // each level on the way out, and each level would read every one inside it
    // again (exponential in the depth); CPython's memo reads each once.
    struct ComprehensionReadState {
        std::size_t open;
        int trials, comma_guesses, live_depth, first_read_depth, rules_off;
        bool after_guess, item;
        SecondPassFrom second_pass;
        bool operator==(const ComprehensionReadState&) const = default;
    };
    struct ComprehensionRead {
        ComprehensionReadState state;
        std::optional<ParseFailure> raised;
    };
    std::vector<ComprehensionRead> comprehension_reads_made_;
    // The tokens of the match patterns read last: no expressions stand there.
    std::size_t patterns_begin_ = 0, patterns_end_ = 0;
    // The first place CPython's second pass takes for a Python 2 print or exec
    // statement: 'print' or 'exec' where an expression starts, followed by
    // expressions, even in text that parses. When the parse fails, CPython
    // reports that first.
    bool legacy_found_ = false;
    // That place is a match statement's subject, whose error comes first.
    bool legacy_from_subject_ = false;
    // The depth of reads ahead at which a reading with CPython's rules live
    // goes on (a print statement is noted there too); -1 outside one.
    int live_depth_ = -1;
    // The depth of the reading right after the name a run of names starts
    // with: CPython reads a comprehension after a primary there with its
    // rules live (-1 outside one); what that finds ends the run.
    int first_read_depth_ = -1;
    bool first_read_found_ = false;
    // The comma guess was tried at that run's first name (no soft keyword,
    // no string after it): its rules-off reading of what follows was made
    // first, and the reading after the name takes it again, nothing live.
    bool first_read_after_guess_ = false;
    ParseFailure legacy_failure_;
    // The 'lambda' whose body CPython's comma guess read before with its rules
    // off (right after a name the guess was tried at): a reading of it again
    // takes that body as read, nothing live in it.
    std::size_t lambda_body_again_ = SIZE_MAX;
    // Readings under way that CPython makes, or takes from its memo, with
    // every error rule off, its conditionals' included.
    int rules_off_ = 0;
    // Where the first item of such a reading starts (SIZE_MAX: none).
    std::size_t memo_item_ = SIZE_MAX;
    // The tokens the last of those readings went over.
    std::size_t rules_off_from_ = SIZE_MAX, rules_off_to_ = 0;
    // CPython's parser counts each rule it enters and gives up past 6,000: each
    // function here counts the rules its reading stands for. A module-level
    // statement's expression starts below eight of them (file ... star_expression).
    int depth_ = 8;
    // CPython's rule for an assignment's target reads the primary a statement, or
    // the part after a '=', starts with first, from fewer rules down: where it
    // starts, and the count there (see primary()).
    std::size_t target_primary_at_ = SIZE_MAX;
    int target_primary_depth_ = 0;
    // That primary starts at `at`, `rules` of CPython's below the count here.
    void target_primary(std::size_t at, int rules) {
        target_primary_at_ = at;
        target_primary_depth_ = depth_ + rules;
    }
    // CPython's second pass enters an error rule first under each expression
    // and each named expression, and reads the rest inside it: the rules that
    // adds along the way here, and the deepest count so far with them.
    int second_pass_rules_ = 0;
    int deepest_second_pass_ = 0;
    std::string* text_part_error_ = nullptr;  // where the f-string being read keeps its first text-part error

    // After a read ahead of CPython's second pass that swallowed it: the
    // tokenizer's error, reached since `before`, is what CPython reports.
    void rethrow_tokenizer_error_since(int before) const {
        if (tokenizer_errors_ == before) return;
        ParseFailure f{stream_.status().error};
        f.from_tokenizer = true;
        f.second_look = true;
        throw f;
    }
    // Whether CPython's comma guess is tried after the expression starting at
    // `at`: never after a name that begins a soft keyword (its text compared
    // only as far as the name goes) or comes before a string.
    bool comma_guess_tried_at(std::size_t at) {
        const Token& lead = at_ref(at);
        return !(tok_is_name(lead) && (is_soft_keyword(text(lead)) || at_ref(at + 1).type == TokenType::String));
    }
    // Whether the reading under way has CPython's error rules live: the main
    // one, or a reading ahead made as one of its second pass's.
    bool rules_live() const { return trials_ == 0 || trials_ == live_depth_; }
    // The place CPython's first pass stopped at, for a reading after a failure:
    // a dictionary opening at or past it is new to the second pass.
    SecondPassFrom past_first_pass_stop() {
        return SecondPassFrom::at(at_ref(readable_up_to(furthest())));
    }
    // A statement's expressions are `first` and `second` (when it has one),
    // and something other than its end follows: CPython's rule for a print
    // statement read on after their leading names, in that order.
    void read_on_before_statement_end(const Node* first, const Node* second = nullptr) {
        if (trials_ > 0 || is_op(P::Semi) || cur().type == TokenType::Newline) return;
        read_on_after_leads(first);
        if (second) read_on_after_leads(second);
    }
    // After an operand something else follows: CPython's rules for a missing
    // comma and for a print statement read on after it. The line that reading reached.
    int read_on_after_last_operand() {
        const int line = expression_start_ != SIZE_MAX ? read_on_after_operand() : 0;
        read_on_after_leading_name();
        return line;
    }
    // A plain "invalid syntax" of the parser (no tokenizer error, no indentation
    // report, no particular message): the failure a reading may end in quietly.
    static bool plain_failure(const ParseFailure& failure) {
        return !failure.from_tokenizer && !failure.unexpected_indent && failure.problem.message == "invalid syntax";
    }
    // A look of CPython's second pass reached this line.
    void note_look(int line) { looked_line_ = std::max(looked_line_, line); }
    [[noreturn]] void tokenizer_error() const {
        ++tokenizer_errors_;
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
    // Whether the token at `i` can be had without reaching the tokenizer's error.
    bool held_or_readable(std::size_t i) {
        while (i >= filled_) {
            if (stream_.finished()) return !stream_.status().failed;
            read_tokens();
        }
        return true;
    }
    // `i`, or the last token before the one the tokenizer failed on.
    std::size_t readable_up_to(std::size_t i) {
        if (held_or_readable(i)) return i;
        return filled_ > 0 ? filled_ - 1 : 0;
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
        dropped_ = std::max(dropped_, keep);
        ring_ = std::move(ring);
        capacity_ = capacity;
        mask_ = capacity - 1;
    }
    // Whether the token at `i` is still in the window, for going back to it
    // without having pinned it.
    bool still_held(std::size_t i) const { return i >= dropped_ && i + capacity_ >= filled_; }
    // Sets a member for a reading's length, and puts it back after.
    template <typename T>
    struct Setting {
        T& field;
        T saved;
        Setting(T& f, T value) : field(f), saved(f) { field = value; }
        ~Setting() { field = saved; }
        Setting(const Setting&) = delete;
        Setting& operator=(const Setting&) = delete;
    };
    // Keeps the tokens from a position on while an attempt that may return there runs.
    struct Pin {
        Parser& parser;
        std::size_t old;
        Pin(Parser& pr, std::size_t at) : parser(pr), old(pr.pin_) { parser.pin_ = std::min(old, at); }
        ~Pin() { parser.pin_ = old; }
    };

    // Turns the missing-comma guesses off while it lives (when `off`): a reading
    // CPython makes with its error rules off, or taken again from its memo.
    struct NoCommaGuesses {
        Parser& parser;
        bool off;
        explicit NoCommaGuesses(Parser& pr, bool o = true) : parser(pr), off(o) {
            if (off) ++parser.comma_guesses_;
        }
        ~NoCommaGuesses() {
            if (off) --parser.comma_guesses_;
        }
    };

    // `cost` of CPython's rules while this stands, unchecked: for the rules of the
    // operator ladder, as every reading through them reaches a primary (or a
    // lambda), which checks. A descent from disjunction to primary is 19 of
    // CPython's rules whatever operators it passes (a right operand takes the
    // place of the left one's rules below the operator), counted once where it
    // starts; an operand after a comparison, a boolean operator, 'not', a sign or
    // '**' stands deeper.
    struct Rules {
        Parser& parser;
        int cost;
        Rules(Parser& pr, int c) : parser(pr), cost(c) { parser.depth_ += cost; }
        ~Rules() { parser.depth_ -= cost; }
    };
    // The same, checked: where a reading recurs without reaching a primary (a
    // sign, 'not', '**', a lambda) or enters a bracket, a block, a field.
    struct Guard : Rules {
        Guard(Parser& pr, int c) : Rules(pr, c) {
            if (parser.depth_ > kMaxRuleDepth) stack_overflowed();
        }
    };
    // Where a reading reaches down to an atom, `second_pass` is the count
    // CPython's second pass would have there. (A reading with the rules off, the
    // comma guess's, takes what was read before from CPython's memo: none.)
    void note_second_pass(int second_pass) {
        if (second_pass > deepest_second_pass_ && comma_guesses_ == 0 && rules_off_ == 0) [[unlikely]]
            deepest_second_pass_ = second_pass;
    }
    // A primary's two rules (left recursion); the atom's is checked here and
    // counted by a bracket. Where an assignment's target may start, CPython
    // reads the primary first as a target's, from fewer rules down, and no
    // error rule stands above it.
    struct PrimaryRules {
        Parser& parser;
        int cost = 2, second = 0;
        explicit PrimaryRules(Parser& pr) : parser(pr) {
            if (pr.p_ == pr.target_primary_at_) [[unlikely]] {
                cost = pr.target_primary_depth_ + 2 - pr.depth_;
                second = pr.second_pass_rules_;
                parser.second_pass_rules_ = 0;
            }
            parser.depth_ += cost;
            if (parser.depth_ + 1 > kMaxRuleDepth) stack_overflowed();
            // (A second pass tries a generator's error rule there, two rules below the atom's place.)
            parser.note_second_pass(parser.depth_ + 3 + parser.second_pass_rules_);
        }
        ~PrimaryRules() {
            parser.depth_ -= cost;
            if (second) [[unlikely]] parser.second_pass_rules_ += second;
        }
    };
    // `rules` more on a second pass's path.
    struct SecondPassRule {
        Parser& parser;
        int cost;
        explicit SecondPassRule(Parser& pr, int rules = 1) : parser(pr), cost(rules) {
            parser.second_pass_rules_ += cost;
        }
        ~SecondPassRule() { parser.second_pass_rules_ -= cost; }
        // The error rule is over before the rest of the reading.
        void leave() {
            parser.second_pass_rules_ -= cost;
            cost = 0;
        }
    };
    // A lone name or number `rules` rules down from here, an expression's (whose
    // error rule a second pass enters too, and under the primary a generator's
    // error rule two rules below the atom's place): counted without counting down again.
    void reach_leaf(int rules) {
        if (depth_ + rules > kMaxRuleDepth) stack_overflowed();
        note_second_pass(depth_ + rules + second_pass_rules_ + 1 + 2);
    }
    [[noreturn]] static void stack_overflowed() {
        SyntaxProblem problem;
        problem.kind = ErrorKind::Memory;
        problem.lineno = 0;  // CPython reports no line for this one
        problem.message = "Parser stack overflowed - Python source too complex to parse";
        throw ParseFailure{problem};
    }

    // ---- tokens -------------------------------------------------------------------------------
    // Tokens are handed out by value: the window they live in moves on.
    __attribute__((always_inline)) Token cur() { return at(p_); }
    __attribute__((always_inline)) Token peek(std::size_t k) {
        reach_ = std::max(reach_, p_ + k);
        return at(p_ + k);
    }
    // An alternative given up at the current token.
    void note_reach() { reach_ = std::max(reach_, p_); }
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
    ParseFailure failure_at(const Token& t, const std::string& message, ErrorKind kind = ErrorKind::Syntax);
    // Where a plain "invalid syntax" falls: the furthest token the grammar looked at.
    std::size_t furthest() const { return std::max(p_, reach_); }
    [[noreturn]] void fail() {
        const std::size_t at = furthest();
        int reach_line = 0;
        // Past a name an expression starts with, CPython reads on whatever
        // looked further (its rules take the name alone then).
        read_on_after_leading_name();
        // (A 'not' without its 'in' was only looked past.)
        if (at == p_ || (at == p_ + 1 && is_kw(K::Not))) {
            // That read is CPython's only after an expression it read as one.
            if (trials_ == 0 && expression_start_ != SIZE_MAX) reach_line = read_on_after_operand();
        }
        ParseFailure failure = failure_at(at_ref(at), "invalid syntax");
        failure.reach_line = std::max({reach_line, failure.problem.lineno, looked_line_});
        throw failure;
    }
    [[noreturn]] void fail(const std::string& message) { fail_at(cur(), message); }
    // A token the grammar insists on is missing at `t`.
    [[noreturn]] void fail_forced(const Token& t, const std::string& message) {
        ParseFailure failure = failure_at(t, message);
        failure.first_pass = true;
        throw failure;
    }
    // CPython turns no decimal literal of more than 4300 digits into an int
    // (its default limit), and says so at the token's line without a column.
    void check_decimal_digits(const Token& t);
    // An error over the nodes from `n` to `last` (or over `n` alone).
    ParseFailure failure_over(const Node* n, const Node* last, const std::string& message);
    [[noreturn]] void fail_node(const Node* n, const std::string& message, const Node* last = nullptr);
    // At the comma after a first argument that is a bare generator: CPython's reading of the arguments after it.
    void read_arguments_after_generator();
    // A generator expression without its own parentheses where it needs them.
    [[noreturn]] void fail_bare_generator(const Node* element, const NodeList* clauses);
    // An error placed at `n` found by reading on to the current token.
    // `reach_line`: a line further on that a second look read to.
    [[noreturn]] void fail_node_reaching(const Node* n, const std::string& message, const Node* last = nullptr,
                                         int reach_line = 0);
    // An error over the tokens from `first` to `last`, or from `first` to an end.
    [[noreturn]] void fail_tokens(const Token& first, const Token& last, const std::string& message);
    [[noreturn]] void fail_span(const Token& first, std::uint32_t end_lineno, std::uint32_t end_col,
                                const std::string& message);

    // Reads ahead with `read` (true when what follows is as it wants) and
    // comes back to where it started. A failed read leaves in `reach_line`
    // the line it failed on, as far as CPython would have looked.
    template <typename Read>
    bool reads_ahead(Read read, int* reach_line = nullptr) {
        const std::size_t at = p_, reach = reach_, start = expression_start_;
        // The window keeps the tokens from here while the read goes on past them.
        Pin pin(*this, at);
        bool ok = false;
        ++trials_;
        try {
            ok = read();
        } catch (const ParseFailure&) {
            if (reach_line) *reach_line = static_cast<int>(cur().lineno);
        }
        --trials_;
        p_ = at;
        reach_ = reach;
        expression_start_ = start;
        return ok;
    }

    // The same, except that an error other than the plain one stands: one a
    // rule raises in that reading, as CPython's rules raise it wherever they
    // run, and the tokenizer's, which stops CPython wherever it is reached.
    template <typename Read>
    bool reads_ahead_raising(Read read, int* reach_line = nullptr) {
        std::optional<ParseFailure> raised;
        const int tokenizer_errors = tokenizer_errors_;
        const bool ok = reads_ahead(
            [&] {
                try {
                    return read();
                } catch (const ParseFailure& failure) {
                    if (!plain_failure(failure) && !failure.from_tokenizer) raised = failure;
                    throw;
                }
            },
            reach_line);
        rethrow_tokenizer_error_since(tokenizer_errors);
        if (raised) throw *raised;
        return ok;
    }

    // CPython's guesses at a '=' meant as a comparison, at `target`.
    [[noreturn]] void fail_name_before_equals(const Node* target, const Node* value);
    // The '|'-level expression CPython's mistaken-'=' rules take after the
    // '=' at `equals`: null unless one parses there with no '=' or ':=' after
    // it. `reach_line` gets the line a failed full read stopped on.
    const Node* value_after_equals(std::size_t equals, int* reach_line = nullptr);
    // A target followed by '=': CPython's mistaken-'=' guesses (for the first
    // target only), then its error for a target that cannot be assigned to.
    void check_assignment_target(Node* target, bool first, bool parenthesized);
    [[noreturn]] void fail_assigned_here(const Node* target);
    // A named expression's item `e`, begun at `start`, followed by '=': CPython's
    // rules for it guess that a comparison was meant (where a value follows).
    void fail_equals_after_item(const Node* e, std::size_t start);
    // A bracket at `open` whose items the memo holds (an item at a '(' it holds as no
    // expression, a list after a name): CPython's rule for a named expression reads
    // them with the rules live (each expression from the memo), and names a '=' after one.
    void read_items_in_memo_brackets(std::size_t open);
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
    // Closes a comprehension display with `close`: the display is then the
    // expression read last, which CPython's second pass reads on after.
    void close_display(Node* display, P close) {
        end_at(display, expect_op(close));
        expression_start_ = enclosing_expression_;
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
        ast::Name::set_id(n, name_ref(t));
        n->tag = static_cast<std::uint8_t>(ctx);
        end_at(n, t);
        return n;
    }

    // ---- statements ---------------------------------------------------------------------------
    void statement(NodeVec& out);

    void statement_nodes(NodeVec& out);

    void simple_stmts(NodeVec& out);

    // `rules`: how many of CPython's rules stand between the statement and the
    // block's statements (compound_stmt ... statement; more for a definition,
    // an 'else', 'except' or 'finally' part).
    NodeVec block(const Token& owner, const char* what, int rules = 6);

    Node* decorated();

    NodeList* type_params_opt();

    Node* function_def(const NodeVec& decorators, const Token* async_tok);

    Node* class_def(const NodeVec& decorators);

    // The index of the token a parsed node starts at, searched back from here.
    std::size_t token_index_of(const Node* n);

    static bool is_soft_keyword(std::string_view name);
    bool is_legacy_name(const Token& t);
    // Notes the place when an expression starting here is one (at most one place is kept).
    void note_legacy_statement();
    // The comma guesses inside what follows a print or exec name in brackets,
    // from `from` on (throws the first that is made).
    void guess_in_legacy_operands(std::size_t from);
    // An assignment's targets are no expressions to CPython: a place noted at
    // the start of one is forgotten.
    void forget_legacy_in_target(const Node* target);
    // An error CPython raises in its first pass, which has no second.
    static bool first_pass_error(const ParseFailure& failure);

    // `previous`, the last item of a bracketed list, is followed by something
    // other than a comma or the closing bracket. When that is an expression,
    // CPython guesses a comma was left out.
    [[noreturn]] void fail_after_item(const Node* previous);
    // The same after a display's lone first item, which CPython's rules for
    // comprehensions read on from first.
    [[noreturn]] void fail_after_first_item(const Node* first);
    // A '(' where a parameter should be: CPython names parameters in
    // parentheses, and otherwise reports the plain error.
    [[noreturn]] void fail_parenthesized_parameters(P close);
    // After a leading '/' group, CPython's second pass reads the parameters
    // from `from` on, each with its default, before it names one without.
    void read_parameters_after_slash(std::size_t from, bool annotations);
    // A display's first item as the missing-comma guess sees it: CPython's
    // rule for an unpacked item before a comprehension reads the expression
    // after a first '*' whole, so the guess is about that.
    static const Node* unpacked_first(const Node* item) {
        return item->kind == NK::Starred ? ast::Starred(item).value() : item;
    }
    // True at 'for' or 'async for'.
    bool at_comprehension_clause();
    // Comprehension clauses that parse from here, read with the error rules
    // live and the position put back; false when they do not parse.
    bool comprehension_clauses_follow();
    // The items of a list or set display followed by comprehension clauses:
    // CPython asks for parentheses around them (throws then). `comma`: the
    // comma after a lone item, else null.
    void fail_unparenthesized_target(const Node* first, const Node* last, const Token* comma);
    // A '(', '[' or '{' at `open` right after a primary: CPython's second pass
    // tries a generator expression there first, and its rules for a
    // comprehension gone wrong read what the bracket holds (throws what they
    // find; the position is put back otherwise). Those rules read a display
    // that failed after an unpacked first item the same way.
    void read_comprehension_after_primary(std::size_t open);
    void read_comprehension_in(std::size_t open);
    // A call or subscript at `open` after `operand` that did not parse: CPython's
    // second pass takes the operand whole and guesses at a comma before the
    // bracket's display; else `failure` stands (throws either way).
    [[noreturn]] void fail_after_failed_trailer(const Node* operand, std::size_t open, const ParseFailure& failure);
    // That guess alone, and the reading on after a name the expression began with.
    void guess_before_failed_trailer(const Node* operand, std::size_t open);
    // Throws CPython's missing-comma guess when it applies after `previous`.
    void guess_missing_comma(const Node* previous);
    // A replacement field's expression, as CPython's grammar takes it: when
    // the whole does not parse, the longest start of it that does (the
    // field's own rules then name what follows). `last_item` gets the item
    // last in a tuple left unparenthesized there (an expression of its own to CPython).
    Node* field_expression(const Node** last_item);
    enum class PrefixRule : std::uint8_t { FieldExpression, BitwiseOr, Expression, StarExpressions, Disjunction };
    // The longest run of tokens from `start`, ending at `stop` at the latest,
    // that `rule` parses whole, leaving the position after it; null when none.
    Node* longest_prefix(std::size_t start, std::size_t stop, PrefixRule rule);

    // What CPython's second pass finds after a name that an expression
    // starts with and that is followed by another expression (throws when
    // it finds something): the Python 2 print or exec statement, and, after
    // a soft keyword or before a string, any error inside what follows; then
    // the missing-comma guess after that, and the same for a name it starts
    // with, and so on. `live`: that reading is CPython's first there, with its
    // rules on, whatever the name.
    void read_on_after_name(std::size_t at, bool live = false);
    // An expression read again with the rules live, from `lead`: when it went on
    // from a leading name with what could start another ("int *Ts", "a - b",
    // "a[0]"), CPython's reading after that name takes it as a new start.
    void read_on_after_lead(std::size_t lead);
    // The same for an expression read, and for the expression of its own it
    // ends with (a conditional's last part, a lambda's body), read on after too.
    void read_on_after_leads(const Node* read);
    // An expression just read with CPython's rules live: its rule for a print
    // statement reads on after a name alone, whatever follows it (the name's
    // first item read live with `first_live`), else as read_on_after_leads.
    // (Those readings leave the parser where it stands.)
    void read_on_after_expression(const Node* read, bool first_live);
    // An expression of a statement after another one: when it fails, the one
    // before is read on after first.
    Node* expression_after(const Node* before);
    static const Node* last_own_expression(const Node* read) {
        return read->kind == NK::IfExp ? ast::IfExp(read).orelse()
               : read->kind == NK::Lambda ? ast::Lambda(read).body()
                                          : nullptr;
    }
    // The same for the name just read, when an expression started with it.
    void read_on_after_leading_name();
    // An operand followed by what starts another: CPython's second look reads
    // that expression, and a tokenizer error inside it (a bracket left open
    // to the end) is what it reports.
    // A statement that starts as items without brackets and goes on with an
    // expression: CPython's second pass, looking for an annotated tuple,
    // reads that expression as a further item with its rules live, and
    // names the tuple (at `head`, its first item) when ':' and an annotation follow.
    void read_items_after_tuple(const Node* head, const Node* last);
    // A statement's items failed to parse: CPython's second pass reads them
    // again as its rule for an annotated tuple does, whose errors stand.
    void read_items_after_failed_tuple(std::size_t start);
    // A comma after an except handler's first type: CPython names the types
    // as needing parentheses when more of them and the ':' follow.
    void fail_exception_types(const Node* type);
    // Gives the line of the furthest token that read looked at (0 without a read).
    int read_on_after_operand();

    // A block's ':' is missing: CPython says so when the header ends there.
    [[noreturn]] void fail_expected_colon();

    // After a condition that is not followed by ':': CPython's guesses at a
    // mistaken '=', then "expected ':'" before a line end, else the plain error.
    [[noreturn]] void fail_after_condition(const Node* condition);

    Node* if_stmt(bool is_elif);

    NodeVec else_block();

    Node* while_stmt();

    Node* for_stmt(const Token* async_tok);

    Node* with_item(bool parenthesized);

    Node* with_stmt(const Token* async_tok);

    Node* try_stmt();

    // ---- simple statements ---------------------------------------------------------------------
    Node* simple_stmt();

    Node* type_alias();

    Node* del_stmt();

    // A target made of an atom and trailers only (no operators), as del and for use.
    Node* primary_target();

    // Names joined by dots, each normalised like any identifier; a span of the
    // source when written without spaces and already in normal form.
    TextRef dotted_name();

    Node* import_name();

    Node* import_from();

    static bool is_augassign(const Token& t, Op& op);

    Node* expression_statement();

    // How CPython names an expression in its error messages.
    static const char* expr_name(const Node* e);

    // True for an expression CPython's "Maybe you meant '=='" check takes as
    // the left side of a mistaken '=': one at the level of '|' or tighter,
    // other than a list, tuple, generator expression, True, None or False.
    // `grouped`: the expression was read in parentheses of its own, which
    // CPython's guess takes as one atom, whatever is inside.
    static bool mistaken_equals_target(const Node* e, bool grouped = false);
    // Whether `e`, which ends right before token `end`, was read inside parentheses of its own.
    bool grouped_before(const Node* e, std::size_t end);
    // Whether the bracket at token `open` closes right before token `end`.
    bool closes_right_before(std::size_t open, std::size_t end);

    static bool assignable(const Node* n);
    // The part of `e` that cannot be assigned to, as CPython's second pass
    // picks it, or null; in a for-loop's targets `a in b` stands for `a`.
    static const Node* invalid_target(const Node* e, bool for_loop);
    // A for-loop's or a comprehension's targets that did not read as targets
    // followed by 'in': CPython's second pass reads them as expressions and
    // names the first part that cannot be assigned to; else `failure` stands.
    [[noreturn]] void fail_for_targets(std::size_t targets, const ParseFailure& failure);
    // An unpacked argument followed by '=' and a value: CPython names it (throws then).
    void fail_unpacking_assigned(const Token& stars, const char* message);
    // A display's first item unpacked and followed by '=': CPython's rule for
    // an unpacked item in a comprehension names it (throws then).
    void fail_first_unpacking_assigned(const Node* first);
    // An unpacked first item before 'for': named when the clauses parse, else the plain error.
    [[noreturn]] void fail_unpacked_comprehension(const Node* first);
    // The expression CPython's rules take from here: the whole when it parses,
    // else the longest start that does (null when none). An error other than
    // the plain one is thrown; the position is put back.
    // `read_line` gets how far it looked; `guess`: the reading is live (the
    // comma guess after it, and the reading on after a name alone).
    const Node* expression_or_start(int* read_line = nullptr, bool guess = false);
    // What stands before ':=' that cannot take it: CPython reads the value
    // with its rules live, then names `target` when `named` and a value
    // parses (throws then).
    void fail_walrus_target(const Node* target, bool named = true);
    // After 'as', what did not read as a target: CPython's second pass reads
    // an expression there and, when ',', ')' or ':' follows, names its part
    // that cannot be assigned to (throws then).
    void fail_target_after_as(std::size_t start);

    // Turns a parsed expression into an assignment or deletion target.
    void set_context(Node* n, Ctx ctx);

    // ---- match statement --------------------------------------------------------------------------
    Node* match_stmt();

    Node* patterns();

    Node* maybe_star_pattern();

    Node* pattern();

    Node* or_pattern();

    Node* signed_number_expr();

    static bool is_imaginary(const Node* n);

    // literal_expr / literal_pattern value: numbers, complex numbers, strings.
    Node* literal_value();

    Node* name_or_attr();

    Node* closed_pattern();

    Node* mapping_pattern();

    Node* class_pattern(Node* cls, const Token& st);

    // ---- parameters ---------------------------------------------------------------------------
    Node* param(bool annotations, bool star_annotation);
    // A parameter read by a reading ahead of CPython's second pass, its rules live.
    Node* param_read_live(bool annotations);

    // Parameters up to (not including) the closing token: ')' for def, ':' for lambda.
    Node* parameters(P close, bool annotations);

    // ---- expressions --------------------------------------------------------------------------
    // Tokens that begin an expression: a primary, or a prefix operator or keyword before one.
    bool starts_expression();

    Node* yield_expr();

    Node* star_expression();

    // `last_item`, when given, gets the last item of the tuple built here.
    Node* star_expressions(const Node** last_item = nullptr);

    Node* star_named_expression();

    Node* named_expression();

    Node* expression();
    // The first item of a reading CPython takes again from its memo, made
    // before with every error rule off (what follows a name the comma guess
    // was tried at): only the item's own rule for a missing 'else' runs afresh.
    Node* expression_from_memo();
    // A disjunction, bitwise-or expression or expression read with every error rule off:
    // only the first pass's own errors are raised, and what does not finish
    // gives back its longest start. `far` gets the furthest token that reading fetched.
    Node* read_rules_off(PrefixRule rule, std::size_t* far = nullptr);

    Node* lambdef();
    // At 'if' after `body` in a reading with the error rules off: the
    // conditional, or `body` alone when the conditional does not finish.
    Node* conditional_or_body(Node* body, Pos st);
    // The conditional expression "body if test else orelse", starting at `st`.
    Node* conditional(Node* body, Node* test, Node* orelse, Pos st);

    // Tokens that begin a primary with no prefix operator before it.
    static bool starts_primary(const Token& t);
    // Tokens after an operand that one of the operator levels above a primary takes up.
    static bool continues_operand(const Token& t);
    // An already parsed primary that begins the expression the operator levels are
    // parsing, with where its first token was (a parenthesised primary starts before its node).
    struct Lead {
        Node* node;
        Pos pos;
    };

    Node* boolop(bool is_or, const Lead* lead = nullptr);
    Node* disjunction();

    Node* inversion(const Lead* lead = nullptr);

    bool compare_op(Op& op);

    __attribute__((always_inline)) Node* comparison(const Lead* lead) {
        const Pos st = lead ? lead->pos : cur_pos();
        Node* left = binary_level(0, lead);
        Op op;
        if (!compare_op(op)) return left;
        NodeVec comparators;
        std::vector<Op> ops;
        do {
            ops.push_back(op);
            // Each operand after an operator is three rules further down in CPython's (a loop, a pair, the operator's).
            const Rules pair(*this, 3);
            comparators.push_back(binary_level(0));
        } while (compare_op(op));
        Node* n = node(NK::Compare, st);
        ast::Compare::set_left(n, left);
        NodeList* ol = t_.new_list(ops.size());
        for (std::size_t i = 0; i < ops.size(); ++i) ol->items()[i].integer = static_cast<std::int64_t>(ops[i]);
        ast::Compare::set_ops(n, ol);
        ast::Compare::set_comparators(n, list(comparators));
        end_last(n);
        return n;
    }

    Node* binop(Pos st, Node* left, Op op, Node* right);

    // Binary operators by level, loosest first: | ^ & shifts sums terms.
    static bool binary_operator(const Token& t, int& level, Op& op);

    // Precedence climbing over the left-associative binary operators; builds the
    // same trees as one rule per level would, with far fewer calls per operand.
    Node* binary_level(int min_level, const Lead* lead = nullptr);
    Node* bitwise_or();

    Node* factor(const Lead* lead = nullptr);

    __attribute__((always_inline)) Node* power(const Lead* lead = nullptr) {
        const Pos st = lead ? lead->pos : cur_pos();
        Node* base = lead ? lead->node : await_primary();
        if (!is_op(P::DoubleStar)) return base;
        ++p_;
        const Guard exponent(*this, 2);  // factor and power again, below this power (checked, as it recurs)
        return binop(st, base, Op::Pow, factor());
    }

    __attribute__((always_inline)) Node* await_primary() {
        if (is_kw(K::Await)) {
            const Token& kw = advance();
            Node* n = node(NK::Await, kw);
            Node* v = primary();
            ast::Await::set_value(n, v);
            end_last(n);
            return n;
        }
        return primary();
    }

    Node* primary();

    // `comprehension_rules`: how much deeper a second pass reads the item's start,
    // first as a comprehension's item (a generator's error rule, after a primary).
    Node* slice_item(int comprehension_rules);

    Node* slices();

    void call_arguments(NodeVec& args, NodeVec& keywords, const Token* open = nullptr);

    // `reading`: read by an error rule, which takes the start of an iterable
    // or a condition that parses.
    // `rules`: how many more of CPython's rules stand above the clauses than were
    // counted for the bracket (fewer for a list's, a set's or a dictionary's).
    NodeList* comprehension_clauses(bool reading = false, int rules = 0);

    // star_targets as for-loops and comprehensions write them.
    Node* star_target();

    Node* star_targets();

    Node* atom();

    Node* paren_atom();

    Node* list_atom();

    Node* brace_atom();

    Node* dict_rest(const Token& open, NodeVec& keys, NodeVec& values);
    // What follows a dictionary key's ':' when it is no value: CPython names
    // a missing one and an unpacked one.
    void check_dict_value(const Token& colon);

    // ---- strings ------------------------------------------------------------------------------
    struct StrPiece {
        Node* node;     // Constant (str or bytes) or JoinedStr
        bool is_bytes;
    };

    Node* str_constant(std::string_view value, bool is_bytes, const Token& start, const Token& end, bool u_kind,
                       bool in_source, std::size_t source_offset);

    std::string_view const_text(const Node* n) const;

    StrPiece plain_string(const Token& t);

    // Constant for an f-string text part, decoded as CPython decodes FSTRING_MIDDLE tokens.
    Node* fstring_text_constant(const Token& t, bool raw, bool format_spec);

    Node* replacement_field(bool raw);

    Node* fstring();

    Node* strings();
};

// Which error CPython reports when the parser failed before reaching a
// tokenizer error further on.
SyntaxProblem arbitrate(const ParseFailure& parse, const TokenizeStatus& tokens);

}  // namespace vantel::python::parsing
