// The error rules: CPython's guesses and wordings for what does not parse.
#include <optional>

#include "python_frontend/parser_internal.h"

namespace vantel::python::parsing {

ParseFailure Parser::failure_at(const Token& t, const std::string& message, ErrorKind kind) {
    SyntaxProblem problem;
    problem.kind = kind;
    problem.lineno = static_cast<int>(t.lineno);
    problem.col = static_cast<int>(t.col);
    problem.end_lineno = static_cast<int>(t.end_lineno);
    problem.end_col = static_cast<int>(t.end_col);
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
        // Looking past the dedents must not reach the tokenizer's error after them: CPython's
        // parser fails at the dedent before its tokenizer reads on.
        bool at_end = false;
        if (t.type == TokenType::Dedent) {
            std::size_t next = p_;
            while (held_or_readable(next) && at_ref(next).type == TokenType::Dedent) ++next;
            at_end = held_or_readable(next) && at_ref(next).type == TokenType::EndMarker;
        }
        f.problem.col = static_cast<int>(t.col) - (at_end ? 0 : 1);
        f.problem.end_col = -2;  // CPython gives such a token no end
    }
    // The end marker has no position of its own in CPython: its plain error
    // stands at column 0, with no end.
    if (t.type == TokenType::EndMarker) {
        if (message == "invalid syntax") f.problem.col = -1;
        f.problem.end_col = f.problem.col == -1 ? -1 : -2;
    }
    return f;
}

void Parser::check_decimal_digits(const Token& t) {
    constexpr std::size_t kMaxDigits = 4300;
    const std::string_view literal = text(t);
    if (literal.size() > 1 && literal[0] == '0' && std::strchr("xXoObB", literal[1])) return;
    const std::size_t digits = literal.size() - static_cast<std::size_t>(std::count(literal.begin(), literal.end(), '_'));
    if (digits <= kMaxDigits) return;
    SyntaxProblem problem;
    problem.lineno = static_cast<int>(t.lineno);
    problem.col = -1;
    problem.end_lineno = problem.lineno;
    problem.message = "Exceeds the limit (4300 digits) for integer string conversion: value has " +
                      std::to_string(digits) +
                      " digits; use sys.set_int_max_str_digits() to increase the limit - Consider hexadecimal "
                      "for huge integer literals to avoid decimal conversion limits.";
    throw ParseFailure{problem};
}

ParseFailure Parser::failure_over(const Node* n, const Node* last, const std::string& message) {
    if (!last) last = n;
    ParseFailure failure;
    failure.problem.lineno = static_cast<int>(n->lineno);
    failure.problem.col = static_cast<int>(n->col_offset);
    failure.problem.end_lineno = static_cast<int>(last->end_lineno);
    failure.problem.end_col = static_cast<int>(last->end_col_offset);
    failure.problem.message = message;
    return failure;
}

void Parser::fail_node(const Node* n, const std::string& message, const Node* last) {
    throw failure_over(n, last, message);
}

void Parser::fail_bare_generator(const Node* element, const NodeList* clauses) {
    // CPython's range ends at the last clause's last condition, or at its iterable.
    // How far the clauses were read counts against a bracket left open.
    int far_line = static_cast<int>(at_ref(furthest()).lineno);
    if (!clauses) {
        // Without clauses that parse there is no generator to name; their
        // targets are judged on the way.
        const std::size_t here = p_, reach = reach_;
        try {
            clauses = comprehension_clauses(true);
        } catch (const ParseFailure& failure) {
            if (failure.from_tokenizer || failure.problem.message != "invalid syntax") throw;
        }
        far_line = std::max(far_line, static_cast<int>(at_ref(furthest()).lineno));
        p_ = here;
        reach_ = reach;
        if (!clauses) {
            note_look(far_line);
            fail();
        }
    }
    const Node* last = nullptr;
    if (list_size(clauses) > 0) {
        ast::Comprehension clause(list_node(clauses, list_size(clauses) - 1));
        last = clause.ifs().empty() ? clause.iter() : clause.ifs().back();
    }
    fail_node_reaching(element, "Generator expression must be parenthesized", last, far_line);
}

void Parser::read_on_after_lead(std::size_t lead) {
    if (!still_held(lead) || !tok_is_name(at_ref(lead))) return;
    const Token& next = at_ref(lead + 1);
    if (tok_is_op(next, P::Star) || tok_is_op(next, P::Minus) || tok_is_op(next, P::Plus) || tok_is_op(next, P::LSqb))
        read_on_after_name(lead, true);
}

void Parser::read_on_after_leads(const Node* read) {
    for (; read; read = last_own_expression(read)) read_on_after_lead(token_index_of(read));
}

void Parser::read_on_after_expression(const Node* read, bool first_live) {
    // The expression of its own it ends with (a lambda's body, say) may be a name alone.
    const Node* last = read;
    for (const Node* own = read; own; own = last_own_expression(own)) last = own;
    if (last->kind != NK::Name) return read_on_after_leads(read);
    for (const Node* own = read; own != last; own = last_own_expression(own)) read_on_after_lead(token_index_of(own));
    if (!is_op(P::LPar) && starts_expression()) read_on_after_name(p_ - 1, first_live);
}

void Parser::read_arguments_after_generator() {
    if (trials_ > 0) return;
    // CPython's rule for it reads the arguments after the comma first, with
    // its rules live: what they raise stands, and how far they went counts
    // against a bracket left open.
    int line = 0;
    reads_ahead_raising(
        [&] {
            const Setting<int> live(live_depth_, trials_);
            ++p_;
            line = static_cast<int>(cur().lineno);
            for (;;) {
                std::optional<Token> unpacking;
                if (is_op(P::Star) || is_op(P::DoubleStar)) {
                    unpacking = advance();
                } else if (is_name() && tok_is_op(peek(1), P::Equal)) {
                    p_ += 2;
                } else if (is_name() && tok_is_op(peek(1), P::ColonEqual)) {
                    const Node* value = named_expression();
                    guess_missing_comma(ast::NamedExpr(value).value());
                    if (!accept_op(P::Comma)) break;
                    continue;
                } else if ((is_kw(K::True) || is_kw(K::False) || is_kw(K::NoneValue)) && tok_is_op(peek(1), P::Equal)) {
                    // Its rule for a keyword argument names a constant before the '='.
                    const Token constant = cur();
                    fail_tokens(constant, peek(1), "cannot assign to " + std::string(text(constant)));
                }
                if (!starts_expression()) break;
                const Token& lead = cur();
                const Node* value = expression();
                // Its rules for an unpacking and for a keyword argument name an expression before a '='.
                if (is_op(P::Equal) && unpacking) {
                    fail_unpacking_assigned(*unpacking, tok_is_op(*unpacking, P::Star)
                                                            ? "cannot assign to iterable argument unpacking"
                                                            : "cannot assign to keyword argument unpacking");
                } else if (is_op(P::Equal)) {
                    fail_tokens(lead, cur(), "expression cannot contain assignment, perhaps you meant \"==\"?");
                }
                guess_missing_comma(value);
                if (!accept_op(P::Comma)) break;
            }
            line = std::max(line, static_cast<int>(at_ref(furthest()).lineno));
            return true;
        },
        &line);
    note_look(line);
}

void Parser::fail_node_reaching(const Node* n, const std::string& message, const Node* last, int reach_line) {
    ParseFailure failure = failure_over(n, last, message);
    failure.reach_line = std::max(reach_line, static_cast<int>(cur().lineno));
    throw failure;
}

void Parser::fail_tokens(const Token& first, const Token& last, const std::string& message) {
    fail_span(first, last.end_lineno, last.end_col, message);
}

void Parser::fail_span(const Token& first, std::uint32_t end_lineno, std::uint32_t end_col, const std::string& message) {
    ParseFailure failure = failure_at(first, message);
    failure.problem.end_lineno = static_cast<int>(end_lineno);
    failure.problem.end_col = static_cast<int>(end_col);
    throw failure;
}

void Parser::fail_name_before_equals(const Node* target, const Node* value) {
    fail_node_reaching(target, "invalid syntax. Maybe you meant '==' or ':=' instead of '='?", value,
                       value_reach_line_);
}

const Node* Parser::value_after_equals(std::size_t equals, int* reach_line) {
    const std::size_t here = p_, reach = reach_;
    Pin pin(*this, equals);
    p_ = equals + 1;
    Node* value = nullptr;
    std::size_t stop = 0;
    int failed_line = 0;
    try {
        const Setting<SecondPassFrom> second_pass(second_pass_from_, SecondPassFrom{0, 0});
        value = bitwise_or();
    } catch (const ParseFailure& failure) {
        failed_line = static_cast<int>(cur().lineno);
        if (reach_line) *reach_line = failed_line;
        // A particular error inside is what CPython reports first.
        if (!plain_failure(failure)) {
            ParseFailure raised = failure;
            raised.new_reading = true;
            throw raised;
        }
        stop = furthest();
        failed_line = std::max(failed_line, static_cast<int>(at_ref(stop).lineno));
    }
    if (!value) value = longest_prefix(equals + 1, stop, PrefixRule::BitwiseOr);
    const bool fits = value && !is_op(P::Equal) && !is_op(P::ColonEqual);
    // That look at the token after the value counts, and so does how far a failed full read went.
    value_reach_line_ = std::max(failed_line, static_cast<int>(cur().lineno));
    note_fetched(std::max(furthest(), equals + 1));
    looked_line_ = std::max({looked_line_, value_reach_line_, static_cast<int>(at_ref(furthest()).lineno)});
    p_ = here;
    reach_ = reach;
    return fits ? value : nullptr;
}

void Parser::check_assignment_target(Node* target, bool first, bool parenthesized) {
    const std::size_t equals = p_;
    if (first && mistaken_equals_target(target, parenthesized && grouped_before(target, equals)) &&
        target->kind != NK::Name && target->kind != NK::Attribute &&
        target->kind != NK::Subscript && !(target->kind == NK::Yield && !parenthesized) &&
        !(target->kind == NK::YieldFrom && !parenthesized) && value_after_equals(equals))
        fail_assigned_here(target);
    // Items without parentheses, one of them not assignable: the guess falls
    // on the item just before the '='.
    if (first && target->kind == NK::Tuple && !ast::Tuple(target).elts().empty() && !assignable(target) &&
        !tok_is_op(at_ref(equals - 1), P::Comma)) {
        const NodeRange items = ast::Tuple(target).elts();
        const Node* last = items.back();
        // (A first item in parentheses of its own starts after the tuple does.)
        const std::size_t start = token_index_of(target);
        const bool bare = !(tok_is_op(at_ref(start), P::LPar) && closes_right_before(start, equals));
        const bool last_grouped = grouped_before(last, equals);
        if (bare && (last->kind == NK::Name || mistaken_equals_target(last, last_grouped))) {
            if (const Node* value = value_after_equals(equals)) {
                // A name in parentheses is no bare name to that guess.
                if (last->kind == NK::Name && !last_grouped) fail_name_before_equals(last, value);
                fail_assigned_here(last);
            }
        }
    }
    if (assignable(target)) return;
    if ((target->kind == NK::Yield || target->kind == NK::YieldFrom) && !parenthesized)
        fail_node(target, "assignment to yield expression not possible");
    set_context(target, Ctx::Store);  // names the part that cannot be assigned to
}

Node* Parser::longest_prefix(std::size_t start, std::size_t stop, PrefixRule rule) {
    Pin pin(*this, start);
    // A start ends before the token the tokenizer failed on.
    stop = readable_up_to(stop);
    if (stop <= start) return nullptr;
    const std::size_t here = p_;
    // Only a run that closes every bracket it opens can parse whole, and the
    // tries are bounded so that hostile text costs no more than a few parses.
    const std::uint8_t level = start > 0 ? at_ref(start - 1).level : 0;
    constexpr int kMostTries = 64;
    int tries = 0;
    for (std::size_t end = stop; end > start && tries < kMostTries; --end) {
        if (at_ref(end - 1).level != level) continue;
        if (prefix_budget_ < end - start) break;
        prefix_budget_ -= end - start;
        ++tries;
        // The try ends the tokens with a stand-in '}' in the token window.
        Token& slot = ring_[end & mask_];
        const Token kept = slot;
        slot.type = TokenType::Op;
        slot.code = static_cast<std::uint8_t>(P::RBrace);
        const Arena::Mark arena = t_.arena.mark();
        Node* prefix = nullptr;
        p_ = start;
        const bool whole = reads_ahead([&] {
            switch (rule) {
                case PrefixRule::FieldExpression: prefix = is_kw(K::Yield) ? yield_expr() : star_expressions(); break;
                case PrefixRule::BitwiseOr: prefix = bitwise_or(); break;
                case PrefixRule::Expression: prefix = expression(); break;
                case PrefixRule::StarExpressions: prefix = star_expressions(); break;
                case PrefixRule::Disjunction: prefix = disjunction(); break;
            }
            return p_ == end;
        });
        slot = kept;
        if (whole) {
            p_ = end;
            return prefix;
        }
        t_.arena.rewind(arena);
    }
    p_ = here;
    return nullptr;
}

void Parser::fail_assigned_here(const Node* target) {
    fail_node_reaching(target, std::string("cannot assign to ") + expr_name(target) +
                                   " here. Maybe you meant '==' instead of '='?", nullptr, value_reach_line_);
}

std::size_t Parser::token_index_of(const Node* n) {
    for (std::size_t i = p_; i-- > 0;) {
        const Token& t = at_ref(i);
        if (t.lineno == static_cast<std::uint32_t>(n->lineno) && t.col == static_cast<std::uint32_t>(n->col_offset))
            return i;
    }
    return p_;
}

bool Parser::is_soft_keyword(std::string_view name) {
    // CPython compares only the name's length of each soft keyword, so any
    // start of one ("c", "ma", "typ") counts as one here.
    for (std::string_view keyword : {"match", "case", "_", "type"})
        if (!name.empty() && keyword.substr(0, name.size()) == name) return true;
    return false;
}

bool Parser::is_legacy_name(const Token& t) {
    return tok_is_name(t) && (text(t) == "print" || text(t) == "exec");
}

void Parser::note_legacy_statement() {
    if (legacy_found_ || !rules_live() || rules_off_ > 0 || !is_legacy_name(cur_ref())) return;
    // CPython's guess at a missing comma after the expression the name begins
    // is tried first: with more than the name in it ("print *a b"), that is the place.
    if (!tok_is_op(at_ref(p_ + 1), P::LPar)) {
        std::optional<ParseFailure> comma;
        bool conditional = false;
        const int tokenizer_errors = tokenizer_errors_;
        const std::size_t at_print = p_;
        // That reading is CPython's second pass, its rules live: what they raise there stands.
        const auto keep_raised = [&](const ParseFailure& failure) {
            if (!plain_failure(failure) && !failure.from_tokenizer && !first_pass_error(failure)) comma = failure;
        };
        reads_ahead([&] {
            const Setting<int> live(live_depth_, trials_);
            const Node* lead = nullptr;
            try {
                lead = disjunction();
            } catch (const ParseFailure& failure) {
                keep_raised(failure);
                throw;
            }
            if (lead->kind == NK::Name) return false;
            // Then its rule for a conditional without its 'else' ("print *a if b").
            if (is_kw(K::If)) {
                ++p_;
                const std::size_t test_at = p_;
                const Node* test = nullptr;
                try {
                    test = disjunction();
                } catch (const ParseFailure& failure) {
                    if (!plain_failure(failure)) {
                        keep_raised(failure);
                        throw;
                    }
                    // The rule takes the longest condition that parses.
                    test = longest_prefix(test_at, furthest(), PrefixRule::Disjunction);
                }
                conditional = test && !is_kw(K::Else) && !is_op(P::Colon);
                // Its last part is read live too, by the print statement's own rule: a
                // print statement there is found first. (After "print *" that rule's
                // operand is the unpacked one alone.)
                if (test && is_kw(K::Else) && !tok_is_op(at_ref(at_print + 1), P::Star)) {
                    ++p_;
                    try {
                        expression();
                    } catch (const ParseFailure& failure) {
                        keep_raised(failure);
                        throw;
                    }
                }
                return false;
            }
            try {
                guess_missing_comma(lead);
            } catch (const ParseFailure& failure) {
                if (failure.problem.message == "invalid syntax. Perhaps you forgot a comma?") comma = failure;
                throw;
            }
            return false;
        });
        // What that reading met in the tokenizer stops CPython there.
        rethrow_tokenizer_error_since(tokenizer_errors);
        if (conditional || legacy_found_) return;
        if (comma) {
            legacy_failure_ = *comma;
            legacy_found_ = true;
            return;
        }
    }
    // In a run of such names, CPython's reading of what follows one meets
    // the next first: the last of them whose expressions parse is the place.
    for (std::size_t at = p_; is_legacy_name(at_ref(at)) && !tok_is_op(at_ref(at + 1), P::LPar); ++at) {
        const Node* rest = nullptr;
        std::optional<ParseFailure> guessed;
        // One noted for the name before in the run is this one's to replace;
        // one met inside this reading is not.
        const bool noted_before = legacy_found_;
        const ParseFailure before = noted_before ? legacy_failure_ : ParseFailure{};
        legacy_found_ = false;
        if (!reads_ahead([&] {
                p_ = at + 1;
                if (!starts_expression()) return false;
                // Past its first expression the reading is live: a comma guess
                // there is what CPython's second pass raises at this place.
                try {
                    guess_in_legacy_operands(at + 1);
                } catch (const ParseFailure& failure) {
                    guessed = failure;
                    return false;
                }
                {
                    // What follows was read before with the error rules off: no guesses inside.
                    NoCommaGuesses off(*this);
                    const std::size_t from = p_;
                    try {
                        rest = star_expressions();
                    } catch (const ParseFailure& failure) {
                        // The rules give back what they cannot finish ("-a & f ^ |"): the longest
                        // start that parses. (Inside brackets a live reading finds more first: one
                        // after a string, where no comma guess read it before with its rules off.)
                        if (!plain_failure(failure) || !still_held(from) ||
                            (at_ref(furthest()).level > 0 && at_ref(at + 1).type == TokenType::String))
                            throw;
                        rest = longest_prefix(from, furthest(), PrefixRule::StarExpressions);
                        if (!rest) throw;
                    }
                }
                // A comma left out after the last item is found on that reading first.
                const Node* last = rest;
                if (rest->kind == NK::Tuple && !ast::Tuple(rest).elts().empty()) last = ast::Tuple(rest).elts().back();
                // A conditional's or a lambda's last part, in the first operand,
                // was read with the rules off already: that reading is taken again.
                if (last != rest || (rest->kind != NK::IfExp && rest->kind != NK::Lambda)) {
                    try {
                        guess_missing_comma(last);
                    } catch (const ParseFailure& failure) {
                        // (So does an error of a rule's action its reading meets, its rules off.)
                        if (!first_pass_error(failure)) throw;
                        guessed = failure;
                        return false;
                    }
                }
                // That last item, a lone name, has its own print-statement
                // reading of what follows, with its rules live: what that
                // raises stands.
                if (last->kind == NK::Name && !is_op(P::LPar) && starts_expression()) {
                    try {
                        read_on_after_name(token_index_of(last), true);
                    } catch (ParseFailure& failure) {
                        if (!plain_failure(failure)) {
                            if (failure.from_tokenizer) failure.second_look = true;
                            guessed = failure;
                            return false;
                        }
                    }
                }
                return true;
            })) {
            // (One further in, met while that reading went on, came first.)
            if (guessed && !legacy_found_) {
                legacy_failure_ = *guessed;
                legacy_found_ = true;
            }
            if (!legacy_found_ && noted_before) {
                legacy_failure_ = before;
                legacy_found_ = true;
            }
            return;
        }
        // One further in, met while that reading went on, is CPython's first.
        if (legacy_found_) return;
        const Token name = at_ref(at);
        const std::string text_of_name(text(name));
        legacy_failure_ = failure_at(name, "Missing parentheses in call to '" + text_of_name + "'. Did you mean " +
                                               text_of_name + "(...)?");
        legacy_failure_.problem.end_lineno = rest->end_lineno;
        legacy_failure_.problem.end_col = rest->end_col_offset;
        legacy_found_ = true;
    }
}

void Parser::forget_legacy_in_target(const Node* target) {
    // (An error of a match statement's subject was raised before any statement was read.)
    if (!legacy_found_ || legacy_from_subject_) return;
    if (static_cast<int>(target->lineno) == legacy_failure_.problem.lineno &&
        static_cast<int>(target->col_offset) == legacy_failure_.problem.col) {
        legacy_found_ = false;
        return;
    }
    if (target->kind == NK::Tuple || target->kind == NK::List)
        for (const Node* item : ast::Tuple(target).elts()) forget_legacy_in_target(item);
    else if (target->kind == NK::Starred)
        forget_legacy_in_target(ast::Starred(target).value());
}

bool Parser::first_pass_error(const ParseFailure& failure) {
    if (failure.second_look) return false;
    if (failure.from_tokenizer || failure.first_pass ||
        (failure.problem.kind != ErrorKind::Syntax && failure.problem.kind != ErrorKind::Indentation))
        return true;
    // Raised by the actions of CPython's first pass, which stops there (a
    // conversion that is no name at all is one of its second pass's rules).
    const std::string& message = failure.problem.message;
    for (std::string_view prefix :
         {"bytes can only contain ASCII", "Exceeds the limit", "(unicode error)", "(value error)", "cannot mix bytes and nonbytes literals",
          "f-string: invalid conversion character '", "':' expected after dictionary key",
          "cannot use a starred expression in a dictionary value", "expression expected after dictionary key",
          "imaginary number required in complex literal", "real number required in complex literal",
          "cannot use bound with", "cannot use constraints with"})
        if (message.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

void Parser::fail_after_item(const Node* previous) {
    guess_missing_comma(previous);
    fail();
}

void Parser::fail_after_first_item(const Node* first) {
    // CPython's rule for an unpacked item before comprehension clauses reads a
    // whole expression after the '*' (a conditional, say) with its rules live.
    if (first->kind == NK::Starred && rules_live()) read_comprehension_after_primary(token_index_of(first) - 1);
    fail_after_item(unpacked_first(first));
}

void Parser::fail_parenthesized_parameters(P close) {
    const Token open = cur();
    Token shut;
    int read_line = 0;
    const bool names = reads_ahead(
        [&] {
            ++p_;
            read_line = static_cast<int>(cur().lineno);  // that token was fetched
            if (!is_name()) return false;
            while (is_name()) {
                param(close == P::RPar, false);
                if (!accept_op(P::Comma)) break;
            }
            // A function's parameter takes its comma, and one more may follow.
            if (close == P::RPar && tok_is_op(at_ref(p_ - 1), P::Comma)) accept_op(P::Comma);
            shut = cur();
            read_line = static_cast<int>(at_ref(furthest()).lineno);
            return is_op(P::RPar);
        },
        &read_line);
    // What that reading looked at counts against a bracket left open.
    note_look(read_line);
    if (names) {
        ParseFailure failure = failure_at(open, close == P::RPar ? "Function parameters cannot be parenthesized"
                                                                  : "Lambda expression parameters cannot be parenthesized");
        failure.problem.end_lineno = static_cast<int>(shut.end_lineno);
        failure.problem.end_col = static_cast<int>(shut.end_col);
        failure.reach_line = static_cast<int>(shut.lineno);  // read to there: it counts against a bracket left open
        throw failure;
    }
    fail();
}

void Parser::read_parameters_after_slash(std::size_t from, bool annotations) {
    if (trials_ > 0) return;
    const std::size_t here = p_, reach = reach_;
    Pin pin(*this, from);
    p_ = from;
    try {
        while (is_name()) {
            const Node* last = ast::Arg(param(annotations, false)).annotation();
            if (is_op(P::Equal)) {
                const Token& equals = advance();
                if (is_op(P::RPar) || is_op(P::Comma)) fail_at(equals, "expected default value expression");
                last = expression();
            }
            if (!accept_op(P::Comma)) {
                if (last) guess_missing_comma(last);
                break;
            }
        }
        if (is_op(P::Slash)) fail_at(cur(), "/ may appear only once");
    } catch (const ParseFailure& failure) {
        if (!plain_failure(failure)) throw;
    }
    note_look(static_cast<int>(at_ref(furthest()).lineno));
    p_ = here;
    reach_ = reach;
}

void Parser::guess_missing_comma(const Node* previous) {
    // The guess's own read ahead only asks whether something parses, never
    // which error stops it; guessing again inside it would read ahead at
    // every level of nesting, twice, so "f(a f(a f(a ..." took time
    // exponential in its depth.
    if (comma_guesses_ > 0) return;
    if (!previous || !starts_expression() || is_op(P::Star)) return;
    // A node read in parentheses ends before a ')' that reading closed and starts
    // inside them, while CPython's lookahead stands at the expression's first
    // token as read: step back over them. Such an expression is an atom.
    const auto in_parens = [&](const Node* n) {
        const Token& before = at_ref(p_ - 1);
        return tok_is_op(before, P::RPar) && !(before.end_lineno == n->end_lineno && before.end_col == n->end_col_offset);
    };
    if (!in_parens(previous)) {
        // After a named expression or a slice, the guess is about the expression
        // last in it. (An unpacked item is guessed about only where the grammar
        // unpacks a whole expression, as in arguments and subscripts; the caller
        // passes its value then.)
        if (previous->kind == NK::NamedExpr) previous = ast::NamedExpr(previous).value();
        if (previous->kind == NK::Slice) {
            ast::Slice slice(previous);
            previous = slice.step() ? slice.step() : slice.upper() ? slice.upper() : slice.lower();
        }
        // A lambda's body and a conditional's last part are expressions of their
        // own, read with the rules live: the guess is about them.
        while (previous && !in_parens(previous) && (previous->kind == NK::Lambda || previous->kind == NK::IfExp))
            previous = previous->kind == NK::Lambda ? ast::Lambda(previous).body() : ast::IfExp(previous).orelse();
        if (!previous) return;
    }
    const std::size_t own_first = token_index_of(previous);
    std::size_t wrapped = 0;
    if (in_parens(previous))
        for (std::size_t last = p_; last > own_first + 1 && own_first > wrapped && tok_is_op(at_ref(last - 1), P::RPar) &&
                                    !(at_ref(last - 1).end_lineno == previous->end_lineno &&
                                      at_ref(last - 1).end_col == previous->end_col_offset) &&
                                    tok_is_op(at_ref(own_first - wrapped - 1), P::LPar);
             --last)
            ++wrapped;
    bool guess = true;
    if (wrapped == 0) {
        switch (previous->kind) {
            case NK::Lambda: case NK::IfExp: case NK::NamedExpr: case NK::Starred: case NK::Yield:
            case NK::YieldFrom: case NK::Slice:
                guess = false;
                break;
            default:
                break;
        }
    }
    const std::size_t first = own_first - wrapped;
    if (!comma_guess_tried_at(first)) {
        guess = false;
        // CPython then reads on after that name as after a print statement's
        // (from the '[' of "m[0] x", say), with its rules live.
        if (rules_live()) read_on_after_name(first);
    }
    // After a print or exec name CPython's rule reads what follows all the
    // same, and only then declines to guess.
    const bool legacy = previous->kind == NK::Name && is_legacy_name(at_ref(own_first));
    const Node* next = nullptr;
    int reach_line = 0;
    // What follows is an expression, or failing that (a conditional
    // without its else) the disjunction it starts with; the guess is made
    // only inside brackets, judged at its last token.
    const auto follows = [&](bool whole) {
        NoCommaGuesses inside(*this);
        // That reading stops at a token the tokenizer cannot give, as CPython's does.
        const int tokenizer_errors = tokenizer_errors_;
        std::optional<ParseFailure> action_error;
        const bool found = reads_ahead([&] {
            const std::size_t from = p_;
            int failed_line = 0;
            try {
                next = whole ? expression() : disjunction();
            } catch (const ParseFailure& failure) {
                if (failure.from_tokenizer) throw;
                // An error of a rule's action (mixed bytes, say) is raised with the rules off too.
                if (first_pass_error(failure)) {
                    action_error = failure;
                    return false;
                }
                // CPython's rules give back what they cannot finish: what follows
                // is the longest start of it that parses.
                const std::size_t far = furthest();
                failed_line = static_cast<int>(at_ref(far).lineno);
                next = longest_prefix(from, far, whole ? PrefixRule::Expression : PrefixRule::Disjunction);
            }
            reach_line = std::max(failed_line, static_cast<int>(at_ref(furthest()).lineno));
            note_fetched(furthest());
            return next != nullptr && at_ref(p_ - 1).level > 0;
        });
        rethrow_tokenizer_error_since(tokenizer_errors);
        if (action_error) throw *action_error;
        note_look(reach_line);
        return found;
    };
    if (guess && legacy) {
        follows(true);
        return;
    }
    if (guess && (follows(true) || (!is_kw(K::Lambda) && follows(false))))
        fail_node_reaching(previous, "invalid syntax. Perhaps you forgot a comma?", next, reach_line);
}

bool Parser::at_comprehension_clause() {
    // Looking past 'async' is no reach of the grammar's first pass.
    if (is_kw(K::For)) return true;
    if (!is_kw(K::Async)) return false;
    const Token& next = at_ref(p_ + 1);
    note_look(static_cast<int>(next.lineno));
    return tok_is_kw(next, K::For);
}

bool Parser::comprehension_clauses_follow() {
    if (!at_comprehension_clause()) return false;
    const std::size_t here = p_;
    bool clauses = false;
    try {
        clauses = comprehension_clauses(true) != nullptr;
    } catch (const ParseFailure& failure) {
        if (!plain_failure(failure)) throw;
    }
    // What the clauses' reading looked at counts against a bracket left open.
    note_look(static_cast<int>(at_ref(furthest()).lineno));
    if (!clauses) p_ = here;
    return clauses;
}

void Parser::fail_unparenthesized_target(const Node* first, const Node* last, const Token* comma) {
    if ((!rules_live() && (trials_ != first_read_depth_ || first_read_after_guess_)) || !at_comprehension_clause()) return;
    const std::size_t here = p_, reach = reach_;
    Pin pin(*this, here);
    if (comprehension_clauses_follow()) {
        ParseFailure failure = failure_over(first, last, "did you forget parentheses around the comprehension target?");
        if (!last) {
            failure.problem.end_lineno = static_cast<int>(comma->end_lineno);
            failure.problem.end_col = static_cast<int>(comma->end_col);
        }
        failure.reach_line = static_cast<int>(at_ref(furthest()).lineno);
        throw failure;
    }
    p_ = here;
    reach_ = reach;
}

void Parser::read_comprehension_after_primary(std::size_t open) {
    // A reading with CPython's rules live looks past the bracket at least.
    if (comma_guesses_ == 0) note_look(static_cast<int>(at_ref(open + 1).lineno));
    if (!rules_live() && (trials_ != first_read_depth_ || first_read_after_guess_)) return;
    const ComprehensionReadState state{open,       trials_,
                                       comma_guesses_, live_depth_,
                                       first_read_depth_, rules_off_,
                                       first_read_after_guess_, item_read_,
                                       second_pass_from_};
    std::optional<ParseFailure> raised;
    const auto made = std::find_if(comprehension_reads_made_.begin(), comprehension_reads_made_.end(),
                                   [&](const ComprehensionRead& read) { return read.state == state; });
    if (made != comprehension_reads_made_.end()) {
        // (One under way is taken as quiet: the same reading inside itself finds nothing new.)
        raised = made->raised;
    } else {
        const std::size_t entry = comprehension_reads_made_.size();
        comprehension_reads_made_.push_back({state, std::nullopt});
        ++comprehension_reads_;
        // Inside the reading after a run's first name, the guesses are live there too.
        const int guesses = comma_guesses_;
        if (trials_ > 0) comma_guesses_ = 0;
        try {
            read_comprehension_in(open);
        } catch (ParseFailure& failure) {
            if (failure.from_tokenizer) failure.second_look = true;
            raised = failure;
        }
        comma_guesses_ = guesses;
        --comprehension_reads_;
        comprehension_reads_made_[entry].raised = raised;
    }
    if (!raised) return;
    if (trials_ > 0) first_read_found_ = true;
    throw *raised;
}

void Parser::read_comprehension_in(std::size_t open) {
    struct Back {
        Parser& parser;
        std::size_t p, reach, start;
        ~Back() {
            parser.p_ = p;
            parser.reach_ = reach;
            parser.expression_start_ = start;
        }
    } back{*this, p_, reach_, expression_start_};
    Pin pin(*this, open);
    const int tokenizer_errors = tokenizer_errors_;
    // CPython's first pass stops at a '{' after a primary: dictionaries from
    // there on are its second pass's alone.
    const Token& bracket = at_ref(open);
    const Setting<SecondPassFrom> second_pass(
        second_pass_from_, tok_is_op(bracket, P::LBrace) ? second_pass_from_.from_at_latest(bracket) : second_pass_from_);
    // Only a plain syntax error ends a reading here quietly; any other is what CPython reports.
    p_ = open + 1;
    if (is_op(P::Star)) {
        const Token star = advance();
        const Node* value = nullptr;
        try {
            const Setting<bool> item(item_read_, true);
            value = expression();
        } catch (const ParseFailure& failure) {
            if (!plain_failure(failure)) throw;
        }
        if (value) {
            // The unpacked item ends with its last token (a ')' of its own included).
            const Token last = at(p_ - 1);
            if (is_op(P::Equal)) fail_unpacking_assigned(star, "cannot assign to iterable argument unpacking");
            guess_missing_comma(value);
            if (comprehension_clauses_follow())
                fail_span(star, last.end_lineno, last.end_col, "iterable unpacking cannot be used in comprehension");
        }
        p_ = open + 1;
    }
    if (!tok_is_op(at_ref(open), P::LPar)) {
        try {
            const Setting<bool> item(item_read_, true);
            const Node* first = star_named_expression();
            guess_missing_comma(first);
            if (is_op(P::Comma)) {
                const Token comma = advance();
                const Node* last = nullptr;
                while (starts_expression()) {
                    last = star_named_expression();
                    guess_missing_comma(last);
                    if (!accept_op(P::Comma)) break;
                }
                fail_unparenthesized_target(first, last, &comma);
            }
        } catch (const ParseFailure& failure) {
            if (!plain_failure(failure)) throw;
        }
    }
    // CPython's reading stops at the first token it cannot read, even inside
    // a guess that only asks whether something parses.
    if (tokenizer_errors_ != tokenizer_errors) tokenizer_error();
    note_look(static_cast<int>(at_ref(furthest()).lineno));
}

Node* Parser::field_expression(const Node** last_item) {
    const std::size_t start = p_;
    Pin pin(*this, start);
    try {
        return is_kw(K::Yield) ? yield_expr() : star_expressions(last_item);
    } catch (const ParseFailure& failure) {
        if (!plain_failure(failure)) throw;
    }
    if (Node* prefix = longest_prefix(start, furthest(), PrefixRule::FieldExpression)) return prefix;
    fail_at(at_ref(start), "f-string: expecting a valid expression after '{'");
}

void Parser::read_items_after_tuple(const Node* head, const Node* last) {
    read_on_after_leading_name();
    const std::size_t here = p_, reach = reach_, start = expression_start_;
    Pin pin(*this, here);
    // Item after item, whether a comma separates them or not. What an item
    // holds was read before with the error rules off when a comma guess read
    // it (right after an expression), so only the guesses at a '=' after it
    // are made; after a comma or an unpacked item no guess read it, and it is
    // read afresh with the rules live, read on after its leading name too.
    bool annotated = false;
    const auto guessed = [&](const Node* item) {
        return item->kind != NK::Starred && comma_guess_tried_at(token_index_of(item));
    };
    bool fresh = !guessed(last);
    const auto quiet = [](const ParseFailure& failure) {
        // (A conditional without its 'else' among them is named: CPython's
        // repetition reads each item as an expression with its rules live.)
        // (Nor is the rule for a named expression's target: it judges the item as read.)
        const std::string& message = failure.problem.message;
        return !(failure.from_tokenizer || failure.new_reading || message.ends_with("instead of '='?") ||
                 message == "expected 'else' after 'if' expression" ||
                 message.starts_with("cannot use assignment expressions with"));
    };
    bool stopped = false;
    try {
        while (starts_expression()) {
            // Taken again, an item the guess read is as CPython's memo holds it,
            // and so is one inside what such a reading went over (but for a
            // 'yield' right after a '(' there: that reading, a call's, read
            // nothing after it).
            if (p_ >= rules_off_from_ && p_ < rules_off_to_ && !(is_op(P::LPar) && tok_is_kw(peek(1), K::Yield)))
                fresh = false;
            const std::size_t at = p_;
            const bool starred = is_op(P::Star);
            const Node* item = nullptr;
            try {
                const Setting<std::size_t> memo(memo_item_, fresh ? memo_item_ : p_);
                item = star_named_expression();
            } catch (const ParseFailure& failure) {
                if (!plain_failure(failure)) throw;
                if (!fresh && tok_is_op(at_ref(at), P::LPar)) read_items_in_memo_brackets(at);
                // An item that parses only in part is its longest start, and the
                // next run of items begins right after it.
                item = longest_prefix(starred ? at + 1 : at, furthest(),
                                      starred ? PrefixRule::BitwiseOr : PrefixRule::Expression);
                if (!item) throw;
            }
            if (fresh && !starred && item->kind != NK::Starred) read_on_after_expression(item, false);
            fresh = accept_op(P::Comma) || starred || !guessed(item);
        }
    } catch (const ParseFailure& failure) {
        // (`fresh` still tells of the item that failed.)
        if (!quiet(failure) || (fresh && !plain_failure(failure))) throw;
        stopped = true;
    }
    // Items, then ':' and an annotation: CPython names the tuple as a target.
    // (Nothing read that annotation before: what it raises stands.)
    if (!stopped && is_op(P::Colon)) {
        ++p_;
        annotated = !is_op(P::Star) && expression_or_start(nullptr, true) != nullptr;
    }
    if (annotated) fail_node(head, "only single target (not tuple) can be annotated");
    p_ = here;
    reach_ = reach;
    expression_start_ = start;
}

void Parser::read_items_in_memo_brackets(std::size_t open) {
    const std::size_t here = p_, reach = reach_, start = expression_start_;
    Pin pin(*this, open);
    p_ = open + 1;
    try {
        while (starts_expression()) {
            // (An unpacked item is no named expression.)
            if (accept_op(P::Star)) {
                read_rules_off(PrefixRule::BitwiseOr);
            } else {
                const std::size_t item = p_;
                fail_equals_after_item(read_rules_off(PrefixRule::Expression), item);
            }
            if (!accept_op(P::Comma)) break;
        }
    } catch (const ParseFailure& failure) {
        if (!plain_failure(failure)) throw;
    }
    p_ = here;
    reach_ = reach;
    expression_start_ = start;
}

void Parser::fail_exception_types(const Node* type) {
    const std::size_t here = p_, reach = reach_, start = expression_start_;
    Pin pin(*this, here);
    // CPython's rule for it reads the types after the comma with its rules
    // live: what they raise stands.
    bool named = false;
    Token colon;
    try {
        ++p_;
        if (starts_expression() && !is_op(P::Star)) {
            expression();
            while (accept_op(P::Comma) && starts_expression() && !is_op(P::Star)) expression();
            if (accept_kw(K::As)) expect_name();
            colon = cur();
            named = is_op(P::Colon);
            if (!named) note_look(read_on_after_last_operand());
        }
    } catch (const ParseFailure& failure) {
        if (!plain_failure(failure)) throw;
    }
    p_ = here;
    reach_ = reach;
    expression_start_ = start;
    if (!named) return;
    // From the first type as its node has it (inside any parentheses of its
    // own) to where CPython's tokenizer stands, past the ':'.
    ParseFailure failure = failure_over(type, nullptr, "multiple exception types must be parenthesized");
    failure.problem.end_lineno = static_cast<int>(colon.end_lineno);
    failure.problem.end_col = static_cast<int>(colon.end_col) - 1;
    throw failure;
}

void Parser::read_items_after_failed_tuple(std::size_t start) {
    if (!still_held(start)) return;
    const std::size_t here = p_, reach = reach_, expression_at = expression_start_;
    Pin pin(*this, start);
    p_ = start;
    // CPython's rule for an annotated tuple repeats its run of items with no
    // comma needed between runs: an item that parses only in part is its
    // longest start, and the next run begins right after it (at the '(' of a
    // call that failed, read then as parentheses with the rules live).
    const Node* head = nullptr;
    const auto item = [&] {
        const std::size_t at = p_;
        const bool first = !head;
        const bool starred = is_op(P::Star);
        try {
            // (Its unpacked item is a '|'-level expression, as in any run of items outside brackets.)
            if (starred) ++p_;
            const Node* read = starred ? bitwise_or() : named_expression();
            if (!head) {
                head = read;
                // An unpacked first item is named from its '*'.
                if (starred) {
                    Node* unpacked = node(NK::Starred, at_ref(at));
                    unpacked->end_lineno = read->end_lineno;
                    unpacked->end_col_offset = read->end_col_offset;
                    head = unpacked;
                }
            }
            return true;
        } catch (const ParseFailure& failure) {
            if (!plain_failure(failure)) throw;
        }
        const Node* read =
            longest_prefix(starred ? at + 1 : at, furthest(), starred ? PrefixRule::BitwiseOr : PrefixRule::Expression);
        if (!read) return false;
        if (!head) head = read;
        // A '(' CPython's comma guess read before, its rules off, after the
        // part that parsed: a 'yield' there comes from its memo as read then,
        // nothing live in it; the run ends unless that reading parsed it (and
        // then only the rules about what follows it are live).
        if (starred || !is_op(P::LPar) || !tok_is_kw(peek(1), K::Yield) || !comma_guess_tried_at(at)) return true;
        // (Before the first comma there is no run to go on with.)
        if (first) return false;
        try {
            const Setting<std::size_t> memo(memo_item_, p_);
            named_expression();
            return true;
        } catch (const ParseFailure& failure) {
            if (!plain_failure(failure)) throw;
        }
        return false;
    };
    if (item() && accept_op(P::Comma)) {
        bool whole = true;
        while (starts_expression() && (whole = item())) accept_op(P::Comma);
        // Items, then ':' and an annotation: the tuple is named as a target.
        if (whole && is_op(P::Colon)) {
            ++p_;
            if (!is_op(P::Star) && expression_or_start())
                fail_node(head, "only single target (not tuple) can be annotated");
        }
    }
    p_ = here;
    reach_ = reach;
    expression_start_ = expression_at;
}

int Parser::read_on_after_operand() {
    if (p_ == 0 || !starts_expression()) return 0;
    const Token& before = at_ref(p_ - 1);
    const bool operand = before.type == TokenType::Number || before.type == TokenType::String ||
                         before.type == TokenType::FStringEnd || tok_is_name(before) || tok_is_op(before, P::RPar) ||
                         tok_is_op(before, P::RSqb) || tok_is_op(before, P::RBrace) || tok_is_kw(before, K::True) ||
                         tok_is_kw(before, K::False) || tok_is_kw(before, K::NoneValue) || tok_is_op(before, P::Ellipsis);
    if (!operand) return 0;
    // That reading is the comma guess's, which CPython never starts at a
    // name that begins a soft keyword or comes before a string. (After such a
    // name alone its reading after a print statement's name reads on alike.)
    if (expression_start_ != SIZE_MAX && expression_start_ + 1 < p_ && !comma_guess_tried_at(expression_start_)) return 0;
    const std::size_t here = p_, reach = reach_, start = expression_start_;
    Pin pin(*this, here);
    ++trials_;
    try {
        // The guess reads that expression with the error rules off: no guess inside.
        NoCommaGuesses off(*this);
        expression();
    } catch (ParseFailure& failure) {
        if (failure.from_tokenizer) {
            --trials_;
            failure.second_look = true;
            throw;
        }
        // So is an error of a rule's action (mixed bytes, say): it is raised with the rules off too.
        if (first_pass_error(failure)) {
            --trials_;
            throw;
        }
    }
    --trials_;
    const int reach_line = static_cast<int>(at_ref(furthest()).lineno);
    p_ = here;
    reach_ = reach;
    expression_start_ = start;
    return reach_line;
}

void Parser::read_on_after_leading_name() {
    // Inside a reading made with the rules live, as CPython's own.
    if (rules_live() && p_ > 0 && expression_start_ == p_ - 1) read_on_after_name(p_ - 1);
}

void Parser::read_on_after_name(std::size_t at, bool first_live) {
    struct Restore {
        Parser& parser;
        std::size_t p, reach, start;
        ~Restore() {
            parser.p_ = p;
            parser.reach_ = reach;
            parser.expression_start_ = start;
            --parser.trials_;
        }
    } restore{*this, p_, reach_, expression_start_};
    Pin pin(*this, at);
    ++trials_;
    // A print or exec statement is named once CPython's reading of what
    // follows it is over: that reading, its rules live, reads on after each
    // operand in it, and a bracket left open to the end there is the error.
    std::optional<ParseFailure> legacy;
    const auto done = [&] {
        if (legacy) throw *legacy;
    };
    try {
    // CPython's second pass nests its reading for each name of the run (its error
    // rule for a print statement, star_expressions, star_expression, expression),
    // and from the last one looks for an expression still, 26 rules down (its error
    // rule, the ladder to the atom); under the three a statement's first item stands
    // below in that pass, or an assignment's value two (its group, star_expressions).
    Op augmented;
    const int statement =
        at > 0 && (tok_is_op(at_ref(at - 1), P::Equal) || is_augassign(at_ref(at - 1), augmented)) ? 2 : 3;
    const auto note_run = [&](std::size_t names) {
        if (trials_ == 1) note_second_pass(depth_ + second_pass_rules_ + statement + 4 * static_cast<int>(names) + 26);
    };
    for (const std::size_t first = at;; ++at) {
        const Token name = at_ref(at);
        if (!tok_is_name(name) || (at >= patterns_begin_ && at < patterns_end_)) return done();  // patterns are no expressions
        note_run(at - first);
        p_ = at + 1;
        if (is_op(P::LPar) || !starts_expression()) return done();
        // An expression other than a name ends the run one level further in, and its
        // comma guess looks past it (the guess's own rule, 22 more, the string look).
        if (!tok_is_name(cur_ref())) note_run(at - first + 1);
        // Inside brackets CPython guesses at a missing comma after a plain name
        // before it reads on: it reads only the expression after the name, with
        // its rules off, and the run ends there.
        if (name.level > 0 && !(first_live && at == first) && comma_guess_tried_at(at) && !is_legacy_name(name) &&
            !is_kw(K::Lambda)) {
            NoCommaGuesses guesses(*this);
            try {
                expression();
            } catch (ParseFailure& failure) {
                if (failure.from_tokenizer) {
                    failure.second_look = true;
                    throw;
                }
            }
            note_fetched(furthest());
            return done();
        }
        // Elsewhere CPython has read what follows already with its error rules off, and
        // takes that reading again: after any name that is no soft keyword, and
        // further on in the run, wherever what follows went on from the name before.
        const bool continued = at > first && (is_op(P::LSqb) || continues_operand(cur_ref()));
        // A '[' whose subscript does not parse starts a list there, whose items the memo
        // holds as expressions: the rule for a named expression judges a '=' after one.
        // (Unless the comma guess after the name read that list first: its items are
        // in the memo then.)
        if (continued && is_op(P::LSqb) && !comma_guess_tried_at(at) && !reads_ahead([&] {
                NoCommaGuesses off(*this);
                p_ = at;
                primary();
                return p_ > at + 1;
            }))
            read_items_in_memo_brackets(p_);
        // A lambda is read again whole: no reading of it is kept.
        const bool live = (first_live && at == first) || (!comma_guess_tried_at(at) && !continued) || is_kw(K::Lambda);
        Node* rest = nullptr;
        int read_line = 0;
        // A first name inside what a reading with the rules off went over
        // before: what follows it is as CPython's memo holds it.
        const bool first_in_memo = at == first && at >= rules_off_from_ && at + 1 < rules_off_to_;
        // A reading taken again has no guesses at a missing comma inside. The
        // guess after it is made afresh; outside brackets it only reads ahead.
        std::optional<NoCommaGuesses> guesses;
        guesses.emplace(*this, !live);
        const Setting<int> live_depth(live_depth_, live ? trials_ : live_depth_);
        const Setting<int> first_read(first_read_depth_, at == first ? trials_ : -1);
        // Its body, though, is the comma guess's reading, taken again.
        const Setting<std::size_t> lambda_again(lambda_body_again_,
                                                is_kw(K::Lambda) && comma_guess_tried_at(at) ? p_ : SIZE_MAX);
        const Setting<bool> after_guess(first_read_after_guess_, comma_guess_tried_at(at));
        // Past its first item that reading is fresh, with the rules live: an
        // error a rule raises in a later item stands.
        SecondPassFrom after_first = second_pass_from_;
        const Setting<SecondPassFrom> second_pass(second_pass_from_, second_pass_from_);
        {
            reads_ahead_raising([&] {
                // The first item is a reading taken again, or one the reading
                // after this makes with its rules live: nothing raised in it stands here.
                try {
                    NoCommaGuesses off(*this, !live);
                    const Setting<std::size_t> memo(memo_item_, first_in_memo ? at + 1 : memo_item_);
                    star_expression();
                } catch (const ParseFailure&) {
                    return false;
                }
                // Only CPython's second pass reads what follows the first item.
                after_first = SecondPassFrom::at(cur_ref());
                second_pass_from_ = after_first;
                guesses.reset();
                const Setting<int> later_live(live_depth_, trials_);
                while (accept_op(P::Comma) && starts_expression()) {
                    const Node* item = star_expression();
                    // A name alone there is read on after as well, as many rule
                    // levels deeper as CPython's reading goes.
                    if (item->kind == NK::Name && !is_op(P::LPar) && starts_expression()) {
                        const Guard deeper(*this, kChainedReadDepth);
                        read_on_after_name(p_ - 1);
                    }
                }
                return true;
            });
            guesses.emplace(*this, !live);
        }
        first_read_found_ = false;
        try {
            second_pass_from_ = after_first;
            // Taken again, its first item is as CPython's memo holds it.
            // (So is it after the run's first name read live, wherever the comma guess read it first.)
            const bool guessed_first =
                first_live && at == first && comma_guess_tried_at(at) && !tok_is_kw(at_ref(at + 1), K::Lambda);
            const Setting<std::size_t> memo(memo_item_, live && !guessed_first && !first_in_memo ? SIZE_MAX : at + 1);
            rest = star_expressions();
        } catch (ParseFailure& failure) {
            if (first_read_found_) {
                first_read_found_ = false;
                throw;
            }
            if (failure.from_tokenizer) failure.second_look = true;
            note_fetched(furthest());
            // A conditional without its 'else' is judged after that reading, with the rules live.
            // So does an error of a rule's action (a later dictionary key
            // without its ':'): it is raised with the rules off too.
            if (failure.from_tokenizer || failure.problem.message == "expected 'else' after 'if' expression" ||
                first_pass_error(failure) ||
                (live && (failure.unexpected_indent || failure.problem.message != "invalid syntax")))
                throw;
            // Otherwise what is read there is the longest start that parses.
            const std::size_t far = furthest();
            read_line = static_cast<int>(at_ref(far).lineno);
            // The tokens that reading fetched count against a bracket left open, whatever it found.
            note_look(read_line);
            if (!(rest = longest_prefix(at + 1, far, PrefixRule::StarExpressions))) return done();
        }
        read_line = std::max(read_line, static_cast<int>(cur().lineno));
        // How far that reading went counts against a bracket left open.
        note_look(read_line);
        note_fetched(furthest());
        // A print or exec statement right after this one is found first, while
        // CPython reads what follows this one.
        const bool inner_legacy = is_legacy_name(at_ref(at + 1)) && !tok_is_op(at_ref(at + 2), P::LPar) &&
                                  reads_ahead([&] {
                                      p_ = at + 2;
                                      return starts_expression() && star_expressions() != nullptr;
                                  });
        if (is_legacy_name(name) && !inner_legacy && !legacy) {
            if (!live) {
                guesses.reset();
                guess_in_legacy_operands(at + 1);
            }
            const std::string text_of_name(text(name));
            ParseFailure failure = failure_at(name, "Missing parentheses in call to '" + text_of_name +
                                                        "'. Did you mean " + text_of_name + "(...)?");
            failure.problem.end_lineno = rest->end_lineno;
            failure.problem.end_col = rest->end_col_offset;
            // How far that reading went counts against a bracket left open.
            failure.reach_line = read_line;
            // A conditional's or a lambda's last part was read with the rules
            // off already, and CPython takes that reading again: nothing after it is read.
            if (rest->kind == NK::IfExp || rest->kind == NK::Lambda) throw failure;
            legacy = failure;
        }
        if (name.level == 0) guesses.reset();
        if (rest->kind != NK::Tuple) {
            guess_missing_comma(rest);
        } else if (!ast::Tuple(rest).elts().empty() && !tok_is_op(at_ref(p_ - 1), P::Comma)) {
            // Each item is an expression of its own: the guess is about the last.
            guess_missing_comma(ast::Tuple(rest).elts().back());
        }
    }
    } catch (const ParseFailure& failure) {
        if (legacy && !failure.from_tokenizer) throw *legacy;
        throw;
    }
}

void Parser::guess_in_legacy_operands(std::size_t from) {
    // CPython's rule for a print statement reads what follows with its rules
    // live: inside brackets a comma left out there is guessed at first. Only
    // the first expression was read before with the rules off (a conditional's
    // or a lambda's last part included), and that reading is taken again.
    // (Two such readings at most, one inside the other: a print further in
    // is read only as the rest is, so deep nesting costs no more readings.)
    if (comma_guesses_ > 0 || legacy_reads_ > 1) return;
    const std::size_t here = p_;
    p_ = from;
    const Setting<int> reads(legacy_reads_, legacy_reads_ + 1);
    const Setting<int> live_depth(live_depth_, live_depth_);
    const Setting<SecondPassFrom> second_pass(second_pass_from_, second_pass_from_);
    bool later = false;  // past the first operand: what the rules raise there stands
    try {
        const Node* item = nullptr;
        {
            NoCommaGuesses off(*this);
            live_depth_ = -1;
            item = star_expression();
        }
        live_depth_ = trials_;
        // Only CPython's second pass reads what follows the first operand.
        second_pass_from_ = SecondPassFrom::at(cur_ref());
        if (item->kind != NK::IfExp && item->kind != NK::Lambda) guess_missing_comma(item);
        while (accept_op(P::Comma) && starts_expression()) {
            later = true;
            item = star_expression();
            guess_missing_comma(item);
        }
    } catch (ParseFailure& failure) {
        if (failure.from_tokenizer) {
            failure.second_look = true;
            throw;
        }
        // (An error of a rule's action, met by the guess's reading with the rules off, stands too.)
        if (failure.problem.message == "invalid syntax. Perhaps you forgot a comma?" ||
            (later && !plain_failure(failure)) || first_pass_error(failure))
            throw;
    }
    p_ = here;
}

void Parser::fail_expected_colon() {
    if (cur().type == TokenType::Newline) fail("expected ':'");
    fail();
}

void Parser::fail_after_condition(const Node* condition) {
    read_on_after_leading_name();
    // CPython's rule for a print statement reads on after the name a condition starts with first.
    if (trials_ == 0) read_on_after_leads(condition);
    int reach_line = 0;  // how far the guess read
    if (is_op(P::Equal)) {
        if (const Node* value = value_after_equals(p_, &reach_line)) {
            if (condition->kind == NK::Name) fail_name_before_equals(condition, value);
            if (mistaken_equals_target(condition, grouped_before(condition, p_))) fail_assigned_here(condition);
        }
    }
    if (cur().type == TokenType::Newline) fail_expected_colon();
    // CPython's second look reads on after the condition as after any operand.
    if (trials_ == 0) reach_line = std::max(reach_line, read_on_after_operand());
    ParseFailure failure = failure_at(at_ref(furthest()), "invalid syntax");
    failure.reach_line = std::max(reach_line, static_cast<int>(cur().lineno));
    throw failure;
}

const char* Parser::expr_name(const Node* e) {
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

bool Parser::closes_right_before(std::size_t open, std::size_t end) {
    int depth = 0;
    for (std::size_t i = open; i < end; ++i) {
        const Token& t = at_ref(i);
        if (tok_is_op(t, P::LPar) || tok_is_op(t, P::LSqb) || tok_is_op(t, P::LBrace)) ++depth;
        else if (tok_is_op(t, P::RPar) || tok_is_op(t, P::RSqb) || tok_is_op(t, P::RBrace)) --depth;
        if (depth == 0) return i == end - 1;
    }
    return false;
}

bool Parser::grouped_before(const Node* e, std::size_t end) {
    const std::size_t first = token_index_of(e);
    if (first >= end || !tok_is_op(at_ref(end - 1), P::RPar)) return false;
    // Any of the '(' right before it may be the one that closes here.
    for (std::size_t open = first; open-- > 0 && still_held(open) && tok_is_op(at_ref(open), P::LPar);)
        if (closes_right_before(open, end)) return true;
    return false;
}

bool Parser::mistaken_equals_target(const Node* e, bool grouped) {
    if (grouped) return e->kind != NK::Starred;
    // CPython looks at how the text starts: a list, tuple, generator
    // expression, True, None or False there excludes it, however it goes on.
    const Node* start = e;
    for (;;) {
        if (start->kind == NK::Attribute) start = ast::Attribute(start).value();
        else if (start->kind == NK::Subscript) start = ast::Subscript(start).value();
        else if (start->kind == NK::Call) start = ast::Call(start).func();
        else if (start->kind == NK::BinOp) start = ast::BinOp(start).left();
        else break;
    }
    // (In parentheses of its own, the text starts with the '(' instead.)
    if (start != e && start->lineno == e->lineno && start->col_offset == e->col_offset) {
        if (start->kind == NK::List || start->kind == NK::Tuple || start->kind == NK::GeneratorExp) return false;
        if (start->kind == NK::Constant &&
            (start->const_tag == ConstTag::None || start->const_tag == ConstTag::True || start->const_tag == ConstTag::False))
            return false;
    }
    switch (e->kind) {
        case NK::List: case NK::Tuple: case NK::GeneratorExp:
        case NK::Compare: case NK::BoolOp: case NK::Lambda: case NK::IfExp: case NK::Starred:
        case NK::NamedExpr:  // (a bare one is no operand of '|')
            return false;
        case NK::UnaryOp: return static_cast<Op>(e->tag) != Op::Not;
        case NK::Constant:
            return e->const_tag != ConstTag::None && e->const_tag != ConstTag::True && e->const_tag != ConstTag::False;
        default: return true;
    }
}

const Node* Parser::invalid_target(const Node* e, bool for_loop) {
    switch (e->kind) {
        case NK::Name: case NK::Attribute: case NK::Subscript: return nullptr;
        case NK::Starred: return invalid_target(ast::Starred(e).value(), for_loop);
        case NK::Tuple:
        case NK::List:
            for (const Node* item : ast::Tuple(e).elts())
                if (const Node* bad = invalid_target(item, for_loop)) return bad;
            return nullptr;
        case NK::Compare:
            // In a for-loop, `a in b` is the target followed by its iterable.
            if (!for_loop) return e;
            if (ast::Compare(e).ops_list()->items()[0].integer != static_cast<std::int64_t>(Op::In)) return nullptr;
            return invalid_target(ast::Compare(e).left(), for_loop);
        default: return e;
    }
}

void Parser::fail_for_targets(std::size_t targets, const ParseFailure& failure) {
    // Targets that parse but cannot be assigned to are no error of their own
    // here: CPython's first pass just stops after them.
    ParseFailure weighed = failure.problem.message.rfind("cannot assign to ", 0) == 0
                               ? failure_at(at_ref(furthest()), "invalid syntax")
                               : failure;
    // (Its first pass read the targets up to where it failed: only what is past that is new to the second.)
    const Setting<SecondPassFrom> second_pass(second_pass_from_, past_first_pass_stop());
    p_ = targets;
    Node* read = nullptr;
    // Against a bracket left open, how far that reading went counts.
    int read_line = 0;
    const auto weigh = [&](int line) {
        weighed.reach_line = std::max({weighed.reach_line, weighed.problem.lineno, line});
        read_line = std::max(read_line, line);
    };
    try {
        read = star_expressions();
    } catch (const ParseFailure& second) {
        if (second.from_tokenizer || second.problem.message != "invalid syntax") throw;
        weigh(static_cast<int>(at_ref(furthest()).lineno));
        // What CPython reads there is the longest start that parses.
        read = longest_prefix(targets, furthest(), PrefixRule::StarExpressions);
    }
    weigh(static_cast<int>(at_ref(furthest()).lineno));
    if (!read) throw weighed;
    if (expression_start_ != SIZE_MAX) weigh(read_on_after_operand());
    // Its rules for each item see what follows the last one: a missing
    // comma, then the print statement and the rest of a run of names.
    const Node* last = read;
    if (read->kind == NK::Tuple && !ast::Tuple(read).elts().empty()) {
        const Node* head = ast::Tuple(read).elts().front();
        if (head->lineno == read->lineno && head->col_offset == read->col_offset) last = ast::Tuple(read).elts().back();
    }
    guess_missing_comma(last);
    read_on_after_leading_name();
    if (const Node* bad = invalid_target(read, true)) {
        // That reading counts against a bracket left open here too.
        ParseFailure failure = failure_over(bad, nullptr, std::string("cannot assign to ") + expr_name(bad));
        failure.reach_line = std::max(read_line, failure.problem.lineno);
        throw failure;
    }
    throw weighed;
}

void Parser::fail_unpacking_assigned(const Token& stars, const char* message) {
    // The value is read with CPython's rules live (a comma left out in it is
    // guessed at first), and a start of it that parses will do.
    const std::size_t here = p_;
    Pin pin(*this, here);
    ++p_;
    int read_line = 0;
    const Node* value = expression_or_start(&read_line, true);
    note_fetched(std::max(furthest(), here + 1));
    p_ = here;
    if (value) {
        ParseFailure failure = failure_at(stars, message);
        failure.problem.end_lineno = static_cast<int>(value->end_lineno);
        failure.problem.end_col = static_cast<int>(value->end_col_offset);
        failure.reach_line = read_line;
        throw failure;
    }
}

const Node* Parser::expression_or_start(int* read_line, bool guess) {
    const std::size_t here = p_, reach = reach_, start = expression_start_;
    Pin pin(*this, here);
    const Node* read = nullptr;
    int line = 0;
    if (starts_expression()) {
        try {
            read = expression();
        } catch (const ParseFailure& failure) {
            if (!plain_failure(failure)) throw;
            const std::size_t far = furthest();
            line = static_cast<int>(at_ref(far).lineno);
            read = longest_prefix(here, far, PrefixRule::Expression);
        }
        if (read && guess) {
            guess_missing_comma(read);
            if (trials_ == 0) read_on_after_expression(read, true);
        }
    }
    // What this reading looked at counts against a bracket left open.
    line = std::max(line, static_cast<int>(at_ref(furthest()).lineno));
    note_look(line);
    if (read_line) *read_line = line;
    p_ = here;
    reach_ = reach;
    expression_start_ = start;
    return read;
}

void Parser::fail_first_unpacking_assigned(const Node* first) {
    if (first->kind != NK::Starred || !is_op(P::Equal)) return;
    fail_unpacking_assigned(at(token_index_of(first)), "cannot assign to iterable argument unpacking");
}

void Parser::fail_after_failed_trailer(const Node* operand, std::size_t open, const ParseFailure& failure) {
    if (!failure.unexpected_indent && failure.problem.message == "invalid syntax") guess_before_failed_trailer(operand, open);
    throw failure;
}

void Parser::guess_before_failed_trailer(const Node* operand, std::size_t open) {
    // The guess is about the disjunction the innermost expression began,
    // which ends at the operand now; where the grammar reads no expression
    // (a comprehension clause, an unpacked operand) there is none.
    const std::size_t start = enclosing_expression_;
    if ((comprehension_reads_ > 0 && !item_read_) || start == SIZE_MAX) return;
    const std::size_t first = token_index_of(operand);
    // An operand in parentheses of its own is the whole disjunction, placed as read inside them.
    if (start < first && !(tok_is_op(at_ref(start), P::LPar) && closes_right_before(start, open))) {
        Node* whole = node(NK::BinOp, at_ref(start));
        whole->end_lineno = operand->end_lineno;
        whole->end_col_offset = operand->end_col_offset;
        operand = whole;
    }
    const std::size_t here = p_;
    p_ = open;
    guess_missing_comma(operand);
    // Then CPython's rule for a print statement reads on after a name the
    // expression began with: a '[' there opens a list.
    if (operand->kind == NK::Name && start == first) read_on_after_name(first);
    p_ = here;
}

void Parser::fail_unpacked_comprehension(const Node* first) {
    // CPython's rule for it reads a whole expression after the '*', its rules
    // live: a print statement there is found first.
    const std::size_t star = token_index_of(first);
    if (rules_live() && star > 0 && still_held(star - 1)) read_comprehension_after_primary(star - 1);
    const std::size_t here = p_, reach = reach_;
    Pin pin(*this, here);
    if (comprehension_clauses_follow()) fail_node(first, "iterable unpacking cannot be used in comprehension");
    p_ = here;
    reach_ = reach;
    fail();
}

void Parser::fail_walrus_target(const Node* target, bool named) {
    // Inside a comma guess's reading the rules are off: no value is read.
    if (comma_guesses_ > 0) return;
    // The value is read with the error rules live (the comma guess after it
    // included), and a start of it that parses will do.
    const std::size_t here = p_;
    ++p_;
    const Node* value = expression_or_start(nullptr, true);
    p_ = here;
    if (value && named) fail_node(target, std::string("cannot use assignment expressions with ") + expr_name(target));
}

void Parser::fail_target_after_as(std::size_t start) {
    if (trials_ > 0) return;
    const std::size_t here = p_, reach = reach_, expression_at = expression_start_;
    Pin pin(*this, start);
    p_ = start;
    const Node* read = nullptr;
    try {
        read = expression();
    } catch (const ParseFailure& failure) {
        if (failure.from_tokenizer || failure.problem.message != "invalid syntax") throw;
        // The rules give back the longest start that parses.
        note_look(static_cast<int>(at_ref(furthest()).lineno));
        read = longest_prefix(start, readable_up_to(furthest()), PrefixRule::Expression);
    }
    if (read) {
        // That expression is read with the rules live: the guess at a comma left
        // out after it, and the reading on after the name it starts with.
        guess_missing_comma(read);
        read_on_after_expression(read, true);
    }
    note_look(static_cast<int>(at_ref(furthest()).lineno));
    if (read && (is_op(P::Comma) || is_op(P::RPar) || is_op(P::Colon)))
        if (const Node* bad = invalid_target(read, false))
            fail_node(bad, std::string("cannot assign to ") + expr_name(bad));
    p_ = here;
    reach_ = reach;
    expression_start_ = expression_at;
}

bool Parser::assignable(const Node* n) {
    switch (n->kind) {
        case NK::Name: case NK::Attribute: case NK::Subscript: return true;
        case NK::Starred: return assignable(ast::Starred(n).value());
        case NK::Tuple:
        case NK::List: {
            for (const Node* item : ast::Tuple(n).elts())
                if (!assignable(item)) return false;
            return true;
        }
        default: return false;
    }
}

SyntaxProblem arbitrate(const ParseFailure& parse, const TokenizeStatus& tokens) {
    if (!tokens.failed || parse.from_tokenizer || parse.unexpected_indent || parse.after_tokenizer_error)
        return parse.problem;
    // CPython keeps the parser's error when its scan of the rest stops inside an
    // f-string, whatever the scan found there (a bracket never closed as well).
    if (tokens.error_in_fstring) return parse.problem;
    switch (tokens.error_class) {
        case TokenErrorClass::Raised:
            return tokens.error;
        case TokenErrorClass::OpenAtEnd:
            return (parse.reach_line ? parse.reach_line : parse.problem.lineno) > tokens.error.lineno ? tokens.error
                                                                                                   : parse.problem;
        case TokenErrorClass::Stopped:
            if (tokens.unclosed.lineno > 0 &&
                (parse.reach_line ? parse.reach_line : parse.problem.lineno) > tokens.unclosed.lineno)
                return tokens.unclosed;
            return parse.problem;
    }
    return parse.problem;
}

}  // namespace vantel::python::parsing
