// String literals, their concatenation and f-strings.
#include "python_frontend/parser_internal.h"

namespace vantel::python::parsing {

// With in_source set, only the length of value counts: the text becomes a reference to the source
// range from source_offset to source_offset + value.size(), so value must equal the source there.
// Otherwise value is stored as side text and source_offset is ignored.
Node* Parser::str_constant(std::string_view value, bool is_bytes, const Token& start, const Token& end, bool u_kind,
                   bool in_source, std::size_t source_offset) {
    Node* n = node(NK::Constant, start);
    n->const_tag = is_bytes ? ConstTag::Bytes : ConstTag::Str;
    n->u_kind = u_kind ? 1 : 0;
    ast::Constant::value_slot(n).text = in_source ? t_.source_ref(source_offset, source_offset + value.size()) : t_.add_side_text(value);
    end_at(n, end);
    return n;
}

std::string_view Parser::const_text(const Node* n) const { return t_.text(ast::Constant(n).value().text); }

// Splits the token into prefix, quotes and body, then refers to the source where it can. For
// rb'''x''' q is 2 and quote_len 3, so the body starts at index 5 and has 9 - 2 - 6 = 1 character.
Parser::StrPiece Parser::plain_string(const Token& t) {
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
    // The length test must come first: for '' only two characters are left, so s[q + 2] would lie
    // past the end. It also makes '' an empty literal with single quotes, while six quotes are an
    // empty triple-quoted one.
    std::size_t quote_len = (s.size() - q >= 6 && s[q] == s[q + 1] && s[q] == s[q + 2]) ? 3 : 1;
    std::string_view body = s.substr(q + quote_len, s.size() - q - 2 * quote_len);
    std::size_t body_offset = t.start + q + quote_len;
    // Most literals decode to their own text: no escapes (or raw), and bytes all ASCII.
    bool unchanged = raw || body.find('\\') == std::string_view::npos;
    // A non-ASCII byte sends even a raw bytes literal through decode_string_body, so that an error
    // from there is reported at the token.
    if (unchanged && is_bytes)
        for (char ch : body)
            if (static_cast<unsigned char>(ch) >= 0x80) unchanged = false;
    if (unchanged) return {str_constant(body, is_bytes, t, t, u, true, body_offset), is_bytes};
    DecodeResult r = decode_string_body(body, raw, is_bytes);
    if (!r.error.empty()) fail_at(t, r.error);
    // Decoding may still give back the body as written; the node then refers to the source and
    // needs no side text. Equality guarantees that the length used for the source range is right.
    bool same = r.value == body;
    return {str_constant(r.value, is_bytes, t, t, u, same, body_offset), is_bytes};
}

// The token holds bare text without quotes, so its source offset is simply t.start. In a format
// spec backslashes are decoded even when the f-string is raw: rf'{x:\n}' decodes the \n of its
// spec, while the same \n outside the braces stays two characters.
Node* Parser::fstring_text_constant(const Token& t, bool raw, bool format_spec) {
    std::string_view body = text(t);
    bool no_escape = format_spec ? false : (raw || body.find('\\') == std::string_view::npos);
    if (no_escape || body.find('\\') == std::string_view::npos) return str_constant(body, false, t, t, false, true, t.start);
    DecodeResult r = decode_string_body(body, no_escape, false);
    if (!r.error.empty()) {
        // Errors in a format spec fail at once. Others need the slot that fstring() sets up, and
        // the code after this line relies on fail_at not returning when that slot is null.
        if (format_spec || !text_part_error_) fail_at(t, r.error);
        // CPython decodes the text parts once the f-string is complete, so
        // this is reported at its end, unless something before that fails.
        if (text_part_error_->empty()) *text_part_error_ = r.error;
        // The undecoded body serves as a placeholder so that parsing can go on; fstring() fails at
        // its end token once an error is recorded, so this node does not reach a finished tree.
        return str_constant(body, false, t, t, false, true, t.start);
    }
    return str_constant(r.value, false, t, t, false, r.value == body, t.start);
}

// Reads from '{' through the matching '}'. The result is a FormattedValue, or for a debug field
// such as {x=} a JoinedStr holding the debug text and the FormattedValue. fstring() unpacks that
// pair into its own items; a format spec keeps it nested.
Node* Parser::replacement_field(bool raw) {
    // CPython's rules from strings' loop to the field's expression (fstring, its
    // loop over parts, fstring_middle, the field, annotated_rhs, star_expressions,
    // star_expression); strings counts itself.
    Guard g(*this, 9);
    const Token& open = advance();  // {
    for (const P before : {P::RBrace, P::Exclamation, P::Colon, P::Equal})
        if (is_op(before))
            fail(std::string("f-string: valid expression required before '") + text(cur()).data()[0] + "'");
    if (is_kw(K::Lambda)) {
        // A lambda's ':' would start the format spec.
        const Token& lambda = cur();
        Token colon;
        // In {lambda x: 1} the text after the colon arrives as an FStringMiddle token, which is
        // how the lambda's colon is recognised as the start of a format spec. The colon is copied
        // out of the trial read so that the error can span from the lambda to it.
        if (reads_ahead([&] {
                ++p_;
                parameters(P::Colon, false);
                colon = cur();
                return is_op(P::Colon) && peek(1).type == TokenType::FStringMiddle;
            }))
            fail_tokens(lambda, colon, "f-string: lambda expressions are not allowed without parentheses");
    }
    const Node* last_item = nullptr;
    Node* expr = field_expression(&last_item);
    const auto at_field_part = [&] {
        return is_op(P::Equal) || is_op(P::Exclamation) || is_op(P::Colon) || is_op(P::RBrace);
    };
    // Everything in this block is on the error path. The general message comes last, after the
    // steps that may stop at something more specific.
    if (!at_field_part()) {
        guess_missing_comma(last_item ? last_item : expr);
        read_on_after_leading_name();
        // Reading on after the expression meets the end of the f-string first
        // (only a reading with CPython's rules live reads on, and never after a starred item).
        const Node* last = last_item ? last_item : expr;
        // For {yield a, b c} this steps from the yield to its tuple and on to b, the operand next
        // to the unexpected token. A tuple that starts where its first item starts has no
        // brackets; (a, b) starts one column earlier and is kept whole.
        if (last->kind == NK::Yield && ast::Yield(last).value()) {
            last = ast::Yield(last).value();
            // A tuple without brackets of its own ends with its last item.
            if (last->kind == NK::Tuple && !ast::Tuple(last).elts().empty() &&
                ast::Tuple(last).elts().front()->col_offset == last->col_offset &&
                ast::Tuple(last).elts().front()->lineno == last->lineno)
                last = ast::Tuple(last).elts().back();
        }
        if (rules_live() && last->kind != NK::Starred) read_on_after_operand();
        fail("f-string: expecting '=', or '!', or ':', or '}'");
    }
    bool debug = false;
    if (is_op(P::Equal)) {
        ++p_;
        debug = true;
        if (!is_op(P::Exclamation) && !is_op(P::Colon) && !is_op(P::RBrace))
            fail("f-string: expecting '!', or ':', or '}'");
    }
    // -1 means no conversion; otherwise this holds the character code, such as 114 for 'r'.
    int conversion = -1;
    Token conv_storage, bang_storage;
    const Token* conv_tok = nullptr;
    if (is_op(P::Exclamation)) {
        bang_storage = advance();
        const Token& bang = bang_storage;
        if (is_op(P::Colon) || is_op(P::RBrace)) fail("f-string: missing conversion character");
        if (!is_name()) fail("f-string: invalid conversion character");
        const Token& c = advance();
        // The offsets must touch, so {x! r} is rejected. The debug text below also relies on this
        // when it takes the column before the conversion as that of the '!'.
        if (c.start != bang.end)
            fail_tokens(bang, c, "f-string: conversion type must come right after the exclamanation mark");
        conversion = text(c)[0];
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
        // Stops at the '}' without consuming it. Nested fields recurse with the same raw flag, and
        // each call consumes its own closing brace, so the one seen here belongs to this field.
        while (!is_op(P::RBrace)) {
            if (cur().type == TokenType::FStringMiddle) {
                parts.push_back(fstring_text_constant(advance(), raw, true));
            } else if (is_op(P::LBrace)) {
                parts.push_back(replacement_field(raw));
            } else {
                fail("f-string: expecting '}', or format specs");
            }
        }
        // An empty spec, as in {x:}, becomes a JoinedStr without values that ends at the colon. It
        // is still not null, which sets it apart from {x} and keeps {x=:} from getting the default
        // conversion below.
        if (parts.size() == 1 && parts[0]->kind == NK::Constant && const_text(parts[0]).empty()) parts.clear();
        spec = node(NK::JoinedStr, *colon);
        ast::JoinedStr::set_values(spec, list(parts));
        if (parts.empty()) end_at(spec, *colon);
        else end_at(spec, parts.back());
    }
    if (!is_op(P::RBrace)) fail("f-string: expecting '}'");
    // CPython judges the conversion character once the whole field has read.
    if (conv_tok) {
        const std::string_view ct = text(*conv_tok);
        if (ct != "s" && ct != "r" && ct != "a")
            fail_at(*conv_tok, "f-string: invalid conversion character '" + std::string(ct) + "': expected 's', 'r', or 'a'");
    }
    const Token& close = advance();
    if (!debug && !conv_tok && !spec && conversion == -1) {}
    // A bare {x=} shows the repr. An explicit conversion wins, as in {x=!s}, and a format spec
    // such as {x=:>5} leaves the conversion at -1.
    if (debug && conversion == -1 && !spec) conversion = 'r';
    Node* fv = node(NK::FormattedValue, open);
    ast::FormattedValue::set_value(fv, expr);
    ast::FormattedValue::set_conversion(fv, conversion);
    ast::FormattedValue::set_format_spec(fv, spec);
    end_at(fv, close);
    if (!debug) return fv;
    // The debug text: the source from after '{' up to the conversion, format spec or '}'.
    std::uint32_t text_end;
    Node* dbg = node(NK::Constant, open);
    dbg->col_offset = open.col + 1;
    // The conversion is tested before the colon because both may be present: in {x=!r:>5} the
    // debug text is "x=" and must stop at the '!', the earlier of the two.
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
        // The closing brace is one character wide, so its end column minus one is where it starts,
        // and the debug text ends just before it.
        dbg->end_lineno = close.end_lineno;
        dbg->end_col_offset = close.end_col - 1;
    }
    dbg->const_tag = ConstTag::Str;
    std::string_view expr_text = src_.substr(open.end, text_end - open.end);
    if (expr_text.find('#') == std::string_view::npos) {
        ast::Constant::value_slot(dbg).text = t_.source_ref(open.end, text_end);
    } else {
        // Comments inside the expression are left out of the debug text.
        std::string stripped;
        for (std::size_t i = 0; i < expr_text.size(); ++i) {
            // Drops from the '#' up to the newline but keeps the newline itself, so the line
            // structure stays. "x # c", a newline and "=" become "x ", a newline and "=".
            if (expr_text[i] == '#') {
                while (i < expr_text.size() && expr_text[i] != '\n') ++i;
                if (i < expr_text.size()) stripped += '\n';
            } else {
                stripped += expr_text[i];
            }
        }
        ast::Constant::value_slot(dbg).text = t_.add_side_text(stripped);
    }
    Node* js = node(NK::JoinedStr, open);
    // fstring() picks these two out by index, so the debug text must stay first and the field
    // second.
    ast::JoinedStr::set_values(js, list({dbg, fv}));
    end_at(js, dbg);
    return js;
}

Node* Parser::fstring() {
    const Token& start = advance();
    std::string_view prefix = text(start);
    // The start token includes the quote, so an r counts only when it stands before it.
    bool raw = prefix.find_first_of("rR") != std::string_view::npos &&
               prefix.find_first_of("rR") < prefix.find_first_of("'\"");
    std::string text_error;  // the first text part that did not decode
    // An f-string inside a replacement field runs this method again with its own slot. The
    // destructor puts the outer one back on every way out, including a failure, so the member
    // never keeps pointing at a dead local.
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
                Node* dbg = ast::JoinedStr(f).values()[0];
                std::string_view body = const_text(dbg);
                if (!raw && body.find('\\') != std::string_view::npos) {
                    DecodeResult r = decode_string_body(body, false, false);
                    // A debug text that does not decode is left as its source text, and no error
                    // is raised for it.
                    if (r.error.empty()) ast::Constant::value_slot(dbg).text = t_.add_side_text(r.value);
                }
                items.push_back(dbg);
                items.push_back(ast::JoinedStr(f).values()[1]);
            } else {
                items.push_back(f);
            }
        } else {
            fail("f-string: expecting '}'");
        }
    }
    const Token& end = advance();
    // Checked only after the closing token is consumed, so a syntax error in a later replacement
    // field is reported ahead of a bad escape in an earlier text part.
    if (!text_error.empty()) fail_at(end, text_error);
    NodeVec kept;
    // Text parts that are empty after decoding are dropped, so f'' gives a JoinedStr with no
    // values.
    for (Node* item : items)
        if (!(item->kind == NK::Constant && const_text(item).empty())) kept.push_back(item);
    Node* js = node(NK::JoinedStr, start);
    ast::JoinedStr::set_values(js, list(kept));
    end_at(js, end);
    return js;
}

// Expects to stand on a string or f-string start token. Adjacent literals merge into one node: a
// bytes constant, a str constant, or a single flat JoinedStr as soon as one piece is an f-string.
Node* Parser::strings() {
    Guard g(*this, 2);  // (and the atom's)
    const Token& first = cur();
    std::vector<StrPiece> pieces;
    if (first.type == TokenType::String) {
        // A lone plain literal, the common case, is its own node.
        StrPiece piece = plain_string(advance());
        if (cur().type != TokenType::String && cur().type != TokenType::FStringStart) return piece.node;
        pieces.push_back(piece);
    }
    while (cur().type == TokenType::String || cur().type == TokenType::FStringStart) {
        // An f-string counts as non-bytes, so b'a' f'b' is caught by the mixing check below.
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
        // The quotes between the pieces mean no single source range holds the joined value, so it
        // has to be side text.
        Node* n = str_constant(value, true, first, lastt, false, false, 0);
        return n;
    }
    if (!any_f && pieces.size() == 1) return pieces[0].node;
    // F-string parts are flattened first so that text can merge across piece boundaries: 'a'
    // f'b{x}c' 'd' flattens to a, b, the field, c, d and ends up as 'ab', the field, 'cd'.
    NodeVec flat;
    for (const auto& piece : pieces) {
        if (piece.node->kind == NK::JoinedStr) {
            for (Node* value : ast::JoinedStr(piece.node).values()) flat.push_back(value);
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
                // j is one past the run of constants, and the loop's own increment brings i there.
                // With a, b and a field, j stops at 2, i becomes 1, and the next round handles the
                // field.
                i = j - 1;
                Node* folded = t_.new_node(NK::Constant);
                folded->const_tag = ConstTag::Str;
                // The first piece decides the kind: u'a' 'b' is marked, 'a' u'b' is not.
                folded->u_kind = first_elem->u_kind;
                folded->lineno = first_elem->lineno;
                folded->col_offset = first_elem->col_offset;
                end_at(folded, last_elem);
                ast::Constant::value_slot(folded).text = t_.add_side_text(value);
                elem = folded;
            }
            // Tested after folding, so only a run that is empty as a whole disappears. Without an
            // f-string the empty constant must stay, since '' '' still has to produce a value.
            if (any_f && const_text(elem).empty()) continue;
        }
        values.push_back(elem);
    }
    // Without an f-string every flat item is a constant, so the loop folded them all into exactly
    // one value.
    if (!any_f) return values[0];
    Node* js = node(NK::JoinedStr, first);
    ast::JoinedStr::set_values(js, list(values));
    end_at(js, lastt);
    return js;
}

}  // namespace vantel::python::parsing
