// Expressions, from lambdas and conditionals down to atoms and comprehensions.
#include "python_frontend/parser_internal.h"

namespace vantel::python::parsing {

bool Parser::starts_expression() {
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

Node* Parser::yield_expr() {
    const Token& kw = advance();
    if (accept_kw(K::From)) {
        Node* n = node(NK::YieldFrom, kw);
        Node* v = expression();
        guess_missing_comma(v);
        ast::YieldFrom::set_value(n, v);
        end_last(n);
        return n;
    }
    Node* n = node(NK::Yield, kw);
    if (starts_expression()) {
        // In parentheses each value is an expression of its own to CPython:
        // a comma left out after one is guessed at there.
        const Pos st = cur_pos();
        NodeVec elts;
        for (;;) {
            elts.push_back(star_expression());
            if (!is_op(P::Comma)) {
                guess_missing_comma(elts.back());
                break;
            }
            advance();
            if (!starts_expression()) break;
        }
        if (elts.size() == 1 && !tok_is_op(at_ref(p_ - 1), P::Comma)) {
            ast::Yield::set_value(n, elts[0]);
        } else {
            Node* t = node(NK::Tuple, st);
            ast::Tuple::set_elts(t, list(elts));
            end_last(t);
            ast::Yield::set_value(n, t);
        }
    }
    end_last(n);
    return n;
}

Node* Parser::star_expression() {
    if (is_op(P::Star)) {
        // An item CPython takes again from its memo: the operand after the '*'
        // is as its rules-off reading of the product left it.
        const bool again = p_ == memo_item_;
        const Token& star = advance();
        Node* n = node(NK::Starred, star);
        const Enclosing none(*this, SIZE_MAX);
        Node* v = nullptr;
        if (again) {
            const Setting<std::size_t> once(memo_item_, SIZE_MAX);
            v = read_rules_off(PrefixRule::BitwiseOr);
        } else {
            v = bitwise_or();
        }
        ast::Starred::set_value(n, v);
        end_last(n);
        expression_start_ = SIZE_MAX;  // an unpacked operand is no expression CPython reads on after
        return n;
    }
    return expression();
}

Node* Parser::star_expressions(const Node** last_item) {
    const Pos st = cur_pos();
    Node* first = star_expression();
    if (!is_op(P::Comma)) return first;
    NodeVec elts{first};
    while (accept_op(P::Comma)) {
        if (!starts_expression()) break;
        elts.push_back(star_expression());
    }
    if (last_item) *last_item = elts.back();
    Node* n = node(NK::Tuple, st);
    ast::Tuple::set_elts(n, list(elts));
    end_last(n);
    return n;
}

Node* Parser::star_named_expression() {
    if (is_op(P::Star)) {
        const Token& star = advance();
        // No operand but an expression's start: CPython's rules for an unpacked
        // item before comprehension clauses read the expression there.
        // (In parentheses its rule for a lone unpacked item comes first.)
        if ((is_kw(K::Not) || is_kw(K::Lambda)) && rules_live()) {
            const Token& open = at_ref(p_ - 2);
            const Node* value = nullptr;
            if (tok_is_op(open, P::LPar) && reads_ahead([&] {
                    value = expression();
                    return is_op(P::RPar);
                }))
                fail_span(star, value->end_lineno, value->end_col_offset, "cannot use starred expression here");
            if (tok_is_op(open, P::LSqb) || tok_is_op(open, P::LPar) || tok_is_op(open, P::LBrace))
                read_comprehension_after_primary(p_ - 2);
        }
        Node* n = node(NK::Starred, star);
        const Enclosing none(*this, SIZE_MAX);
        const std::size_t star_at = p_ - 1;
        Node* v = nullptr;
        try {
            v = bitwise_or();
        } catch (const ParseFailure& failure) {
            // Right after a bracket, CPython's rule for an unpacked item before
            // comprehension clauses reads a whole expression there, its rules live.
            if (plain_failure(failure) && rules_live() && star_at > 0 && still_held(star_at - 1)) {
                const Token& open = at_ref(star_at - 1);
                if (tok_is_op(open, P::LSqb) || tok_is_op(open, P::LPar) || tok_is_op(open, P::LBrace))
                    read_comprehension_after_primary(star_at - 1);
            }
            throw;
        }
        ast::Starred::set_value(n, v);
        end_last(n);
        expression_start_ = SIZE_MAX;  // an unpacked operand is no expression CPython reads on after
        return n;
    }
    return named_expression();
}

Node* Parser::named_expression() {
    SecondPassRule invalid_named_expression(*this);
    if (is_name() && tok_is_op(peek(1), P::ColonEqual)) {
        const Token& name = advance();
        ++p_;
        Node* n = node(NK::NamedExpr, name);
        ast::NamedExpr::set_target(n, name_node(name, Ctx::Store));
        // CPython reads the value in its rule for a named expression, tried before the error rule.
        const Rules assignment_expression(*this, 1);
        invalid_named_expression.leave();
        Node* v = expression();
        ast::NamedExpr::set_value(n, v);
        end_last(n);
        return n;
    }
    const std::size_t start = p_;
    Node* e = expression();
    if (is_op(P::ColonEqual)) fail_walrus_target(e);
    if (is_op(P::Equal)) fail_equals_after_item(e, start);
    return e;
}

void Parser::fail_equals_after_item(const Node* e, std::size_t start) {
    // '=' cannot follow a named expression: CPython guesses a comparison was
    // meant (not in a reading made with its rules off).
    if (is_op(P::Equal) && comma_guesses_ == 0 && (e->kind == NK::Name || mistaken_equals_target(e, grouped_before(e, p_)))) {
        if (const Node* value = value_after_equals(p_)) {
            // A name in parentheses is no bare name to that guess.
            if (e->kind == NK::Name && !tok_is_op(at_ref(start), P::LPar)) fail_name_before_equals(e, value);
            fail_assigned_here(e);
        }
    }
}

Node* Parser::expression() {
    const Token& first = cur_ref();
    const Pos st{first.lineno, first.col};
    // A lone name or number before a delimiter is by far the commonest expression;
    // it needs neither the trailers of a primary nor the operator levels.
    // (CPython descends its whole precedence ladder to it: this rule and 22 more.)
    if (((first.type == TokenType::Name && first.code == 0) || first.type == TokenType::Number) && p_ != memo_item_) {
        const Token& after = at_ref(p_ + 1);
        if (after.type == TokenType::Newline) {
            reach_leaf(23);
            return atom();
        }
        if (after.type == TokenType::Op) {
            switch (static_cast<P>(after.code)) {
                case P::Comma: case P::RPar: case P::RSqb: case P::RBrace: case P::Colon: case P::Equal:
                case P::Semi:
                    reach_leaf(23);
                    return atom();
                default:
                    break;
            }
        }
    }
    Guard g(*this, 1);
    SecondPassRule invalid_expression(*this);
    if (p_ == memo_item_) return expression_from_memo();
    expression_start_ = p_;
    const Enclosing enclosing(*this, p_);
    {
        // Only 'print' and 'exec' can be such a statement: a cheap look at the name's length first.
        const Token& lead = cur_ref();
        const std::uint32_t length = lead.end - lead.start;
        if (!legacy_found_ && lead.type == TokenType::Name && (length == 4 || length == 5)) note_legacy_statement();
    }
    Node* body;
    // Looking past the first token may have moved the window: first is not used again.
    if (starts_primary(cur_ref())) {
        // Most other expressions are one primary (a call, an attribute, a subscript...):
        // parsed first, it goes through the operator levels only when an operator follows.
        // The rules above CPython's primary, from disjunction to await_primary.
        const Rules ladder(*this, 19);
        Lead lead{primary(), st};
        if (!continues_operand(cur_ref())) return lead.node;
        body = boolop(true, &lead);
    } else {
        if (is_kw(K::Lambda)) {
            // (That error rule reads no lambda.)
            invalid_expression.leave();
            return lambdef();
        }
        body = disjunction();
    }
    if (!is_kw(K::If)) return body;
    // With CPython's rules off, a conditional that does not finish gives back
    // its first part: nothing is named there.
    if (rules_off_ > 0) return conditional_or_body(body, st);
    ++p_;
    Node* test;
    const std::size_t test_start = p_;
    try {
        // The condition is no expression of its own: no comma is guessed at after it.
        const Enclosing none(*this, SIZE_MAX);
        test = disjunction();
    } catch (const ParseFailure& failure) {
        if (!plain_failure(failure)) throw;
        // CPython's rule for a missing 'else' takes the longest condition that parses.
        const int reach_line = static_cast<int>(at_ref(furthest()).lineno);
        test = longest_prefix(test_start, furthest(), PrefixRule::Disjunction);
        if (!test || is_kw(K::Else) || is_op(P::Colon)) throw;
        fail_node_reaching(body, "expected 'else' after 'if' expression", test, reach_line);
    }
    if (!is_kw(K::Else)) {
        if (is_op(P::Colon)) fail();
        fail_node_reaching(body, "expected 'else' after 'if' expression", test);
    }
    ++p_;
    // The conditional's last part is read after the error rule is over.
    invalid_expression.leave();
    return conditional(body, test, expression(), st);
}

Node* Parser::read_rules_off(PrefixRule rule, std::size_t* far) {
    const std::size_t start = p_;
    const auto went_over = [&] {
        rules_off_from_ = start;
        rules_off_to_ = furthest();
        if (far) *far = furthest();
    };
    try {
        NoCommaGuesses off(*this);
        const Setting<int> rules_off(rules_off_, rules_off_ + 1);
        const Setting<int> taken_again(live_depth_, -1);
        Node* read = rule == PrefixRule::BitwiseOr    ? bitwise_or()
                     : rule == PrefixRule::Expression ? expression()
                                                      : disjunction();
        went_over();
        return read;
    } catch (const ParseFailure& failure) {
        if (failure.from_tokenizer || first_pass_error(failure)) throw;
    }
    went_over();
    // The tokens that reading fetched count against a bracket left open.
    note_look(static_cast<int>(at_ref(furthest()).lineno));
    // With the rules off what does not finish gives back its longest start.
    if (Node* prefix = longest_prefix(start, furthest(), rule)) return prefix;
    fail_at(at_ref(furthest()), "invalid syntax");
}

Node* Parser::expression_from_memo() {
    const Setting<std::size_t> once(memo_item_, SIZE_MAX);
    const Pos st = cur_pos();
    // Only the expression's own rules run afresh: its disjunctions, a
    // lambda's body and a conditional's last part are as that reading left them.
    if (is_kw(K::Lambda)) {
        const Setting<std::size_t> body_again(lambda_body_again_, p_);
        return lambdef();
    }
    Node* body = read_rules_off(PrefixRule::Disjunction);
    // The comma guess after it is one of those rules: it reads what follows
    // afresh, its rules off.
    try {
        // What the item's reading went over stays the memo's, whatever the guess reads.
        const Setting<std::size_t> off_from(rules_off_from_, rules_off_from_), off_to(rules_off_to_, rules_off_to_);
        guess_missing_comma(body);
    } catch (ParseFailure& failure) {
        failure.new_reading = true;
        throw;
    }
    if (!is_kw(K::If)) return body;
    ++p_;
    Node* test = read_rules_off(PrefixRule::Disjunction);
    if (!is_kw(K::Else)) {
        if (is_op(P::Colon)) fail();
        fail_node_reaching(body, "expected 'else' after 'if' expression", test);
    }
    ++p_;
    Node* orelse = read_rules_off(PrefixRule::Expression);
    return conditional(body, test, orelse, st);
}

Node* Parser::conditional(Node* body, Node* test, Node* orelse, Pos st) {
    Node* n = node(NK::IfExp, st);
    ast::IfExp::set_test(n, test);
    ast::IfExp::set_body(n, body);
    ast::IfExp::set_orelse(n, orelse);
    end_last(n);
    return n;
}

Node* Parser::conditional_or_body(Node* body, Pos st) {
    const std::size_t at_if = p_;
    Pin pin(*this, at_if);
    ++p_;
    try {
        Node* test = disjunction();
        if (accept_kw(K::Else)) {
            const std::size_t orelse_at = p_;
            try {
                return conditional(body, test, expression(), st);
            } catch (const ParseFailure& failure) {
                if (!plain_failure(failure)) throw;
            }
            // Its last part gives back the longest start that parses.
            if (Node* orelse = longest_prefix(orelse_at, readable_up_to(furthest()), PrefixRule::Expression))
                return conditional(body, test, orelse, st);
        }
    } catch (const ParseFailure& failure) {
        if (!plain_failure(failure)) throw;
    }
    note_reach();
    p_ = at_if;
    return body;
}

Node* Parser::lambdef() {
    Guard g(*this, 1);
    const std::size_t at = p_;
    const Token& kw = advance();
    expression_start_ = SIZE_MAX;  // parameters are no expressions
    Node* n = node(NK::Lambda, kw);
    ast::Lambda::set_args(n, parameters(P::Colon, false));
    const Token colon = expect_op(P::Colon);
    // A format spec right after the ':': the lambda stood unparenthesized in a replacement field.
    if (cur().type == TokenType::FStringMiddle)
        fail_tokens(kw, colon, "f-string: lambda expressions are not allowed without parentheses");
    Node* body = nullptr;
    if (at == lambda_body_again_) {
        // Read then with every error rule off: only the first pass's own errors
        // stand, and a body that does not finish gives back its longest start.
        body = read_rules_off(PrefixRule::Expression);
    } else {
        body = expression();
    }
    ast::Lambda::set_body(n, body);
    end_last(n);
    return n;
}

bool Parser::starts_primary(const Token& t) {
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

bool Parser::continues_operand(const Token& t) {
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

Node* Parser::boolop(bool is_or, const Lead* lead) {
    const Pos st = lead ? lead->pos : cur_pos();
    Node* first = is_or ? boolop(false, lead) : inversion(lead);
    K kw = is_or ? K::Or : K::And;
    if (!is_kw(kw)) return first;
    NodeVec values{first};
    while (accept_kw(kw)) {
        const Rules loop(*this, 2);  // CPython's loop over the operands, and its group
        values.push_back(is_or ? boolop(false) : inversion());
    }
    Node* n = node(NK::BoolOp, st);
    n->tag = static_cast<std::uint8_t>(is_or ? Op::Or : Op::And);
    ast::BoolOp::set_values(n, list(values));
    end_last(n);
    return n;
}

Node* Parser::disjunction() {
    const Rules ladder(*this, 19);
    return boolop(true);
}

Node* Parser::inversion(const Lead* lead) {
    if (!lead && is_kw(K::Not)) {
        const Guard again(*this, 1);  // (checked: the recursion reaches no primary first)
        const Token& kw = advance();
        Node* n = node(NK::UnaryOp, kw);
        n->tag = static_cast<std::uint8_t>(Op::Not);
        Node* v = inversion();
        ast::UnaryOp::set_operand(n, v);
        end_last(n);
        return n;
    }
    return comparison(lead);
}

bool Parser::compare_op(Op& op) {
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

Node* Parser::binop(Pos st, Node* left, Op op, Node* right) {
    Node* n = node(NK::BinOp, st);
    ast::BinOp::set_left(n, left);
    n->tag = static_cast<std::uint8_t>(op);
    ast::BinOp::set_right(n, right);
    end_last(n);
    return n;
}

bool Parser::binary_operator(const Token& t, int& level, Op& op) {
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

Node* Parser::binary_level(int min_level, const Lead* lead) {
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

Node* Parser::bitwise_or() {
    const Rules ladder(*this, 15);  // from bitwise_or to await_primary
    return binary_level(0);
}

Node* Parser::factor(const Lead* lead) {
    if (lead) return power(lead);
    const Token& t = cur_ref();
    Op op;
    if (tok_is_op(t, P::Plus)) op = Op::UAdd;
    else if (tok_is_op(t, P::Minus)) op = Op::USub;
    else if (tok_is_op(t, P::Tilde)) op = Op::Invert;
    else return power();
    const Pos st{t.lineno, t.col};
    const Guard again(*this, 1);  // (checked: the recursion reaches no primary first)
    ++p_;
    Node* n = node(NK::UnaryOp, st);
    n->tag = static_cast<std::uint8_t>(op);
    Node* v = factor();
    ast::UnaryOp::set_operand(n, v);
    end_last(n);
    return n;
}

Node* Parser::primary() {
    const PrimaryRules rules(*this);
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
            ast::Attribute::set_value(a, e);
            ast::Attribute::set_attr(a, name_ref(name));
            end_at(a, name);
            e = a;
        } else if (trailer == P::LPar) {
            const Token& open = advance();
            Node* c = node(NK::Call, st);
            ast::Call::set_func(c, e);
            NodeVec args, keywords;
            // Not pinned: a long argument list need not be kept for an error path.
            const std::size_t open_at = p_ - 1;
            try {
                // CPython reads a first argument as a generator's first (genexp, its group).
                const Guard generator(*this, 2);
                call_arguments(args, keywords, &open);
                if (!is_op(P::RPar)) fail();
            } catch (const ParseFailure& failure) {
                if (failure.from_tokenizer || !rules_live() || !still_held(open_at)) throw;
                if (tok_is_op(at_ref(open_at + 1), P::Star)) read_comprehension_after_primary(open_at);
                fail_after_failed_trailer(e, open_at, failure);
            }
            const Token& close = expect_op(P::RPar);
            expression_start_ = enclosing_expression_;  // the call is the expression read last
            ast::Call::set_args(c, list(args));
            ast::Call::set_keywords(c, list(keywords));
            end_at(c, close);
            if (args.size() == 1 && args[0]->kind == NK::GeneratorExp && args[0]->lineno == 0) {
                args[0]->lineno = open.lineno;
                args[0]->col_offset = open.col;
                end_at(args[0], close);
            }
            e = c;
        } else if (trailer == P::LSqb) {
            const std::size_t open_at = p_++;  // not pinned, as for a call
            Node* s = node(NK::Subscript, st);
            ast::Subscript::set_value(s, e);
            Node* slice = nullptr;
            const std::size_t start = expression_start_;
            try {
                const Guard rules(*this, 2);  // slices, slice
                slice = slices();
            } catch (const ParseFailure& failure) {
                // An empty subscript: CPython's primary ends before the '[', and
                // what follows is read as a list (a missing comma, inside brackets).
                // (The '[' is looked at first: a token past an error is no look of CPython's.)
                // The expression goes on from where it began, as CPython reads on after it.
                if (p_ == open_at + 1 && is_op(P::RSqb)) {
                    note_reach();
                    // CPython's guess at a comma before that list reads it (and on after it) first.
                    if (rules_live() && still_held(open_at)) guess_before_failed_trailer(e, open_at);
                    p_ = open_at;
                    expression_start_ = start;
                    return e;
                }
                // An error a rule raised inside ends the parse there.
                if (failure.from_tokenizer || !rules_live() || !still_held(open_at) ||
                    !plain_failure(failure))
                    throw;
                read_comprehension_after_primary(open_at);
                fail_after_failed_trailer(e, open_at, failure);
            }
            ast::Subscript::set_slice(s, slice);
            if (!is_op(P::RSqb)) {
                const Node* slice = ast::Subscript(s).slice();
                const bool items = slice->kind == NK::Tuple && !is_op(P::Comma);
                const Node* last = items ? (ast::Tuple(slice).elts().empty() ? nullptr : ast::Tuple(slice).elts().back())
                                         : slice->kind == NK::Tuple ? nullptr : slice;
                if (last && last->kind == NK::Starred) last = ast::Starred(last).value();
                try {
                    fail_after_item(last);
                } catch (const ParseFailure& failure) {
                    if (failure.from_tokenizer || !rules_live() || !still_held(open_at)) throw;
                    read_comprehension_after_primary(open_at);
                    fail_after_failed_trailer(e, open_at, failure);
                }
            }
            const Token& close = advance();
            end_at(s, close);
            e = s;
        } else {
            if (trailer == P::LBrace) read_comprehension_after_primary(p_);
            return e;
        }
    }
}

Node* Parser::slice_item(int comprehension_rules) {
    const Token& start = cur();
    Node* lower = nullptr;
    if (!is_op(P::Colon)) {
        if (is_op(P::Star)) {
            // An unpacked item of a subscript is a whole expression, as in arguments.
            const Token star = advance();
            Node* n = node(NK::Starred, star);
            Node* v = expression();
            if (is_op(P::Equal)) fail_unpacking_assigned(star, "cannot assign to iterable argument unpacking");
            ast::Starred::set_value(n, v);
            end_last(n);
            return n;
        }
        {
            const SecondPassRule comprehension(*this, comprehension_rules);
            lower = named_expression();
        }
        if (!is_op(P::Colon)) return lower;
        // A slice's bounds are plain expressions: "x[a := 1:2]" does not parse.
        if (lower->kind == NK::NamedExpr && !tok_is_op(start, P::LPar)) fail();
    }
    Node* s = node(NK::Slice, start);
    ++p_;  // :
    ast::Slice::set_lower(s, lower);
    if (!is_op(P::Colon) && !is_op(P::Comma) && !is_op(P::RSqb)) ast::Slice::set_upper(s, expression());
    if (accept_op(P::Colon)) {
        if (!is_op(P::Comma) && !is_op(P::RSqb)) ast::Slice::set_step(s, expression());
    }
    end_last(s);
    return s;
}

Node* Parser::slices() {
    const Token& start = cur();
    Node* first = slice_item(2);  // (genexp, its error rule)
    if (!is_op(P::Comma)) {
        if (first->kind == NK::Starred) {
            Node* tup = node(NK::Tuple, start);
            ast::Tuple::set_elts(tup, list({first}));
            end_last(tup);
            return tup;
        }
        return first;
    }
    NodeVec elts{first};
    while (accept_op(P::Comma)) {
        if (is_op(P::RSqb)) break;
        const Guard later(*this, 3);  // a gather's loop, the item's group
        elts.push_back(slice_item(1));
    }
    Node* tup = node(NK::Tuple, start);
    ast::Tuple::set_elts(tup, list(elts));
    end_last(tup);
    return tup;
}

void Parser::call_arguments(NodeVec& args, NodeVec& keywords, const Token* open) {
    bool seen_keyword = false, seen_double_star = false;
    const Node* last_item = nullptr;  // the expression the last argument read ends with
    std::string late_error;                  // an argument out of order, reported after the rest
    // CPython places that error where its reading of the arguments from the
    // first one out of order stops: past the next positional one after a
    // keyword, at a '*' after a '**', else at the end. 0: no keyword yet in
    // that reading, 1: a keyword, 2: a '**'; -1: no reading.
    int late_phase = -1;
    bool late_stopped = false;
    Token late_at;
    std::size_t unpacked = 0;  // how many of the positional arguments are unpacked
    // The values after '**' so far: CPython's rule for a keyword argument
    // reads each with its rules live, reading on after the name it starts with.
    NodeVec double_starred;
    const auto read_on_after_double_starred = [&] {
        if (!rules_live() || comma_guesses_ > 0) return;
        for (const Node* value : double_starred) read_on_after_leads(value);
    };
    try {
    // CPython's rules for the arguments stand four deeper than its generator's
    // first item for a later argument (arguments, args, a gather's loop, an
    // argument's group), three for a first one that is no plain expression.
    for (int later = 0;; later = 4) {
        const int unusual = later ? later : 3;
        // t is used only before the next token is read, so it may point into the window.
        const Token& t = cur_ref();
        if (tok_is_op(t, P::RPar)) break;
        last_item = nullptr;
        const Pos start{t.lineno, t.col};
        if (tok_is_op(t, P::Star)) {
            const Rules argument(*this, unusual);
            // Named only right after the keyword arguments; after a positional one there,
            // CPython's order rule names that instead.
            // After keywords, a '*' the arguments cannot take (no expression starts after it) is
            // named too.
            if (late_error.empty() &&
                (seen_double_star || (seen_keyword && [&] {
                     const std::size_t here = p_;
                     ++p_;
                     const bool operand = expression_or_start() != nullptr;
                     p_ = here;
                     return !operand;
                 }()))) {
                read_on_after_double_starred();
                fail("iterable argument unpacking follows keyword argument unpacking");
            }
            if (late_phase == 2 && !late_stopped) {
                late_at = cur();
                late_stopped = true;
            }
            const std::size_t star_at = p_;
            const Token star = advance();
            Node* n = node(NK::Starred, start);
            Node* v = nullptr;
            try {
                // A second pass reads a later one in its error rule for unpacking; a first
                // one first as a generator's, one rule shorter than the arguments' way.
                const SecondPassRule unpacking(*this, later ? 1 : -1);
                v = expression();
            } catch (const ParseFailure& failure) {
                // After unpacked arguments alone, which CPython reads as keyword arguments
                // too, a '*' without an expression that parses is named the same way.
                if (!plain_failure(failure) || !rules_live() || !late_error.empty() ||
                    args.empty() || unpacked != args.size())
                    throw;
                p_ = star_at + 1;
                if (expression_or_start()) throw;
                p_ = star_at;
                fail("iterable argument unpacking follows keyword argument unpacking");
            }
            ++unpacked;
            if (is_op(P::Equal)) fail_unpacking_assigned(star, "cannot assign to iterable argument unpacking");
            ast::Starred::set_value(n, v);
            end_last(n);
            // Clauses after an unpacked argument that is not the only one: CPython names the generator.
            if (!args.empty() && at_comprehension_clause()) fail_bare_generator(n, nullptr);
            args.push_back(n);
            last_item = v;
        } else if (tok_is_op(t, P::DoubleStar)) {
            const Rules argument(*this, unusual);
            const Token stars = advance();
            Node* k = node(NK::keyword, start);
            ast::Keyword::set_arg(k, TextRef::none());
            Node* v = nullptr;
            {
                const SecondPassRule invalid_kwarg(*this);  // its last form reads the value after '**'
                v = expression();
            }
            if (is_op(P::Equal)) fail_unpacking_assigned(stars, "cannot assign to keyword argument unpacking");
            double_starred.push_back(v);
            // CPython's second pass reads clauses after the arguments so far (when none is out
            // of order): after two positional ones or more that is a generator left bare.
            if (trials_ == 0 && late_error.empty() && at_comprehension_clause()) {
                if (args.size() >= 2) fail_bare_generator(args.back(), nullptr);
                const std::size_t here = p_, reach = reach_;
                comprehension_clauses_follow();
                note_fetched(furthest());
                p_ = here;
                reach_ = reach;
            }
            ast::Keyword::set_value(k, v);
            end_last(k);
            keywords.push_back(k);
            seen_double_star = true;
            if (late_phase >= 0) late_phase = 2;
            last_item = v;
        } else if (tok_is_name(t) && tok_is_op(at_ref(p_ + 1), P::Equal)) {
            const Rules argument(*this, unusual);
            const Token& name = advance();
            const Token& equals = advance();
            // (After one out of order, CPython's rule for that cannot match: its order rule names it.)
            if ((is_op(P::Comma) || is_op(P::RPar)) && late_error.empty())
                fail_tokens(name, equals, "expected argument value expression");
            Node* k = node(NK::keyword, name);
            ast::Keyword::set_arg(k, name_ref(name));
            Node* v = nullptr;
            {
                const SecondPassRule invalid_kwarg(*this);  // tried first there, it reads the value
                v = expression();
            }
            int clauses_line = 0;  // how far the clauses were read counts against a bracket left open
            // An error those clauses raise (a target that cannot be assigned to) stands.
            // (With CPython's rules off there is no such reading.)
            bool clauses = false;
            if (comma_guesses_ == 0 && at_comprehension_clause()) {
                clauses = reads_ahead_raising(
                    [&] {
                        const Setting<int> live(live_depth_, trials_);
                        const bool read = comprehension_clauses(true) != nullptr;
                        clauses_line = static_cast<int>(at_ref(furthest()).lineno);
                        return read;
                    },
                    &clauses_line);
            }
            note_look(clauses_line);
            if (clauses) {
                ParseFailure failure = failure_at(name, "invalid syntax. Maybe you meant '==' or ':=' instead of '='?");
                failure.problem.end_lineno = static_cast<int>(equals.end_lineno);
                failure.problem.end_col = static_cast<int>(equals.end_col);
                failure.reach_line = clauses_line;
                throw failure;
            }
            ast::Keyword::set_value(k, v);
            end_last(k);
            keywords.push_back(k);
            seen_keyword = true;
            if (late_phase == 0) late_phase = 1;
            last_item = v;
        } else {
            const Rules argument(*this, later);
            // CPython reads a positional argument without the mistaken-'=' guesses of
            // named expressions: its rules for keyword arguments judge a '=' after it.
            const bool walrus = is_name() && tok_is_op(peek(1), P::ColonEqual);  // t may be gone: peek reads on
            Node* v = nullptr;
            if (seen_keyword || seen_double_star) {
                // After keyword arguments CPython's first pass reads no positional
                // one: it looks at a first name's next token at most, and its plain
                // error stands there.
                const std::size_t first = p_;
                const Token lead = cur();
                const std::size_t reach_before = reach_;
                // A reading with every rule off (the comma guess's too) reads no further, as CPython's first pass.
                if (rules_off_ > 0 || comma_guesses_ > 0) fail_at(at_ref(tok_is_name(lead) ? first + 1 : first), "invalid syntax");
                try {
                    // Its dictionaries are new to CPython's second pass.
                    const Setting<SecondPassFrom> second_pass(second_pass_from_, second_pass_from_.from_at_latest(lead));
                    v = walrus ? named_expression() : expression();
                } catch (ParseFailure& failure) {
                    // A tokenizer error met past what that look reads (a first name's
                    // next token, or a first token of another kind) is met by the second
                    // pass only: an error the first pass raises comes first.
                    // (So is an error of a rule's action there: that look runs none.)
                    if (failure.from_tokenizer) {
                        const int line = failure.problem.lineno, col = failure.problem.col;
                        const int lead_line = static_cast<int>(lead.end_lineno), lead_end = static_cast<int>(lead.end_col);
                        const bool past = tok_is_name(lead) ? furthest() > first + 1
                                                            : line > lead_line || (line == lead_line && col >= lead_end);
                        if (past) failure.second_look = true;
                    } else if (first_pass_error(failure)) {
                        failure.second_look = true;
                    }
                    if (!plain_failure(failure))
                        throw;
                    // CPython's second pass reads the arguments from the first one out of
                    // order on: with a start of this one that parses, or with one out of
                    // order before it, the order is named where that reading stopped.
                    const std::size_t far = looked_far_ > furthest() && still_held(looked_far_) ? looked_far_ : furthest();
                    const int far_line = static_cast<int>(at_ref(far).lineno);
                    const std::string order = seen_double_star ? "positional argument follows keyword argument unpacking"
                                                               : "positional argument follows keyword argument";
                    // (After 'name :=' nothing is given back: CPython's rule commits there.)
                    if (trials_ == 0 && !walrus &&
                        (!late_error.empty() || longest_prefix(first, far, PrefixRule::Expression))) {
                        ParseFailure late = failure_at(at_ref(far), late_error.empty() ? order : late_error);
                        late.reach_line = std::max(failure.reach_line, far_line);
                        throw late;
                    }
                    const std::size_t stop = tok_is_name(at_ref(first)) ? first + 1 : first;
                    ParseFailure moved = failure_at(at_ref(stop), "invalid syntax");
                    moved.reach_line = std::max(failure.reach_line, failure.problem.lineno);
                    // The first pass stopped there: what that reading looked at past it is no reach of its own.
                    reach_ = std::max(reach_before, stop);
                    p_ = stop;
                    throw moved;
                }
                // A ':=' after it: CPython's rule for the order reads no argument there,
                // and the first pass's plain error stands.
                // With one out of order before it, that rule names the order at the ':=', the last token it fetched.
                if (is_op(P::ColonEqual) && !walrus && trials_ == 0) {
                    if (!late_error.empty()) throw failure_at(cur(), late_error);
                    fail_at(at_ref(tok_is_name(at_ref(first)) ? first + 1 : first), "invalid syntax");
                }
            } else {
                v = walrus ? named_expression() : expression();
            }
            // A lone name before what starts another expression: CPython's second pass
            // reads on after it (a string after it, say, with its rules live). Its guess at
            // a missing comma after the name comes first, where one is made.
            if (v->kind == NK::Name && trials_ == 0 && !is_op(P::LPar) && starts_expression()) {
                guess_missing_comma(v);
                read_on_after_name(token_index_of(v));
            }
            const Token& after = cur_ref();
            if (tok_is_kw(after, K::For) || tok_is_kw(after, K::Async)) {
                if ((seen_keyword || seen_double_star) && trials_ == 0) {
                    // With one out of order before, CPython's rule for a generator among the
                    // arguments never reaches this one: its order rule names the first where
                    // the reading stopped.
                    if (!late_error.empty()) throw failure_at(late_stopped ? late_at : cur(), late_error);
                    // Else clauses that do not parse leave this one to the order rule, named
                    // at the furthest token they read.
                    const std::size_t here = p_, reach = reach_;
                    const NodeList* clauses = nullptr;
                    try {
                        clauses = comprehension_clauses(true);
                    } catch (const ParseFailure& failure) {
                        if (failure.from_tokenizer || failure.problem.message != "invalid syntax") throw;
                    }
                    if (!clauses) {
                        const Token far = at_ref(furthest());
                        p_ = here;
                        reach_ = reach;
                        ParseFailure late = failure_at(far, seen_double_star ? "positional argument follows keyword argument unpacking"
                                                                             : "positional argument follows keyword argument");
                        late.reach_line = static_cast<int>(far.lineno);
                        throw late;
                    }
                    fail_bare_generator(v, clauses);
                }
                if (!args.empty() || !keywords.empty()) fail_bare_generator(v, nullptr);
                if (!open) {
                    // A class's bases are no call: a lone generator there is named only
                    // when more arguments follow it.
                    const std::size_t here = p_, reach = reach_;
                    if (trials_ == 0 && comprehension_clauses_follow() && is_op(P::Comma)) {
                        read_arguments_after_generator();
                        p_ = here;
                        fail_bare_generator(v, nullptr);
                    }
                    p_ = here;
                    reach_ = reach;
                    fail();
                }
                Node* g = t_.new_node(NK::GeneratorExp);
                ast::GeneratorExp::set_elt(g, v);
                // (for_if_clauses, its loop, for_if_clause, below genexp)
                ast::GeneratorExp::set_generators(g, comprehension_clauses(false, 2));
                // Only a comma after the clauses makes CPython name the generator; anything
                // else is a plain syntax error where it stands.
                if (is_op(P::Comma)) {
                    // CPython's rule names only a plain expression there, not a named one,
                    // and reads nothing after it then.
                    if (walrus) fail();
                    read_arguments_after_generator();
                    fail_bare_generator(v, ast::GeneratorExp(g).generators_list());
                }
                if (!is_op(P::RPar)) fail();
                args.push_back(g);  // positions are set by the caller from the parentheses
                return;
            }
            if (tok_is_op(after, P::Equal) && !walrus) {
                const Token& first = at_ref(token_index_of(v));
                const bool constant = first.end_lineno == v->end_lineno && first.end_col == v->end_col_offset &&
                                      (tok_is_kw(first, K::True) || tok_is_kw(first, K::False) || tok_is_kw(first, K::NoneValue));
                ParseFailure failure =
                    failure_at(first, constant ? "cannot assign to " + std::string(text(first))
                                               : "expression cannot contain assignment, perhaps you meant \"==\"?");
                failure.problem.end_lineno = static_cast<int>(after.end_lineno);
                failure.problem.end_col = static_cast<int>(after.end_col);
                failure.reach_line = static_cast<int>(after.lineno);  // the '=' read counts against a bracket left open
                throw failure;
            }
            // CPython reads the remaining arguments first and reports after them.
            if (late_phase >= 1 && !late_stopped) {
                late_at = cur();
                late_stopped = true;
            }
            if (late_error.empty() && seen_double_star) late_error = "positional argument follows keyword argument unpacking";
            if (late_error.empty() && seen_keyword) late_error = "positional argument follows keyword argument";
            if (!late_error.empty() && late_phase < 0) late_phase = 0;
            args.push_back(v);
            last_item = v;
        }
        if (!accept_op(P::Comma)) break;
    }
    } catch (ParseFailure& failure) {
        // Arguments that stop parsing after one out of order: CPython's rule for
        // their order still matches before them, and names it where the tokens end.
        if (late_error.empty() || trials_ > 0 || !plain_failure(failure)) throw;
        failure.problem.message = late_error;
        throw;
    }
    // CPython's second pass reads all arguments before it judges their order,
    // and a comma left out among them is found on the way.
    if (!is_op(P::RPar)) guess_missing_comma(last_item);
    if (!late_error.empty()) {
        if (late_stopped) throw failure_at(late_at, late_error);
        // Where a look of the second pass after a name read further, the reading stopped there.
        if (looked_far_ > p_ && still_held(looked_far_)) throw failure_at(at_ref(looked_far_), late_error);
        fail(late_error);
    }
    if (!is_op(P::RPar)) fail_after_item(last_item);
}

NodeList* Parser::comprehension_clauses(bool reading, int rules) {
    // (A list's, a set's and a dictionary's comprehension rule takes the place of
    // the display's two; a call's generator stands below its own.)
    const Rules above(*this, rules);
    NodeVec gens;
    const Enclosing none(*this, SIZE_MAX);
    while (is_kw(K::For) || (is_kw(K::Async) && tok_is_kw(peek(1), K::For))) {
        const std::size_t clause_at = p_;
        Pin pin_clause(*this, reading ? clause_at : pin_);
        try {
        Node* c = t_.new_node(NK::comprehension);
        if (accept_kw(K::Async)) ast::Comprehension::set_is_async(c, 1);
        ++p_;  // for
        const std::size_t targets = p_;
        try {
            ast::Comprehension::set_target(c, star_targets());
            expect_kw(K::In);
        } catch (const ParseFailure& failure) {
            // (Targets are named in a reading ahead only where it has CPython's rules live.)
            if (failure.from_tokenizer || !rules_live()) throw;
            fail_for_targets(targets, failure);
        }
        // Clauses read disjunctions, where CPython's second pass does not read on.
        expression_start_ = SIZE_MAX;
        if (!reading) {
            ast::Comprehension::set_iter(c, disjunction());
        } else {
            // An error rule's reading takes the longest start of the iterable
            // that parses, as CPython's rules give back what they cannot finish.
            const std::size_t iter_start = p_;
            Pin pin(*this, iter_start);
            try {
                ast::Comprehension::set_iter(c, disjunction());
            } catch (const ParseFailure& failure) {
                if (!plain_failure(failure) || !still_held(iter_start)) throw;
                const std::size_t far = furthest();
                Node* iter = longest_prefix(iter_start, far, PrefixRule::Disjunction);
                if (!iter) throw;
                reach_ = std::max(reach_, far);
                ast::Comprehension::set_iter(c, iter);
            }
        }
        NodeVec ifs;
        while (is_kw(K::If)) {
            // A condition that does not parse ends the clauses before its 'if', as
            // CPython's repetition gives back what it cannot finish.
            const std::size_t at_if = p_++;
            expression_start_ = SIZE_MAX;
            Pin pin(*this, reading ? at_if : pin_);
            try {
                const Rules condition(*this, 2);  // a loop over the conditions, its group
                ifs.push_back(disjunction());
            } catch (const ParseFailure& failure) {
                if (!plain_failure(failure) ||
                    !still_held(at_if))
                    throw;
                const std::size_t far = furthest();
                reach_ = std::max(reach_, far);
                Node* test = reading ? longest_prefix(at_if + 1, far, PrefixRule::Disjunction) : nullptr;
                if (test) {
                    ifs.push_back(test);
                    continue;
                }
                p_ = at_if;
                break;
            }
        }
        ast::Comprehension::set_ifs(c, list(ifs));
        gens.push_back(c);
        } catch (const ParseFailure& failure) {
            // An error rule's reading keeps the clauses before one that does
            // not parse, as CPython's repetition gives back what it cannot finish.
            if (!reading || gens.empty() || !plain_failure(failure) || !still_held(clause_at)) throw;
            p_ = clause_at;
            break;
        }
        // Nor after an expression nested in them (a call's argument, say).
        expression_start_ = SIZE_MAX;
    }
    // (An error rule's reading ends the clauses before an 'async' without its 'for'.)
    if (is_kw(K::Async) && !reading) fail();
    return list(gens);
}

Node* Parser::star_target() {
    if (is_op(P::Star)) {
        const Token& star = advance();
        if (is_op(P::Star)) fail();
        Node* n = node(NK::Starred, star);
        Node* v = star_target();
        ast::Starred::set_value(n, v);
        end_last(n);
        return n;
    }
    return primary();
}

Node* Parser::star_targets() {
    const Enclosing none(*this, SIZE_MAX);
    const Token& st = cur();
    Node* first = star_target();
    Node* result = first;
    if (is_op(P::Comma)) {
        // Each item is judged where it ends: CPython's first pass stops after the first that is no target.
        set_context(first, Ctx::Store);
        NodeVec elts{first};
        while (accept_op(P::Comma)) {
            if (is_kw(K::In) || is_op(P::Equal)) break;
            elts.push_back(star_target());
            set_context(elts.back(), Ctx::Store);
        }
        result = node(NK::Tuple, st);
        ast::Tuple::set_elts(result, list(elts));
        end_last(result);
    }
    set_context(result, Ctx::Store);
    return result;
}

Node* Parser::atom() {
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
                case NumberValue::Kind::Int: n->const_tag = ConstTag::Int; ast::Constant::value_slot(n).integer = v.integer; break;
                case NumberValue::Kind::BigInt: n->const_tag = ConstTag::BigInt; ast::Constant::value_slot(n).text = t_.add_side_text(v.digits); break;
                case NumberValue::Kind::Float: n->const_tag = ConstTag::Float; ast::Constant::value_slot(n).real = v.real; break;
                case NumberValue::Kind::Complex: n->const_tag = ConstTag::Complex; ast::Constant::value_slot(n).real = v.real; break;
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
                // The atom's rule, and those from the bracket to its first item's expression
                // (a tuple's, a list's, a dictionary's key tried first); later items are deeper.
                case P::LPar: { Guard g(*this, 1 + 5); return paren_atom(); }
                case P::LSqb: { Guard g(*this, 1 + 6); return list_atom(); }
                case P::LBrace: { Guard g(*this, 1 + 6); return brace_atom(); }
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

Node* Parser::paren_atom() {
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
    if (is_op(P::DoubleStar)) {
        // CPython's second pass reads an expression after it, with its rules live
        // (a reading with them off, the comma guess's, reads nothing there).
        const Token stars = advance();
        note_look(static_cast<int>(cur().lineno));  // it looks at the token after the '**' at least
        if (starts_expression() && rules_live() && comma_guesses_ == 0) {
            const std::size_t here = p_, reach = reach_;
            try {
                const Node* value = expression();
                if (is_op(P::RPar)) fail_at(stars, "cannot use double starred expression here");
                guess_missing_comma(value);
                read_on_after_expression(value, true);
            } catch (const ParseFailure& failure) {
                if (failure.from_tokenizer || failure.problem.message != "invalid syntax") throw;
            }
            // How far that reading went counts against a bracket left open.
            note_look(static_cast<int>(at_ref(furthest()).lineno));
            p_ = here;
            reach_ = reach;
        }
        --p_;
        fail();
    }
    Node* first = star_named_expression();
    fail_first_unpacking_assigned(first);
    if (first->kind == NK::Starred && !is_op(P::RPar) && !is_op(P::Comma) && rules_live()) {
        // CPython's rule for a parenthesized unpacking reads a whole expression after the '*'.
        const Token star = at(token_index_of(first));
        const Node* value = nullptr;
        if (reads_ahead([&] {
                p_ = token_index_of(first) + 1;
                value = expression();
                return is_op(P::RPar);
            }))
            fail_span(star, value->end_lineno, value->end_col_offset, "cannot use starred expression here");
    }
    if (is_kw(K::For) || is_kw(K::Async)) {
        if (first->kind == NK::Starred) fail_unpacked_comprehension(first);
        Node* g = node(NK::GeneratorExp, open);
        ast::GeneratorExp::set_elt(g, first);
        ast::GeneratorExp::set_generators(g, comprehension_clauses());
        close_display(g, P::RPar);
        return g;
    }
    if (is_op(P::RPar)) {
        ++p_;
        if (first->kind == NK::Starred) {
            // CPython's rule for it reads a whole expression after the '*', its rules live:
            // a print statement there is named first.
            if (rules_live()) {
                const std::size_t after = token_index_of(first) + 1;
                reads_ahead([&] {
                    const Setting<int> live(live_depth_, trials_);
                    p_ = after;
                    return expression() != nullptr;
                });
            }
            fail_node(first, "cannot use starred expression here");
        }
        return first;
    }
    if (!is_op(P::Comma)) fail_after_first_item(first);
    NodeVec elts{first};
    while (accept_op(P::Comma)) {
        if (is_op(P::RPar)) break;
        const Guard later(*this, elts.size() == 1 ? 2 : 3);
        elts.push_back(star_named_expression());
    }
    if (!is_op(P::RPar)) fail_after_item(elts.back());
    const Token& close = advance();
    Node* n = node(NK::Tuple, open);
    ast::Tuple::set_elts(n, list(elts));
    end_at(n, close);
    return n;
}

Node* Parser::list_atom() {
    const Token& open = advance();
    NodeVec elts;
    if (!is_op(P::RSqb)) {
        Node* first = star_named_expression();
        fail_first_unpacking_assigned(first);
        if (is_kw(K::For) || is_kw(K::Async)) {
            if (first->kind == NK::Starred) fail_unpacked_comprehension(first);
            Node* c = node(NK::ListComp, open);
            ast::ListComp::set_elt(c, first);
            ast::ListComp::set_generators(c, comprehension_clauses(false, -1));
            close_display(c, P::RSqb);
            return c;
        }
        elts.push_back(first);
        while (accept_op(P::Comma)) {
            if (is_op(P::RSqb) || is_kw(K::For) || is_kw(K::Async)) break;
            const Guard later(*this, 1);
            elts.push_back(star_named_expression());
        }
        // Items before comprehension clauses (an error path: the comma is looked up then).
        if ((is_kw(K::For) || is_kw(K::Async)) && (elts.size() > 1 || tok_is_op(at_ref(p_ - 1), P::Comma))) {
            const Token comma = at(p_ - 1);
            fail_unparenthesized_target(elts[0], elts.size() > 1 ? elts.back() : nullptr, &comma);
        }
    }
    if (!is_op(P::RSqb)) {
        if (elts.size() == 1) fail_after_first_item(elts[0]);
        fail_after_item(elts.empty() ? nullptr : elts.back());
    }
    const Token& close = advance();
    Node* n = node(NK::List, open);
    ast::List::set_elts(n, list(elts));
    end_at(n, close);
    return n;
}

Node* Parser::brace_atom() {
    const Token& open = advance();
    const bool second_pass_only = second_pass_from_.covers(open);
    const Setting<bool> second_pass(second_pass_dict_, second_pass_only);
    const Setting<std::size_t> dict_at(dict_open_at_, p_ - 1);
    // One read with the rules live is known to the readings with them off after it.
    if (second_pass_only && comma_guesses_ == 0 &&
        std::find(live_dicts_.begin(), live_dicts_.end(), p_ - 1) == live_dicts_.end())
        live_dicts_.push_back(p_ - 1);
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
    Node* first = nullptr;
    {
        // A dictionary's key is tried first, and read as no named expression.
        const SecondPassRule key(*this, -1);
        first = star_named_expression();
    }
    fail_first_unpacking_assigned(first);
    if (is_op(P::Colon)) {
        if (first->kind == NK::Starred) fail();  // CPython 3.12 has no word for an unpacked key
        if (first->kind == NK::NamedExpr && !tok_is_op(first_tok, P::LPar)) fail();
        check_dict_value(advance());
        Node* value = expression();
        if (is_kw(K::For) || is_kw(K::Async)) {
            Node* c = node(NK::DictComp, open);
            ast::DictComp::set_key(c, first);
            ast::DictComp::set_value(c, value);
            ast::DictComp::set_generators(c, comprehension_clauses(false, -1));
            close_display(c, P::RBrace);
            return c;
        }
        keys.push_back(first);
        values.push_back(value);
        if (!accept_op(P::Comma)) {
            if (!is_op(P::RBrace)) fail_after_item(value);
            const Token& close = advance();
            Node* n = node(NK::Dict, open);
            ast::Dict::set_keys(n, list(keys));
            ast::Dict::set_values(n, list(values));
            end_at(n, close);
            return n;
        }
        return dict_rest(open, keys, values);
    }
    if (is_kw(K::For) || is_kw(K::Async)) {
        if (first->kind == NK::Starred) fail_unpacked_comprehension(first);
        Node* c = node(NK::SetComp, open);
        ast::SetComp::set_elt(c, first);
        ast::SetComp::set_generators(c, comprehension_clauses(false, -1));
        close_display(c, P::RBrace);
        return c;
    }
    NodeVec elts{first};
    while (accept_op(P::Comma)) {
        if (is_op(P::RBrace) || is_kw(K::For) || is_kw(K::Async)) break;
        const Guard later(*this, 1);
        elts.push_back(star_named_expression());
    }
    if ((is_kw(K::For) || is_kw(K::Async)) && (elts.size() > 1 || tok_is_op(at_ref(p_ - 1), P::Comma))) {
        const Token comma = at(p_ - 1);
        fail_unparenthesized_target(elts[0], elts.size() > 1 ? elts.back() : nullptr, &comma);
    }
    if (!is_op(P::RBrace)) {
        if (elts.size() == 1) fail_after_first_item(elts[0]);
        fail_after_item(elts.back());
    }
    const Token& close = advance();
    Node* n = node(NK::Set, open);
    ast::Set::set_elts(n, list(elts));
    end_at(n, close);
    return n;
}

void Parser::check_dict_value(const Token& colon) {
    if (is_op(P::Comma) || is_op(P::RBrace)) fail_at(colon, "expression expected after dictionary key and ':'");
    if (is_op(P::Star)) {
        const Token star = advance();
        // CPython's first pass reads the value with its rules off, and takes what parses of it;
        // when nothing does, its second pass reads it again with them live. (Where only the
        // second pass reads the dictionary, that live reading is the one.)
        const std::size_t value_at = p_;
        Pin pin(*this, value_at);
        std::size_t far = p_;
        const auto live = [&] {
            p_ = value_at;
            try {
                bitwise_or();
                far = furthest();
            } catch (const ParseFailure& failure) {
                if (!plain_failure(failure)) throw;
                far = readable_up_to(furthest());
                if (!longest_prefix(value_at, far, PrefixRule::BitwiseOr)) throw;
            }
        };
        if (second_pass_dict_ && comma_guesses_ == 0) {
            live();
        } else {
            try {
                read_rules_off(PrefixRule::BitwiseOr, &far);
            } catch (const ParseFailure& failure) {
                if (!plain_failure(failure)) throw;
                live();
            }
        }
        // CPython's range ends where its tokenizer stands: past the token after the value.
        const Token& after = at_ref(far);
        fail_span(star, after.end_lineno, after.end_col - 1, "cannot use a starred expression in a dictionary value");
    }
}

Node* Parser::dict_rest(const Token& open, NodeVec& keys, NodeVec& values) {
    while (!is_op(P::RBrace)) {
        const Guard later(*this, keys.empty() ? 0 : 1);  // a gather's loop past the first item
        if (is_op(P::DoubleStar)) {
            const Token stars = advance();
            keys.push_back(nullptr);
            {
                const Enclosing none(*this, SIZE_MAX);
                const Rules no_pair(*this, -1);  // a '**' item is no key and value pair
                values.push_back(bitwise_or());
            }
            expression_start_ = SIZE_MAX;  // an unpacked mapping is no expression CPython reads on after
            // Only right after the brace, with the clauses and the brace that closes them.
            if (keys.size() == 1 && trials_ == 0 && at_comprehension_clause()) {
                const std::size_t here = p_, reach = reach_;
                Pin pin(*this, here);
                if (comprehension_clauses_follow() && is_op(P::RBrace))
                    fail_at(stars, "dict unpacking cannot be used in dict comprehension");
                p_ = here;
                reach_ = reach;
            }
        } else {
            // The key is the longest expression that parses there.
            const std::size_t key_start = p_;
            Node* key = nullptr;
            try {
                key = expression();
            } catch (const ParseFailure& failure) {
                // CPython's first pass judges a later key, with its error rules off: what
                // they would find inside is not reported; an error its actions raise stops it.
                // (A reading only the second pass makes has its rules live: what they raise stands.)
                if (failure.from_tokenizer || first_pass_error(failure) ||
                    (second_pass_dict_ && comma_guesses_ == 0 && !plain_failure(failure)))
                    throw;
                key = longest_prefix(key_start, furthest(), PrefixRule::Expression);
                if (!key || is_op(P::Colon)) throw;
            }
            keys.push_back(key);
            if (!is_op(P::Colon) && second_pass_dict_ && keys.size() > 1 && comma_guesses_ == 0) {
                // The key's own reading comes first there: a print statement, a comma left out.
                if (legacy_found_ && legacy_failure_.problem.lineno == static_cast<int>(key->lineno) &&
                    legacy_failure_.problem.col == static_cast<int>(key->col_offset))
                    throw legacy_failure_;
                guess_missing_comma(key);
            }
            if (!is_op(P::Colon)) {
                // Read again with the rules off, a dictionary only the second pass reads was
                // judged by that pass's live reading before: nothing is raised here.
                // (One that reading never reached is this reading's first.)
                if (second_pass_dict_ && comma_guesses_ > 0 &&
                    std::find(live_dicts_.begin(), live_dicts_.end(), dict_open_at_) != live_dicts_.end())
                    fail();
                // CPython places this at the key's last character.
                ParseFailure failure;
                // CPython takes the key's last column on the key's first line.
                failure.problem.lineno = static_cast<int>(key->lineno);
                failure.problem.col = static_cast<int>(key->end_col_offset) - 1;
                failure.problem.end_lineno = static_cast<int>(key->end_lineno);
                failure.problem.message = "':' expected after dictionary key";
                failure.reach_line = static_cast<int>(cur().lineno);
                throw failure;
            }
            check_dict_value(advance());
            values.push_back(expression());
        }
        if (!accept_op(P::Comma)) break;
    }
    // A '**' item is no expression CPython would guess about.
    if (!is_op(P::RBrace)) fail_after_item(keys.empty() || !keys.back() ? nullptr : values.back());
    const Token& close = advance();
    Node* n = node(NK::Dict, open);
    ast::Dict::set_keys(n, list(keys));
    ast::Dict::set_values(n, list(values));
    end_at(n, close);
    return n;
}

}  // namespace vantel::python::parsing
