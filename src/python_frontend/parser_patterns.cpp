// The match statement and its patterns.
#include "python_frontend/parser_internal.h"

#include <optional>

namespace vantel::python::parsing {

Node* Parser::match_stmt() {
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
                    if (is_op(P::Colon) || cur().type == TokenType::Newline) break;
                    elts.push_back(star_named_expression());
                }
                subject = node(NK::Tuple, st);
                ast::Tuple::set_elts(subject, list(elts));
                end_last(subject);
            } else {
                if (first->kind == NK::Starred) throw ParseFailure{};
                subject = first;
            }
            if (cur().type == TokenType::Newline) {
                // A subject and the line's end: CPython asks for the ':' unless the line is a statement of its own.
                const std::size_t newline = p_;
                p_ = save;
                if (!reads_ahead([&] {
                        NodeVec line;
                        simple_stmts(line);
                        return true;
                    }))
                    fail_at(at_ref(newline), "expected ':'");
                throw ParseFailure{};
            }
            if (!is_op(P::Colon) && trials_ == 0) note_look(read_on_after_last_operand());
            if (!is_op(P::Colon) || peek(1).type != TokenType::Newline) throw ParseFailure{};
        } catch (const ParseFailure& failure) {
            if (failure.problem.message == "expected ':'") throw;
            // CPython's first pass reads the subject before any statement: the
            // tokenizer's errors and those of its actions met there stand.
            if (trials_ == 0 && (failure.from_tokenizer || first_pass_error(failure))) throw;
            // CPython's second pass reads a subject before the line as a statement of
            // its own: an error of its rules there comes first, even on a line that
            // is a statement after all (as "match(a=1)" is).
            if (!legacy_found_ && trials_ == 0 && !failure.from_tokenizer && !failure.problem.message.empty() &&
                !plain_failure(failure) &&
                !first_pass_error(failure)) {
                legacy_failure_ = failure;
                legacy_found_ = true;
                legacy_from_subject_ = true;
            }
            note_reach();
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
    ast::Match::set_subject(m, subject);
    NodeVec cases;
    while (cur().type != TokenType::Dedent) {
        if (!is_soft("case")) fail();
        const Token& ck = advance();
        Node* c = t_.new_node(NK::match_case);
        ast::MatchCase::set_pattern(c, patterns());
        Node* guard = nullptr;
        if (accept_kw(K::If)) {
            guard = named_expression();
            ast::MatchCase::set_guard(c, guard);
        }
        if (!is_op(P::Colon)) {
            // CPython's rule for a print statement reads on after the guard's leading name first.
            if (guard && trials_ == 0) read_on_after_leads(guard);
            fail_expected_colon();
        }
        ++p_;
        auto body = block(ck, "'case' statement", 8);
        ast::MatchCase::set_body(c, list(body));
        cases.push_back(c);
        end_last(m);
    }
    ++p_;
    ast::Match::set_cases(m, list(cases));
    return m;
}

Node* Parser::patterns() {
    struct Mark {
        Parser& parser;
        std::size_t begin;
        ~Mark() {
            parser.patterns_begin_ = begin;
            parser.patterns_end_ = parser.furthest() + 1;
        }
    } mark{*this, p_};
    expression_start_ = SIZE_MAX;  // patterns are no expressions
    const Enclosing none(*this, SIZE_MAX);
    const Token& start = cur();
    Node* first = maybe_star_pattern();
    if (!is_op(P::Comma)) {
        // A star pattern stands only in a sequence: without a comma or brackets there is none.
        if (first->kind == NK::MatchStar) fail();
        return first;
    }
    NodeVec items{first};
    while (accept_op(P::Comma)) {
        if (is_op(P::Colon) || is_kw(K::If) || cur().type == TokenType::Newline) break;
        items.push_back(maybe_star_pattern());
    }
    Node* seq = node(NK::MatchSequence, start);
    ast::MatchSequence::set_patterns(seq, list(items));
    end_last(seq);
    return seq;
}

// Reads '*name' or hands on to pattern. '*_' binds nothing and gets no name. Whether a star may
// stand here is left to the caller: patterns turns down a lone one, and brackets keep it.
Node* Parser::maybe_star_pattern() {
    if (is_op(P::Star)) {
        const Token& star = advance();
        const Token& name = expect_name();
        Node* n = node(NK::MatchStar, star);
        ast::MatchStar::set_name(n, text(name) == "_" ? TextRef::none() : name_ref(name));
        end_at(n, name);
        return n;
    }
    return pattern();
}

Node* Parser::pattern() {
    Guard g(*this, 10);
    const Token& st = cur();
    Node* p = or_pattern();
    if (accept_kw(K::As)) {
        if (!is_name()) {
            // Named only when an expression (or a start of one) stands there; that
            // expression is read with the rules live, its comma guess first.
            if (const Node* target = expression_or_start(nullptr, true)) fail_node(target, "invalid pattern target");
            fail();
        }
        const Token& name = advance();
        if (text(name) == "_") fail_at(name, "cannot use '_' as a target");
        // A capture target is a name alone: before a '.', '(' or '=' it is none.
        if (is_op(P::Dot) || is_op(P::LPar) || is_op(P::Equal)) fail();
        Node* as = node(NK::MatchAs, st);
        ast::MatchAs::set_pattern(as, p);
        ast::MatchAs::set_name(as, name_ref(name));
        end_at(as, name);
        return as;
    }
    return p;
}

// A single alternative is returned unwrapped, and '1 | 2 | 3' becomes one flat MatchOr with three
// entries, not nested pairs.
Node* Parser::or_pattern() {
    const Token& st = cur();
    Node* first = closed_pattern();
    if (!is_op(P::VBar)) return first;
    NodeVec alts{first};
    while (accept_op(P::VBar)) alts.push_back(closed_pattern());
    Node* n = node(NK::MatchOr, st);
    ast::MatchOr::set_patterns(n, list(alts));
    end_last(n);
    return n;
}

// Takes at most one minus, so '--1' fails at the second one. The sign stays a UnaryOp around the
// number and is not folded into the constant.
Node* Parser::signed_number_expr() {
    const Token& start = cur();
    bool neg = accept_op(P::Minus);
    if (cur().type != TokenType::Number) fail();
    Node* num = atom();
    if (neg) {
        Node* u = node(NK::UnaryOp, start);
        u->tag = static_cast<std::uint8_t>(Op::USub);
        ast::UnaryOp::set_operand(u, num);
        end_last(u);
        return u;
    }
    return num;
}

bool Parser::is_imaginary(const Node* n) { return n->kind == NK::Constant && n->const_tag == ConstTag::Complex; }

// Reads strings, signed numbers and complex literals. '-1 + 2j' becomes a BinOp whose left side is
// the UnaryOp for -1 and whose right side is 2j; no other arithmetic is accepted.
Node* Parser::literal_value() {
    const Token& st = cur();
    // An f-string is taken here as ast.parse takes it; only compiling rejects it.
    if (cur().type == TokenType::String || cur().type == TokenType::FStringStart) return strings();
    Node* left = signed_number_expr();
    if (is_op(P::Plus) || is_op(P::Minus)) {
        // Looks through the minus, so '-1j + 2j' is turned down just as '1j + 2j' is, while the
        // error still covers the sign.
        Node* real = left->kind == NK::UnaryOp ? ast::UnaryOp(left).operand() : left;
        if (is_imaginary(real)) fail_node(left, "real number required in complex literal");
        const Token& optok = advance();
        // The second part carries no sign of its own: '1 + -2j' fails here.
        if (cur().type != TokenType::Number) fail();
        Node* imag = atom();
        if (!is_imaginary(imag)) fail_node(imag, "imaginary number required in complex literal");
        Node* b = node(NK::BinOp, st);
        ast::BinOp::set_left(b, left);
        b->tag = static_cast<std::uint8_t>(tok_is_op(optok, P::Plus) ? Op::Add : Op::Sub);
        ast::BinOp::set_right(b, imag);
        end_last(b);
        return b;
    }
    return left;
}

// Nests to the left: 'a.b.c' becomes the attribute c of the attribute b of a, and both attributes
// start at the first name.
Node* Parser::name_or_attr() {
    const Token& first = expect_name();
    Node* e = name_node(first, Ctx::Load);
    const Token& st = first;
    while (is_op(P::Dot)) {
        ++p_;
        const Token& attr = expect_name();
        Node* a = node(NK::Attribute, st);
        ast::Attribute::set_value(a, e);
        ast::Attribute::set_attr(a, name_ref(attr));
        end_at(a, attr);
        e = a;
    }
    return e;
}

Node* Parser::closed_pattern() {
    const Token& t = cur();
    if (t.type == TokenType::Number || tok_is_op(t, P::Minus) || t.type == TokenType::String ||
        t.type == TokenType::FStringStart) {
        Node* v = literal_value();
        Node* n = node(NK::MatchValue, t);
        ast::MatchValue::set_value(n, v);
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
        // '_' is the wildcard whatever follows: CPython takes it before a name or class.
        if (text(t) == "_" || (!tok_is_op(peek(1), P::Dot) && !tok_is_op(peek(1), P::LPar))) {
            ++p_;
            if (is_op(P::Equal)) fail();
            Node* n = node(NK::MatchAs, t);
            ast::MatchAs::set_name(n, text(t) == "_" ? TextRef::none() : name_ref(t));
            end_at(n, t);
            return n;
        }
        Node* target = name_or_attr();
        if (is_op(P::LPar)) return class_pattern(target, t);
        if (target->kind == NK::Name) fail();
        Node* n = node(NK::MatchValue, t);
        ast::MatchValue::set_value(n, target);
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
        // A star pattern stands only in a sequence: in parentheses, a comma makes one.
        if (paren && items.size() == 1 && !comma && items[0]->kind == NK::MatchStar) fail();
        const Token& end = expect_op(close);
        if (paren && items.size() == 1 && !comma && items[0]->kind != NK::MatchStar) return items[0];
        Node* n = node(NK::MatchSequence, t);
        ast::MatchSequence::set_patterns(n, list(items));
        end_at(n, end);
        return n;
    }
    if (tok_is_op(t, P::LBrace)) return mapping_pattern();
    fail();
}

// keys and pats grow together, so entry i of one belongs to entry i of the other; the '**' name is
// held apart in rest.
Node* Parser::mapping_pattern() {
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
            // '**rest' must come last: after it and one optional comma, expect_op accepts just the
            // '}'.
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
            // A name is a key only when dotted. In '{a: x}' the bare a is no constant value and
            // fails below.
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
    ast::MatchMapping::set_keys(n, list(keys));
    ast::MatchMapping::set_patterns(n, list(pats));
    ast::MatchMapping::set_rest(n, rest);
    end_at(n, close);
    return n;
}

Node* Parser::class_pattern(Node* cls, const Token& st) {
    ++p_;  // (
    NodeVec pats, kwd_pats;
    std::vector<TextRef> kwd_names;
    while (!is_op(P::RPar)) {
        if (is_name() && tok_is_op(peek(1), P::Equal)) {
            kwd_names.push_back(name_ref(advance()));
            ++p_;
            kwd_pats.push_back(pattern());
        } else {
            if (!kwd_names.empty()) {
                // Named, over the positional patterns, only when they are patterns.
                const Node* first = nullptr;
                const Node* last = nullptr;
                // A pattern whose 'as' part or last '|' alternative does not
                // parse gives back the pattern before it, as CPython's rules do.
                const auto pattern_or_start = [&] {
                    const std::size_t from = p_;
                    try {
                        return pattern();
                    } catch (const ParseFailure& failure) {
                        if (!plain_failure(failure)) throw;
                    }
                    p_ = from;
                    // The alternatives that parse, up to the first '|' after which none does.
                    Node* alt = closed_pattern();
                    if (!is_op(P::VBar)) return alt;
                    const Token& st = at_ref(from);
                    NodeVec alts{alt};
                    for (std::size_t bar = p_; is_op(P::VBar); bar = p_) {
                        ++p_;
                        try {
                            alts.push_back(closed_pattern());
                        } catch (const ParseFailure& failure) {
                            if (!plain_failure(failure)) throw;
                            p_ = bar;
                            break;
                        }
                    }
                    if (alts.size() == 1) return alt;
                    Node* n = node(NK::MatchOr, st);
                    ast::MatchOr::set_patterns(n, list(alts));
                    end_last(n);
                    return n;
                };
                // An error a rule raises in the first of them ("invalid pattern target"),
                // or the tokenizer's, stands.
                std::optional<ParseFailure> raised;
                bool tokenizer_failed = false;
                const bool read = reads_ahead([&] {
                    // That reading is CPython's second pass, its rules live.
                    const Setting<int> live(live_depth_, trials_);
                    try {
                        first = last = pattern_or_start();
                    } catch (const ParseFailure& failure) {
                        if (!plain_failure(failure)) raised = failure;
                        throw;
                    }
                    while (is_op(P::Comma)) {
                        const std::size_t comma = p_;
                        try {
                            // The run ends before a ',' that no pattern follows, or a keyword pattern.
                            if ((tok_is_name(peek(1)) && tok_is_op(peek(2), P::Equal)) || tok_is_op(peek(1), P::RPar))
                                break;
                            ++p_;
                            last = pattern_or_start();
                        } catch (const ParseFailure& failure) {
                            // An error a later pattern's rule raises ends the run there,
                            // and the error over the patterns before it replaces it; so
                            // does the tokenizer's.
                            tokenizer_failed = failure.from_tokenizer;
                            p_ = comma;
                            break;
                        }
                    }
                    return true;
                });
                if (raised) throw *raised;
                if (read) {
                    ParseFailure failure = failure_over(first, last, "positional patterns follow keyword patterns");
                    failure.after_tokenizer_error = tokenizer_failed;
                    throw failure;
                }
                fail();
            }
            pats.push_back(pattern());
        }
        if (!accept_op(P::Comma)) break;
    }
    const Token& close = expect_op(P::RPar);
    Node* n = node(NK::MatchClass, st);
    ast::MatchClass::set_cls(n, cls);
    ast::MatchClass::set_patterns(n, list(pats));
    NodeList* names = t_.new_list(kwd_names.size());
    for (std::size_t i = 0; i < kwd_names.size(); ++i) names->items()[i].text = kwd_names[i];
    ast::MatchClass::set_kwd_attrs(n, names);
    ast::MatchClass::set_kwd_patterns(n, list(kwd_pats));
    end_at(n, close);
    return n;
}

}  // namespace vantel::python::parsing
