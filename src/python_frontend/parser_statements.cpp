// Statements, blocks, imports, assignments and parameter lists.
#include "python_frontend/parser_internal.h"

namespace vantel::python::parsing {

// Reads statements from the token stream and appends their nodes to the caller's vector. The first
// token picks a reader; compound statements read a header, insist on the ':' and hand the body to
// block, which comes back here for each inner statement, while everything else goes through
// simple_stmts. The methods share the index p_, and those that need a second look at the same
// tokens, for another form or a more exact error, catch ParseFailure and read again from a saved
// index. Targets are mostly read as ordinary expressions first and turned into Store or Del
// targets afterwards by set_context.
void Parser::statement(NodeVec& out) {
    // out may already hold earlier statements of the same block, so its size is noted to find the
    // ones added by this call.
    std::size_t before = t_.arena.bytes_used(), first = out.size();
    statement_nodes(out);
    std::size_t used = t_.arena.bytes_used() - before;
    // The hint field has 32 bits, so a larger growth is cut to the greatest value instead of
    // wrapping round to a small one.
    auto hint = static_cast<std::uint32_t>(std::min<std::size_t>(used, UINT32_MAX));
    // One line can add several statements, and they all get the line's whole arena growth: in 'a =
    // 1; b = 2' both nodes carry the bytes used for the two together.
    for (std::size_t i = first; i < out.size(); ++i) out[i]->size_hint = hint;
}

// Picks the reader by the first token. By the time it returns, the closing Newline or Dedent has
// been consumed too, so the next call starts on a fresh statement.
void Parser::statement_nodes(NodeVec& out) {
    // SIZE_MAX stands for no recorded start, so a position left by the statement before is not
    // taken for one in this statement.
    expression_start_ = SIZE_MAX;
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
                // The 'async' token is passed along so that the node starts there and not at the
                // keyword after it.
                const Token& a = advance();
                if (is_kw(K::Def)) out.push_back(function_def({}, &a));
                else if (is_kw(K::With)) out.push_back(with_stmt(&a));
                else if (is_kw(K::For)) out.push_back(for_stmt(&a));
                else fail();
                return;
            }
            case K::None:
                if (text(t) == "match") {
                    // 'match' is a name to the tokenizer. Null means that the line is no match
                    // statement and that p_ is back on the word, so control falls through to
                    // simple_stmts.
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

// Reads statements parted by ';' up to and including the Newline. Callers rely on that Newline
// being consumed.
void Parser::simple_stmts(NodeVec& out) {
    for (;;) {
        out.push_back(simple_stmt());
        if (accept_op(P::Semi)) {
            // A ';' may end the line: 'a; b;' gives two statements, and without this check a third
            // would be looked for at the Newline.
            if (cur().type == TokenType::Newline) break;
            continue;
        }
        break;
    }
    // Whatever a statement reader left unread shows up here: in 'a b' the first expression ends
    // before b, and b is the error.
    if (cur().type != TokenType::Newline) fail();
    ++p_;
}

NodeVec Parser::block(const Token& owner, const char* what, int rules) {
    Guard g(*this, rules);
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

Node* Parser::decorated() {
    NodeVec decorators;
    while (is_op(P::At)) {
        ++p_;
        decorators.push_back(named_expression());
        if (cur().type != TokenType::Newline) fail();
        ++p_;
    }
    expression_start_ = SIZE_MAX;  // nothing is read on after a decorator's line
    if (is_kw(K::Def)) return function_def(decorators, nullptr);
    if (is_kw(K::Class)) return class_def(decorators);
    if (is_kw(K::Async) && tok_is_kw(peek(1), K::Def)) {
        const Token& a = advance();
        return function_def(decorators, &a);
    }
    fail();
}

NodeList* Parser::type_params_opt() {
    if (!is_op(P::LSqb)) return nullptr;
    ++p_;
    NodeVec params;
    if (is_op(P::RSqb)) fail();
    // Where each bound began: the parameters are read again on failure.
    std::vector<std::size_t> bounds;
    try {
        while (!is_op(P::RSqb)) {
            Node* tp;
            if (is_op(P::Star) || is_op(P::DoubleStar)) {
                const Token& star = advance();
                const Token& name = expect_name();
                expression_start_ = SIZE_MAX;  // a parameter's name is no expression CPython reads on after
                tp = node(tok_is_op(star, P::Star) ? NK::TypeVarTuple : NK::ParamSpec, star);
                ast::TypeVarTuple::set_name(tp, name_ref(name));
                end_at(tp, name);
                if (is_op(P::Colon)) {
                    const Token colon = advance();
                    const std::size_t bound_at = p_;
                    const Node* bound = nullptr;
                    std::size_t stood = 0;
                    try {
                        bound = expression();
                        stood = p_;
                    } catch (const ParseFailure& failure) {
                        // The rule takes what parses of the bound ("int** *Ts" is "int").
                        if (failure.from_tokenizer) throw;
                        stood = furthest();
                        bound = longest_prefix(bound_at, stood, PrefixRule::Expression);
                        if (!bound) throw;
                    }
                    const std::string what = tok_is_op(star, P::Star) ? "TypeVarTuple" : "ParamSpec";
                    // CPython's range ends where its tokenizer stands: past the token after the bound.
                    const Token& after = at_ref(stood);
                    ParseFailure failure =
                        failure_at(colon, (bound->kind == NK::Tuple ? "cannot use constraints with " : "cannot use bound with ") + what);
                    failure.problem.end_lineno = static_cast<int>(after.end_lineno);
                    failure.problem.end_col = static_cast<int>(after.end_col) - 1;
                    // That token was fetched: its line counts against a bracket left open.
                    failure.reach_line = static_cast<int>(after.lineno);
                    throw failure;
                }
            } else {
                const Token& name = expect_name();
                expression_start_ = SIZE_MAX;  // a parameter's name is no expression CPython reads on after
                tp = node(NK::TypeVar, name);
                ast::TypeVar::set_name(tp, name_ref(name));
                if (accept_op(P::Colon)) {
                    bounds.push_back(p_);
                    Node* bound = expression();
                    // The expression of its own the bound ends with is read on after as well.
                    for (const Node* part = last_own_expression(bound); part; part = last_own_expression(part))
                        bounds.push_back(token_index_of(part));
                    ast::TypeVar::set_bound(tp, bound);
                    end_last(tp);
                    if (!is_op(P::Comma) && !is_op(P::RSqb)) guess_missing_comma(bound);
                } else {
                    end_at(tp, name);
                }
            }
            params.push_back(tp);
            if (!accept_op(P::Comma)) break;
        }
        expect_op(P::RSqb);
    } catch (const ParseFailure& failure) {
        // CPython's second pass reads each bound with its rules live: after a
        // leading name that something else follows ("int *Ts"), they read on.
        if (!plain_failure(failure) || trials_ > 0) throw;
        for (const std::size_t lead : bounds) read_on_after_lead(lead);
        throw;
    }
    return list(params);
}

Node* Parser::function_def(const NodeVec& decorators, const Token* async_tok) {
    const Token& def = advance();
    const Token& start = async_tok ? *async_tok : def;
    Node* f = node(async_tok ? NK::AsyncFunctionDef : NK::FunctionDef, start);
    const Token& name = expect_name();
    ast::AsyncFunctionDef::set_name(f, name_ref(name));
    // The '(' and the ':' are tokens CPython's grammar insists on: its first
    // pass names them where it does not find them, before any second look.
    const Token open = cur();
    try {
        ast::AsyncFunctionDef::set_type_params(f, type_params_opt());
    } catch (const ParseFailure& failure) {
        if (failure.from_tokenizer || failure.problem.message.starts_with("cannot use ")) throw;
        fail_forced(open, "expected '('");
    }
    if (!is_op(P::LPar)) fail_forced(cur(), "expected '('");
    ++p_;
    ast::AsyncFunctionDef::set_args(f, parameters(P::RPar, true));
    expect_op(P::RPar);
    if (is_op(P::RArrow)) {
        const std::size_t annotation = p_ + 1;
        const Token& arrow = advance();
        // No return annotation at all: CPython expected the ':' at the arrow.
        if (!starts_expression() || is_op(P::Star)) fail_forced(arrow, "expected ':'");
        Pin pin(*this, annotation);
        Node* returns = nullptr;
        try {
            returns = expression();
        } catch (const ParseFailure& failure) {
            // (The errors of the tokenizer and of the rules' actions stop CPython's first pass.)
            if (first_pass_error(failure)) throw;
            // The annotation is the longest start of it that reads as an
            // expression; against a bracket left open, how far the whole was read counts.
            const std::size_t reach = readable_up_to(furthest());
            returns = longest_prefix(annotation, reach, PrefixRule::Expression);
            ParseFailure colon = failure_at(returns ? cur() : arrow, "expected ':'");
            colon.reach_line = static_cast<int>(at_ref(reach).lineno);
            colon.first_pass = true;
            if (!returns || !is_op(P::Colon)) throw colon;
        }
        ast::AsyncFunctionDef::set_returns(f, returns);
    }
    if (!is_op(P::Colon)) fail_forced(cur(), "expected ':'");
    ++p_;
    auto body = block(def, "function definition", 7);
    ast::AsyncFunctionDef::set_body(f, list(body));
    ast::AsyncFunctionDef::set_decorator_list(f, list(decorators));
    end_last(f);
    return f;
}

Node* Parser::class_def(const NodeVec& decorators) {
    const Token& kw = advance();
    Node* c = node(NK::ClassDef, kw);
    const Token& name = expect_name();
    ast::ClassDef::set_name(c, name_ref(name));
    ast::ClassDef::set_type_params(c, type_params_opt());
    if (accept_op(P::LPar)) {
        NodeVec args, keywords;
        call_arguments(args, keywords);
        expect_op(P::RPar);
        expression_start_ = SIZE_MAX;  // nothing is read on after the bases
        ast::ClassDef::set_bases(c, list(args));
        ast::ClassDef::set_keywords(c, list(keywords));
    }
    if (!is_op(P::Colon)) fail_expected_colon();
    ++p_;
    auto body = block(kw, "class definition", 7);
    ast::ClassDef::set_body(c, list(body));
    ast::ClassDef::set_decorator_list(c, list(decorators));
    end_last(c);
    return c;
}

// Also reads an 'elif', which becomes an If nested in the orelse of the one before. 'if a: x',
// 'elif b: y', 'else: z' gives an outer If for a whose orelse is a single If for b, and z sits in
// the inner one.
Node* Parser::if_stmt(bool is_elif) {
    const Token& kw = advance();
    Node* n = node(NK::If, kw);
    ast::If::set_test(n, named_expression());
    if (!is_op(P::Colon)) fail_after_condition(ast::If(n).test());
    ++p_;
    auto body = block(kw, is_elif ? "'elif' statement" : "'if' statement");
    ast::If::set_body(n, list(body));
    // Called after the body and again after an 'elif' or 'else', since the later part moves the
    // end of the whole statement.
    end_last(n);
    if (is_kw(K::Elif)) {
        // An 'elif' chain recurses once per link, so each link takes a Guard of its own.
        Guard g(*this, 1);
        Node* e = if_stmt(true);
        ast::If::set_orelse(n, list({e}));
        end_last(n);
    } else if (is_kw(K::Else)) {
        auto orelse = else_block();
        ast::If::set_orelse(n, list(orelse));
        end_last(n);
    }
    return n;
}

NodeVec Parser::else_block() {
    const Token& kw = advance();
    if (!is_op(P::Colon)) fail_forced(cur(), "expected ':'");
    ++p_;
    return block(kw, "'else' statement", 7);
}

// Built like if_stmt, but without 'elif'. Without an 'else' nothing is put into orelse.
Node* Parser::while_stmt() {
    const Token& kw = advance();
    Node* n = node(NK::While, kw);
    ast::While::set_test(n, named_expression());
    if (!is_op(P::Colon)) fail_after_condition(ast::While(n).test());
    ++p_;
    auto body = block(kw, "'while' statement");
    ast::While::set_body(n, list(body));
    end_last(n);
    if (is_kw(K::Else)) {
        auto orelse = else_block();
        ast::While::set_orelse(n, list(orelse));
        end_last(n);
    }
    return n;
}

// Reads both loop forms through the AsyncFor setters, so For and AsyncFor need the same layout.
// The block message names the line of 'for', while the node starts at 'async' when there is one.
Node* Parser::for_stmt(const Token* async_tok) {
    const Token& kw = advance();
    Node* n = node(async_tok ? NK::AsyncFor : NK::For, async_tok ? *async_tok : kw);
    const std::size_t targets = p_;
    try {
        ast::AsyncFor::set_target(n, star_targets());
        expect_kw(K::In);
    } catch (const ParseFailure& failure) {
        // A second look at the targets, from their first token, is taken just outside trial
        // readings; while trials_ is above zero the plain failure is enough for whoever runs the
        // trial.
        if (failure.from_tokenizer || trials_ > 0) throw;
        fail_for_targets(targets, failure);
    }
    ast::AsyncFor::set_iter(n, star_expressions());
    if (!is_op(P::Colon)) fail_expected_colon();
    ++p_;
    auto body = block(kw, "'for' statement");
    ast::AsyncFor::set_body(n, list(body));
    end_last(n);
    if (is_kw(K::Else)) {
        auto orelse = else_block();
        ast::AsyncFor::set_orelse(n, list(orelse));
        end_last(n);
    }
    return n;
}

Node* Parser::with_item(bool parenthesized) {
    Node* item = t_.new_node(NK::withitem);
    Node* context = expression();
    ast::Withitem::set_context_expr(item, context);
    if (accept_kw(K::As)) {
        const std::size_t target_start = p_;
        Node* target = nullptr;
        try {
            target = star_target();
        } catch (const ParseFailure& failure) {
            if (failure.from_tokenizer || failure.problem.message != "invalid syntax") throw;
            fail_target_after_as(target_start);
            throw;
        }
        if (target->kind == NK::Starred) expression_start_ = SIZE_MAX;  // no expression CPython reads on after
        // Without parentheses, a line's end is left to the statement, which asks for the ':'.
        bool ok = is_op(P::Comma) || is_op(P::Colon) || (parenthesized && is_op(P::RPar)) ||
                  (!parenthesized && cur().type == TokenType::Newline);
        if (!ok || !assignable(target)) {
            fail_target_after_as(target_start);
            fail();
        }
        set_context(target, Ctx::Store);
        ast::Withitem::set_optional_vars(item, target);
    } else if (parenthesized && !is_op(P::Comma) && !is_op(P::RPar)) {
        guess_missing_comma(context);
    }
    return item;
}

Node* Parser::with_stmt(const Token* async_tok) {
    const Token& kw = advance();
    Node* n = node(async_tok ? NK::AsyncWith : NK::With, async_tok ? *async_tok : kw);
    NodeVec items;
    bool done = false;
    std::size_t colon_missing = 0;  // where a ':' is missing after the looser parenthesized items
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
            expression_start_ = SIZE_MAX;  // no expression ends at the ')': CPython reads nothing on
            if (!is_op(P::Colon)) fail_expected_colon();
            done = true;
        } catch (const ParseFailure& failure) {
            // A particular error in the items is CPython's; a plain one sends it on to the other form.
            if (failure.from_tokenizer || failure.problem.message != "invalid syntax") throw;
            note_reach();
            p_ = save;
            items.clear();
            // CPython's second pass reads the parenthesized items as looser ones
            // first (an item may be a bare tuple, its last comma before the
            // 'as'), to name a missing block or ':' after them.
            // That reading has the error rules on: an error it finds inside is CPython's.
            std::size_t after = 0;
            const std::size_t reach = reach_, start = expression_start_;
            const auto looser_items = [&] {
                ++p_;
                do {
                    if (!starts_expression() || is_op(P::Star)) return false;
                    const Node* last = expression();
                    while (is_op(P::Comma) && (++p_, starts_expression() && !is_op(P::Star))) last = expression();
                    // (Its last expression has the guess at a comma left out after it.)
                    guess_missing_comma(last);
                    if (accept_kw(K::As) && !assignable(star_target())) return false;
                    if (!is_op(P::Comma)) break;
                    ++p_;
                } while (!is_op(P::RPar));
                return is_op(P::RPar);
            };
            try {
                if (looser_items()) after = p_ + 1;
            } catch (const ParseFailure& inner) {
                if (inner.from_tokenizer || inner.problem.message != "invalid syntax") throw;
            }
            p_ = save;
            reach_ = reach;
            expression_start_ = start;
            if (after) {
                if (tok_is_op(at_ref(after), P::Colon) && at_ref(after + 1).type == TokenType::Newline &&
                    at_ref(after + 2).type != TokenType::Indent)
                    fail_at(at_ref(after + 2),
                            "expected an indented block after 'with' statement on line " + std::to_string(kw.lineno),
                            ErrorKind::Indentation);
                if (at_ref(after).type == TokenType::Newline) colon_missing = after;
            }
        }
    }
    if (!done) {
        try {
            for (;;) {
                items.push_back(with_item(false));
                if (!accept_op(P::Comma)) break;
            }
        } catch (const ParseFailure& failure) {
            // Last of all the second pass asks for the ':' after those looser items.
            if (colon_missing == 0 || failure.from_tokenizer || failure.problem.message != "invalid syntax") throw;
            p_ = colon_missing;
            fail("expected ':'");
        }
    }
    if (!is_op(P::Colon)) fail_expected_colon();
    ++p_;
    auto body = block(kw, "'with' statement");
    ast::AsyncWith::set_items(n, list(items));
    ast::AsyncWith::set_body(n, list(body));
    end_last(n);
    return n;
}

Node* Parser::try_stmt() {
    const Token& kw = advance();
    Node* n = node(NK::Try, kw);
    if (!is_op(P::Colon)) fail_forced(cur(), "expected ':'");
    ++p_;
    auto body = block(kw, "'try' statement");
    ast::Try::set_body(n, list(body));
    end_last(n);
    NodeVec handlers;
    int star_kind = -1;  // unknown, 0 plain, 1 except*
    while (is_kw(K::Except)) {
        const std::size_t ex_at = p_;
        const Token& ex = advance();
        Node* h = node(NK::ExceptHandler, ex);
        ast::ExceptHandler::set_name(h, TextRef::none());
        bool star = false;
        Token star_tok;
        if (is_op(P::Star)) {
            star_tok = advance();
            star = true;
        }
        if (star_kind == -1) star_kind = star ? 1 : 0;
        const bool mixed = star_kind != (star ? 1 : 0);
        // A mix is named when the handler is whole up to its ':' (a plain one
        // may have no type); otherwise the handler's own error stands.
        if (mixed && reads_ahead([&] {
                if (star || !is_op(P::Colon)) {
                    if (!starts_expression()) return false;
                    expression();
                    if (accept_kw(K::As)) expect_name();
                }
                return is_op(P::Colon);
            })) {
            if (star) fail_tokens(ex, star_tok, "cannot have both 'except' and 'except*' on the same 'try'");
            fail_at(ex, "cannot have both 'except' and 'except*' on the same 'try'");
        }
        try {
            if (star && cur().type == TokenType::Newline) fail("expected one or more exception types");
            if (!star && cur().type == TokenType::Newline) fail("expected ':'");
            if (!is_op(P::Colon)) {
                Node* type = expression();
                // Named only when more types, an optional name and the ':' follow,
                // from the first type to the last token before the ':'.
                if (is_op(P::Comma)) fail_exception_types(type);
                ast::ExceptHandler::set_type(h, type);
                if (accept_kw(K::As)) {
                    ast::ExceptHandler::set_name(h, name_ref(expect_name()));
                    expression_start_ = SIZE_MAX;  // a name after 'as' is no expression CPython reads on after
                }
            } else if (star) {
                fail("expected one or more exception types");
            }
            if (!is_op(P::Colon)) fail_expected_colon();
        } catch (const ParseFailure& failure) {
            // A handler of the other kind stops CPython's first pass right after
            // its 'except': a plain error is placed there.
            if (!mixed || !plain_failure(failure) || !still_held(ex_at + 1)) throw;
            ParseFailure moved = failure_at(at_ref(ex_at + 1), "invalid syntax");
            moved.reach_line = std::max(failure.reach_line, failure.problem.lineno);
            throw moved;
        }
        ++p_;
        auto hb = block(ex, star ? "'except*' statement" : "'except' statement", 8);
        ast::ExceptHandler::set_body(h, list(hb));
        end_last(h);
        handlers.push_back(h);
        end_last(n);
    }
    if (star_kind == 1) n->kind = NK::TryStar;
    ast::Try::set_handlers(n, list(handlers));
    if (is_kw(K::Else)) {
        if (handlers.empty()) fail("expected 'except' or 'finally' block");
        auto orelse = else_block();
        ast::Try::set_orelse(n, list(orelse));
        end_last(n);
    }
    if (is_kw(K::Finally)) {
        const Token& fin = advance();
        if (!is_op(P::Colon)) fail_forced(cur(), "expected ':'");
        ++p_;
        auto fb = block(fin, "'finally' statement", 7);
        ast::Try::set_finalbody(n, list(fb));
        end_last(n);
    } else if (handlers.empty()) {
        fail("expected 'except' or 'finally' block");
    }
    return n;
}

Node* Parser::simple_stmt() {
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
                if (starts_expression()) ast::Return::set_value(n, star_expressions());
                end_last(n);
                return n;
            }
            case K::Raise: {
                ++p_;
                Node* n = node(NK::Raise, t);
                if (starts_expression()) {
                    Node* exc = expression();
                    Node* cause = accept_kw(K::From) ? expression_after(exc) : nullptr;
                    ast::Raise::set_exc(n, exc);
                    ast::Raise::set_cause(n, cause);
                    read_on_before_statement_end(exc, cause);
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
                ast::Global::set_names(n, l);
                end_last(n);
                return n;
            }
            case K::Del: return del_stmt();
            case K::Assert: {
                ++p_;
                Node* n = node(NK::Assert, t);
                Node* test = expression();
                Node* msg = accept_op(P::Comma) ? expression_after(test) : nullptr;
                ast::Assert::set_test(n, test);
                ast::Assert::set_msg(n, msg);
                read_on_before_statement_end(test, msg);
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

Node* Parser::expression_after(const Node* before) {
    try {
        return expression();
    } catch (const ParseFailure& failure) {
        // CPython's rule for a print statement read on after the names the
        // expression before starts with (its last part's too) first.
        if (plain_failure(failure) && trials_ == 0) read_on_after_leads(before);
        throw;
    }
}

Node* Parser::type_alias() {
    const std::size_t start = p_;
    const Token& kw = advance();
    Node* n = node(NK::TypeAlias, kw);
    ast::TypeAlias::set_name(n, name_node(advance(), Ctx::Store));
    Node* value = nullptr;
    try {
        ast::TypeAlias::set_type_params(n, type_params_opt());
        expect_op(P::Equal);
        value = expression();
        read_on_before_statement_end(value);
    } catch (const ParseFailure& failure) {
        // CPython's second pass tries the statement as an expression first,
        // and reads on after 'type' as after any soft keyword. (Past where its
        // first pass stopped, a dictionary is new to that reading.)
        if (!failure.from_tokenizer && trials_ == 0) {
            const Setting<SecondPassFrom> second_pass(second_pass_from_, past_first_pass_stop());
            read_on_after_name(start);
        }
        throw;
    }
    ast::TypeAlias::set_value(n, value);
    end_last(n);
    return n;
}

Node* Parser::del_stmt() {
    const Token& kw = advance();
    const std::size_t targets_start = p_;
    // CPython reads the first target's primary as a target's (del_stmt, del_targets,
    // their gather, del_target), before its second pass reads the targets as expressions.
    target_primary(p_, 2);
    Node* n = node(NK::Delete, kw);
    NodeVec targets;
    try {
        for (;;) {
            Node* target = primary_target();
            set_context(target, Ctx::Del);
            targets.push_back(target);
            if (!accept_op(P::Comma)) break;
            if (is_op(P::Semi) || cur().type == TokenType::Newline) break;
            target_primary(p_, 3);  // (and the gather's loop)
        }
        if (!(is_op(P::Semi) || cur().type == TokenType::Newline)) fail();
    } catch (const ParseFailure& failure) {
        // CPython reads the targets again as expressions and names the first
        // one that cannot be deleted; without one its first error stands.
        if (failure.from_tokenizer) throw;
        // (Its first pass read the targets up to where it failed: only what is past that is new to the second.)
        const SecondPassFrom stopped = past_first_pass_stop();
        p_ = targets_start;
        Node* whole = nullptr;
        int read_line = 0;
        try {
            const Setting<SecondPassFrom> second_pass(second_pass_from_, stopped);
            whole = star_expressions();
        } catch (const ParseFailure& inner) {
            // That reading is CPython's second pass: what it finds comes first.
            if (!plain_failure(inner)) throw;
            read_line = static_cast<int>(at_ref(furthest()).lineno);
            // Its rules give back what they cannot finish: the targets are
            // the longest start that parses.
            whole = longest_prefix(targets_start, furthest(), PrefixRule::StarExpressions);
        }
        // How far that reading went counts against a bracket left open.
        note_look(std::max(read_line, static_cast<int>(at_ref(furthest()).lineno)));
        if (!whole) throw failure;
        // Its rule for a missing comma reads what follows the last target.
        const Node* last = whole;
        if (whole->kind == NK::Tuple && !ast::Tuple(whole).elts().empty()) last = ast::Tuple(whole).elts().back();
        guess_missing_comma(last);
        read_on_after_leading_name();
        set_context(whole, Ctx::Del);
        throw failure;
    }
    ast::Delete::set_targets(n, list(targets));
    end_last(n);
    return n;
}

// The target is read as any primary expression; del_stmt leaves it to set_context to judge the
// kind.
Node* Parser::primary_target() { return primary(); }

// Returns a dotted name as one text. Where the source already spells it exactly, the result refers
// to the source; otherwise the text is built and stored aside.
TextRef Parser::dotted_name() {
    Token a = expect_name();
    std::uint32_t end = a.end;
    bool spaced = false;
    bool non_ascii = a.non_ascii;
    std::vector<std::string_view> names{text(a)};
    while (is_op(P::Dot) && tok_is_name(peek(1))) {
        Token dot = cur(), name = peek(1);
        // Neighbouring tokens must touch for the source range to be usable. In 'a . b' the dot
        // does not start where a ends, so the name is joined anew as 'a.b'.
        if (dot.start != end || name.start != dot.end) spaced = true;
        non_ascii = non_ascii || name.non_ascii;
        names.push_back(text(name));
        end = name.end;
        p_ += 2;
    }
    // The loop takes a dot just with a name behind it, so a dot still standing here has none, as
    // in 'a.'.
    if (is_op(P::Dot)) fail();
    if (!spaced && !non_ascii) return t_.source_ref(a.start, end);
    std::string joined;
    for (const std::string_view piece : names) {
        if (!joined.empty()) joined.push_back('.');
        // Python compares identifiers in NFKC form, so a piece that is not known to be in that
        // form is normalized before it is joined.
        if (is_nfkc_quick_check(piece)) joined.append(piece);
        else joined += normalize_identifier(piece);
    }
    // A name with non-ASCII letters may come out unchanged. It then needs no stored copy.
    if (joined == src_.substr(a.start, end - a.start)) return t_.source_ref(a.start, end);
    return t_.add_side_text(joined);
}

// Reads 'import a.b as c, d'. Every comma must be followed by a name, so a trailing one fails in
// dotted_name.
Node* Parser::import_name() {
    const Token& kw = advance();
    Node* n = node(NK::Import, kw);
    NodeVec names;
    for (;;) {
        const Token& start = cur();
        Node* a = node(NK::alias, start);
        ast::Alias::set_name(a, dotted_name());
        ast::Alias::set_asname(a, TextRef::none());
        if (accept_kw(K::As)) ast::Alias::set_asname(a, name_ref(expect_name()));
        end_last(a);
        names.push_back(a);
        if (!accept_op(P::Comma)) break;
    }
    // (That look past 'from' is the second pass's: the plain error stays at 'from'.)
    if (is_kw(K::From) && tok_is_name(at_ref(p_ + 1))) {
        // CPython's range ends where its tokenizer stopped: past the token after the dotted name.
        std::size_t after = p_ + 2;
        while (tok_is_op(at_ref(after), P::Dot) && tok_is_name(at_ref(after + 1))) after += 2;
        // In 'import x from a.b' the loop steps over the '.b' pair, so this is the token behind b,
        // and the error runs from 'import' to there.
        const Token& next = at_ref(after);
        fail_span(kw, next.lineno, next.end_col - 1, "Did you mean to use 'from ... import ...' instead?");
    }
    ast::Import::set_names(n, list(names));
    end_last(n);
    return n;
}

// Reads 'from ... import ...' with the leading dots counted into level. Parentheses around the
// names are optional, and a comma may end the list just inside them.
Node* Parser::import_from() {
    const Token& kw = advance();
    Node* n = node(NK::ImportFrom, kw);
    std::int64_t level = 0;
    while (is_op(P::Dot) || is_op(P::Ellipsis)) {
        // The tokenizer joins three dots into one Ellipsis token, so four dots arrive as an
        // Ellipsis and a Dot and give 3 + 1 = 4.
        level += is_op(P::Dot) ? 1 : 3;
        ++p_;
    }
    ast::ImportFrom::set_module(n, TextRef::none());
    // With dots alone, as in 'from . import x', the module stays none. With neither dots nor a
    // name there is nothing to import from.
    if (!is_kw(K::Import)) ast::ImportFrom::set_module(n, dotted_name());
    else if (level == 0) fail();
    expect_kw(K::Import);
    NodeVec names;
    if (is_op(P::Star)) {
        const Token& star = advance();
        Node* a = node(NK::alias, star);
        // 'import *' is kept as a single alias whose name is the star token itself.
        ast::Alias::set_name(a, name_ref(star));
        ast::Alias::set_asname(a, TextRef::none());
        end_at(a, star);
        names.push_back(a);
    } else {
        bool paren = accept_op(P::LPar);
        for (;;) {
            const Token& name = expect_name();
            Node* a = node(NK::alias, name);
            ast::Alias::set_name(a, name_ref(name));
            ast::Alias::set_asname(a, TextRef::none());
            if (accept_kw(K::As)) ast::Alias::set_asname(a, name_ref(expect_name()));
            end_last(a);
            names.push_back(a);
            if (!accept_op(P::Comma)) break;
            if (paren && is_op(P::RPar)) break;
            if (!paren && !is_name()) {
                // Named only at the line's end; anything else there is the plain error.
                if (cur().type == TokenType::Newline) fail("trailing comma not allowed without surrounding parentheses");
                fail();
            }
        }
        if (paren) expect_op(P::RPar);
    }
    ast::ImportFrom::set_names(n, list(names));
    ast::ImportFrom::set_level(n, level);
    end_last(n);
    return n;
}

// Tells whether the token is an augmented assignment and gives its operator. op is written just
// when the result is true, so callers must not read it after false.
bool Parser::is_augassign(const Token& t, Op& op) {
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

Node* Parser::expression_statement() {
    const std::size_t first_index = p_;
    const Token& first_token = cur_ref();
    const bool parenthesized = tok_is_op(first_token, P::LPar);
    const Pos start{first_token.lineno, first_token.col};
    const bool bare_yield = is_kw(K::Yield);
    Node* first = nullptr;
    // (assignment, the group of its target forms, single_subscript_attribute_target;
    // where a primary that reads on starts after a first '(', that '(' is a
    // parenthesized target's, and single_target counts too)
    // (Readings that go back to it take it as CPython's first reading there.)
    const auto reads_on = [&] {
        const Token& next = at_ref(p_ + 1);
        if (next.type == TokenType::String || next.type == TokenType::FStringStart) return true;
        if (tok_is_op(next, P::LPar) || tok_is_op(next, P::LSqb) || tok_is_op(next, P::LBrace)) return true;
        if (!tok_is_name(next) && next.type != TokenType::Number) return false;
        const Token& after = at_ref(p_ + 2);
        return tok_is_op(after, P::LPar) || tok_is_op(after, P::LSqb) || tok_is_op(after, P::Dot);
    };
    const bool target_in_parens = parenthesized && reads_on();
    target_primary(target_in_parens ? p_ + 1 : p_, target_in_parens ? 2 : 1);
    try {
        // A second pass reads the statement's first item deepest by its rule for an
        // annotated tuple (invalid_assignment, star_named_expression, its error rule).
        const SecondPassRule invalid_assignment(*this, 3);
        first = bare_yield ? yield_expr() : star_expressions();
    } catch (const ParseFailure& failure) {
        if (!bare_yield && trials_ == 0 && plain_failure(failure)) read_items_after_failed_tuple(first_index);
        throw;
    }
    if (is_op(P::Colon)) {
        // Annotated assignment. CPython names a bad target only when an
        // annotation follows the ':'; otherwise the ':' is the error. A bare
        // 'yield' is no expression to it.
        if (bare_yield) fail();
        // Nor is a starred item alone: no rule reads on past the ':'.
        if (first->kind == NK::Starred) fail();
        if (first->kind != NK::Name && first->kind != NK::Attribute && first->kind != NK::Subscript) {
            // An annotation that parses in part will do.
            const std::size_t here = p_;
            ++p_;
            // That annotation is read with CPython's rules live.
            const Node* annotation = is_op(P::Star) ? nullptr : expression_or_start(nullptr, true);
            p_ = here;
            if (!annotation) fail();
        }
        if (first->kind == NK::Tuple) {
            // Without parentheses around it all, CPython points at the first item.
            const NodeRange items = ast::Tuple(first).elts();
            const Node* head = items.empty() ? first : items.front();
            // Whether the '(' the statement starts with closes just before the ':'.
            const bool enclosed = parenthesized && still_held(first_index) && closes_right_before(first_index, p_);
            fail_node(enclosed || items.empty() ? first : head, "only single target (not tuple) can be annotated");
        }
        if (first->kind == NK::List) fail_node(first, "only single target (not list) can be annotated");
        if (first->kind != NK::Name && first->kind != NK::Attribute && first->kind != NK::Subscript)
            fail_node(first, "illegal target for annotation");
        // CPython's rule for the target tries a single target in parentheses
        // first and keeps to it when it parses: a trailer after its ')' ends the
        // rule there ("(x)[0]: int"), and the target is named as illegal.
        if (parenthesized && first->kind != NK::Name && still_held(first_index)) {
            const std::size_t colon = p_;
            bool grouped = false;
            reads_ahead([&] {
                p_ = first_index + 1;
                const Node* inner = primary();
                grouped = (inner->kind == NK::Name || inner->kind == NK::Attribute || inner->kind == NK::Subscript) &&
                          is_op(P::RPar) && p_ + 1 < colon;
                return true;
            });
            if (grouped) {
                p_ = colon + 1;
                const Node* annotation = is_op(P::Star) ? nullptr : expression_or_start(nullptr, true);
                p_ = colon;
                if (annotation) fail_node(first, "illegal target for annotation");
                fail_at(at_ref(colon), "invalid syntax");
            }
        }
        ++p_;
        set_context(first, Ctx::Store);
        Node* n = node(NK::AnnAssign, start);
        ast::AnnAssign::set_target(n, first);
        // CPython's rule for the statement holds once an annotation starts; its
        // targets are read as targets then.
        if (starts_expression()) forget_legacy_in_target(first);
        Node* annotation = expression();
        ast::AnnAssign::set_annotation(n, annotation);
        // Nothing but a value or the statement's end can follow: CPython's second pass reads the annotation again.
        if (trials_ == 0 && !is_op(P::Equal) && !is_op(P::Semi) && cur().type != TokenType::Newline)
            read_on_after_leads(annotation);
        if (accept_op(P::Equal)) ast::AnnAssign::set_value(n, is_kw(K::Yield) ? yield_expr() : star_expressions());
        ast::AnnAssign::set_simple(n, (first->kind == NK::Name && !parenthesized) ? 1 : 0);
        end_last(n);
        return n;
    }
    Op aug;
    if (is_augassign(cur(), aug)) {
        // Named when the target reads as expressions (no 'yield') and a value follows.
        if (first->kind != NK::Name && first->kind != NK::Attribute && first->kind != NK::Subscript) {
            // A value that parses in part will do: CPython's rules take the longest start that does.
            bool value = false;
            if (!bare_yield) {
                const std::size_t here = p_, reach = reach_;
                Pin pin(*this, here);
                ++p_;
                const bool yield = is_kw(K::Yield);
                int read_line = 0;  // how far that reading went counts against a bracket left open
                const int tokenizer_errors = tokenizer_errors_;
                try {
                    // CPython's second pass reads the value with its rules live: what they raise stands,
                    // and so does the tokenizer's error, wherever a look of theirs reached it.
                    // (Only that pass reads the value: CPython's first stops at the operator.)
                    const Setting<SecondPassFrom> second_pass(second_pass_from_, SecondPassFrom{0, 0});
                    value = (yield ? yield_expr() : star_expressions()) != nullptr;
                    read_line = read_on_after_last_operand();
                } catch (ParseFailure& failure) {
                    if (failure.from_tokenizer) failure.second_look = true;
                    if (!plain_failure(failure)) throw;
                    rethrow_tokenizer_error_since(tokenizer_errors);
                    read_line = std::max(failure.reach_line, static_cast<int>(at_ref(furthest()).lineno));
                    if (!yield) value = longest_prefix(here + 1, furthest(), PrefixRule::StarExpressions) != nullptr;
                }
                note_look(std::max(read_line, static_cast<int>(at_ref(furthest()).lineno)));
                p_ = here;
                reach_ = reach;
            }
            if (value)
                fail_node(first, std::string("'") + expr_name(first) + "' is an illegal expression for augmented assignment");
            fail();
        }
        ++p_;
        set_context(first, Ctx::Store);
        Node* n = node(NK::AugAssign, start);
        ast::AugAssign::set_target(n, first);
        n->tag = static_cast<std::uint8_t>(aug);
        if (starts_expression() || is_kw(K::Yield)) forget_legacy_in_target(first);
        ast::AugAssign::set_value(n, is_kw(K::Yield) ? yield_expr() : star_expressions());
        end_last(n);
        return n;
    }
    if (is_op(P::Equal)) {
        // Each target is judged when its '=' is reached, before what follows
        // is read: CPython reports a bad target whatever comes after it.
        check_assignment_target(first, true, parenthesized);
        NodeVec targets{first};
        Node* value = nullptr;
        const std::size_t first_equals = p_;
        // When the statement is no assignment after all (a value with no start
        // that parses, or one followed by '=' that cannot take it), CPython's
        // guesses at a mistaken '=' after the first target come first.
        const auto no_assignment = [&] {
            // (A statement past the token window is not looked at again.)
            if (!still_held(first_equals)) return;
            // Items without parentheses: the guess is about the one right before the '='.
            const Node* target = first;
            if (first->kind == NK::Tuple && !ast::Tuple(first).elts().empty()) {
                const Node* head = ast::Tuple(first).elts().front();
                if (head->lineno != first->lineno || head->col_offset != first->col_offset ||
                    tok_is_op(at_ref(first_equals - 1), P::Comma))
                    return;
                target = ast::Tuple(first).elts().back();
            }
            const bool grouped = grouped_before(target, first_equals);
            if (target->kind != NK::Name && !mistaken_equals_target(target, grouped)) return;
            if (const Node* mistaken = value_after_equals(first_equals)) {
                if (target->kind == NK::Name && !grouped) fail_name_before_equals(target, mistaken);
                fail_assigned_here(target);
            }
        };
        for (;;) {
            ++p_;
            if (starts_expression() || is_kw(K::Yield))
                for (const Node* target : targets) forget_legacy_in_target(target);
            const bool value_parenthesized = is_op(P::LPar);
            const std::size_t value_at = p_;
            // (the loop over targets, its group, star_targets, star_target, target_with_star_atom)
            target_primary(p_, 4);
            try {
                value = is_kw(K::Yield) ? yield_expr() : star_expressions();
            } catch (const ParseFailure& failure) {
                if (!plain_failure(failure) ||
                    trials_ > 0)
                    throw;
                const std::size_t here = p_, reach = reach_;
                const bool prefix = !tok_is_kw(at_ref(value_at), K::Yield) &&
                                    longest_prefix(value_at, furthest(), PrefixRule::StarExpressions) != nullptr;
                p_ = here;
                reach_ = reach;
                if (!prefix) no_assignment();
                throw;
            }
            if (!is_op(P::Equal)) break;
            if (!assignable(value)) no_assignment();
            check_assignment_target(value, false, value_parenthesized);
            targets.push_back(value);
        }
        for (Node* target : targets) set_context(target, Ctx::Store);
        Node* n = node(NK::Assign, start);
        ast::Assign::set_targets(n, list(targets));
        ast::Assign::set_value(n, value);
        end_last(n);
        return n;
    }
    // (After a comma no item comes right before the ':=': nothing is named or read.)
    if (is_op(P::ColonEqual) && !bare_yield && !tok_is_op(at_ref(p_ - 1), P::Comma)) {
        // CPython's second pass reads the statement's items as named
        // expressions; a bare name before ':=' is one, anything else is named.
        const Node* item = first;
        // (A tuple in parentheses of its own is one item; "(x), a" is two.)
        if (first->kind == NK::Tuple && !ast::Tuple(first).elts().empty() &&
            !(parenthesized && still_held(first_index) && closes_right_before(first_index, p_)))
            item = ast::Tuple(first).elts().back();
        // CPython's rule for an annotated tuple reads the items first, the named expression among them.
        if (trials_ == 0) read_items_after_failed_tuple(first_index);
        const std::size_t at = token_index_of(item);
        // A bare name is not named, but its value is still read with the rules live.
        const bool bare_name = item->kind == NK::Name && (at == 0 || !tok_is_op(at_ref(at - 1), P::LPar));
        // An unpacked item is no expression to name.
        if (item->kind != NK::Starred) fail_walrus_target(item, !bare_name);
        if (bare_name && trials_ == 0) {
            // The named expression is an item: the items after it are read with the rules live too.
            const std::size_t here = p_, reach = reach_;
            Pin pin(*this, here);
            p_ = here + 1;
            try {
                expression();
                while (accept_op(P::Comma) && starts_expression()) star_named_expression();
            } catch (const ParseFailure& failure) {
                if (!plain_failure(failure)) throw;
            }
            p_ = here;
            reach_ = reach;
        }
    }
    if (first->kind == NK::Tuple && trials_ == 0 && starts_expression()) {
        // A tuple in parentheses of its own is one operand, not items.
        const NodeRange items = ast::Tuple(first).elts();
        if (!items.empty() && !(parenthesized && still_held(first_index) && closes_right_before(first_index, p_)))
            read_items_after_tuple(items.front(), items.back());
    }
    Node* n = node(NK::Expr, start);
    ast::Expr::set_value(n, first);
    end_last(n);
    return n;
}

// Turns an expression that has been read into a target. 'a.b' changes itself alone, and a stays a
// value that is loaded; tuples, lists and stars pass the context on to what they hold. In '(a, *b)
// = c' the tuple, a, the star and b all become Store.
void Parser::set_context(Node* n, Ctx ctx) {
    switch (n->kind) {
        case NK::Name:
        case NK::Attribute:
        case NK::Subscript:
            n->tag = static_cast<std::uint8_t>(ctx);
            return;
        case NK::Starred:
            if (ctx == Ctx::Del) fail_node(n, "cannot delete starred");
            n->tag = static_cast<std::uint8_t>(ctx);
            set_context(ast::Starred(n).value(), ctx);
            return;
        case NK::Tuple:
        case NK::List: {
            n->tag = static_cast<std::uint8_t>(ctx);
            // List nodes go through the Tuple accessor too. If an element cannot be a target, the
            // ones before it have already been changed when the error is thrown.
            for (Node* element : ast::Tuple(n).elts()) set_context(element, ctx);
            return;
        }
        default:
            fail_node(n, std::string(ctx == Ctx::Del ? "cannot delete " : "cannot assign to ") + expr_name(n));
    }
}

Node* Parser::param(bool annotations, bool star_annotation) {
    const Token& name = expect_name();
    expression_start_ = SIZE_MAX;  // a parameter's name is no expression CPython reads on after
    Node* a = node(NK::arg, name);
    ast::Arg::set_arg(a, name_ref(name));
    if (annotations && accept_op(P::Colon)) {
        // (the parameters' rules, the alternative before a '/', its loop, the
        // parameter's, param, annotation)
        const Guard rules(*this, 7);
        Node* ann = star_annotation && is_op(P::Star) ? star_expression() : expression();
        ast::Arg::set_annotation(a, ann);
        end_last(a);
    } else {
        end_at(a, name);
    }
    return a;
}

Node* Parser::param_read_live(bool annotations) {
    const Setting<int> live(live_depth_, trials_);
    Node* a = param(annotations, false);
    // Its annotation is an expression of CPython's rules: the guess at a comma left out after it.
    if (const Node* annotation = ast::Arg(a).annotation()) guess_missing_comma(annotation);
    return a;
}

Node* Parser::parameters(P close, bool annotations) {
    Node* args = t_.new_node(NK::arguments);
    NodeVec posonly, plain, kwonly, kw_defaults, defaults;
    Node* vararg = nullptr;
    Node* kwarg = nullptr;
    bool seen_default = false, seen_star = false, seen_slash = false;
    // 0: no default yet; 1: in the first run of defaults; 2: just past a '/' after it; 3: past that
    int defaults_shape = 0;
    const Node* last_value = nullptr;  // the last parameter's default or annotation, when it had one
    // Every annotation and default read, in order: CPython's second pass reads
    // them with its rules live before it judges what fails after them.
    NodeVec values_read;
    std::size_t values_read_on = 0;
    const auto note_value = [&](const Node* value) {
        if (value && value->kind != NK::Starred) values_read.push_back(const_cast<Node*>(value));
    };
    // Each value read before a failure was read by CPython's rules live, and
    // they read on after the name it starts with (and after the one its last
    // part starts with) first: those up to `until` (all of them: nullptr).
    const auto read_values_on = [&](const Node* until) {
        if (trials_ > 0) return;
        for (; values_read_on < values_read.size() && values_read[values_read_on] != until; ++values_read_on)
            read_on_after_leads(values_read[values_read_on]);
    };
    // Something other than a comma or the end after the last parameter: the
    // values before its own are read on after first; its guess at a comma
    // left out comes before its own reading on.
    const auto fail_after_last_value = [&] {
        read_values_on(last_value);
        try {
            guess_missing_comma(last_value);
        } catch (const ParseFailure&) {
            values_read_on = values_read.size();
            throw;
        }
        read_values_on(nullptr);
        fail();
    };
    try {
    while (!is_op(close)) {
        last_value = nullptr;
        if (is_op(P::Slash)) {
            if (seen_slash) fail("/ may appear only once");
            if (seen_star) fail("/ must be ahead of *");
            // Named only where a ',' follows the '/': "(/)" is a plain error.
            if (plain.empty()) {
                if (tok_is_op(at_ref(p_ + 1), P::Comma)) fail("at least one argument must precede /");
                fail();
            }
            ++p_;
            if (is_op(P::Star)) fail("expected comma between / and *");
            seen_slash = true;
            defaults_shape = defaults_shape == 0 ? 0 : defaults_shape == 1 ? 2 : 3;
            posonly.insert(posonly.end(), plain.begin(), plain.end());
            plain.clear();
        } else if (is_op(P::Star)) {
            // (After a '*' parameter with an unpacked annotation, CPython's rule
            // for a second '*' does not match: that parameter is none of its.)
            if (seen_star && vararg && ast::Arg(vararg).annotation() &&
                ast::Arg(vararg).annotation()->kind == NK::Starred)
                fail();
            if (seen_star) {
                // Named only when a comma or a whole parameter follows it.
                // (That parameter is read with the rules live: the tokenizer's error after it stands.)
                const bool named = tok_is_op(at_ref(p_ + 1), P::Comma) ||
                                   (tok_is_name(at_ref(p_ + 1)) &&
                                    reads_ahead_raising([&] {
                                        ++p_;
                                        param_read_live(annotations);
                                        return is_op(P::Comma) || is_op(close);
                                    }));
                if (named) fail("* argument may appear only once");
                fail();
            }
            const Token star = advance();
            seen_star = true;
            // CPython places this at the '*' of a function, and at the last token it read for a lambda.
            const char* const bare = "named arguments must follow bare *";
            if (is_op(P::Comma)) {
                if (tok_is_op(peek(1), close) || tok_is_op(peek(1), P::DoubleStar))
                    fail_at(close == P::RPar ? star : peek(1), bare);
            } else if (is_op(close)) {
                fail_at(close == P::RPar ? star : cur(), bare);
            } else {
                vararg = param(annotations, true);
                note_value(ast::Arg(vararg).annotation());
                // An unpacked annotation is no expression: CPython's rules for a
                // default and for a comma left out do not read past it.
                last_value = ast::Arg(vararg).annotation();
                const bool unpacked = last_value && last_value->kind == NK::Starred;
                if (unpacked) last_value = nullptr;
                if (is_op(P::Equal) && !unpacked) fail("var-positional argument cannot have default value");
            }
        } else if (is_op(P::DoubleStar)) {
            ++p_;
            kwarg = param(annotations, false);
            note_value(ast::Arg(kwarg).annotation());
            if (is_op(P::Equal)) fail("var-keyword argument cannot have default value");
            last_value = ast::Arg(kwarg).annotation();
            if (accept_op(P::Comma)) last_value = nullptr;
            if (tok_is_op(at_ref(p_ - 1), P::Comma) && !is_op(close)) {
                // The values' readings come first (the annotation's last), reading on after their names.
                read_values_on(nullptr);
                const char* const message = "arguments cannot follow var-keyword argument";
                if (is_op(P::Star) || is_op(P::DoubleStar) || is_op(P::Slash)) fail(message);
                if (is_name()) {
                    const Node* next = nullptr;
                    // That parameter is read with the rules live: its annotation's errors come first.
                    reads_ahead_raising([&] {
                        next = param_read_live(annotations);
                        return true;
                    });
                    if (next) fail_node(next, message);
                }
            }
            if (!is_op(close)) fail_after_last_value();
            break;
        } else {
            if (is_op(P::LPar) && !seen_slash && !seen_star && !seen_default) fail_parenthesized_parameters(close);
            const std::size_t param_start = p_;
            Node* a = param(annotations, false);
            note_value(ast::Arg(a).annotation());
            Node* def = nullptr;
            if (is_op(P::Equal)) {
                const Token& equals = advance();
                if (is_op(P::RPar) || is_op(P::Comma)) fail_at(equals, "expected default value expression");
                // CPython reads it first as a default before a '/' (the parameters' rules,
                // that alternative, its loop, the parameter's, default).
                const Guard rules(*this, 6);
                const SecondPassRule invalid_parameters(*this);  // tried first by a second pass
                def = expression();
                note_value(def);
            }
            last_value = def ? def : ast::Arg(a).annotation();
            if (seen_star) {
                kwonly.push_back(a);
                kw_defaults.push_back(def);
            } else {
                if (def) {
                    defaults_shape = defaults_shape <= 1 ? 1 : 3;
                    seen_default = true;
                    defaults.push_back(def);
                } else if (seen_default && (is_op(P::Comma) || is_op(close))) {
                    if (seen_slash && !posonly.empty()) read_parameters_after_slash(param_start, annotations);
                    // CPython names this only right after the first run of defaults (and its '/'),
                    // and only for a parameter that ends there.
                    if (defaults_shape == 1 || defaults_shape == 2)
                        fail_node(a, "parameter without a default follows parameter with a default");
                    fail_at(cur(), "invalid syntax");
                }
                plain.push_back(a);
            }
        }
        if (!accept_op(P::Comma)) break;
    }
    if (!is_op(close)) {
        fail_after_last_value();
    }
    } catch (const ParseFailure& failure) {
        if (failure.from_tokenizer || first_pass_error(failure) || trials_ > 0) throw;
        read_values_on(nullptr);
        throw;
    }
    ast::Arguments::set_posonlyargs(args, list(posonly));
    ast::Arguments::set_args(args, list(plain));
    ast::Arguments::set_vararg(args, vararg);
    ast::Arguments::set_kwonlyargs(args, list(kwonly));
    ast::Arguments::set_kw_defaults(args, list(kw_defaults));
    ast::Arguments::set_kwarg(args, kwarg);
    ast::Arguments::set_defaults(args, list(defaults));
    return args;
}

}  // namespace vantel::python::parsing
