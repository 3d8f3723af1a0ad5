/*
 * Walks an expression tree and appends its source text to one growing string, adding parentheses
 * by binding strength. Each recursive call carries the strength its surroundings demand, and a
 * node that binds more loosely wraps itself. Text that has to be examined before it is written,
 * such as lambda parameters and f-string pieces, is built in a separate printer over the same
 * tree. F-strings take two steps: the pieces are rendered first, then a quote style is chosen by
 * narrowing a list of candidates piece by piece.
 */
#include "python_frontend/unparse.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "python_frontend/generated/syntax_nodes.h"
#include "python_frontend/literals.h"
#include "python_frontend/source_text.h"
#include "python_frontend/unicode_tables.h"

namespace vantel::python {

namespace {

// Binding strength, loosest first, as ast.unparse ranks it.
enum Prec : int {
    // The order carries the meaning: expr compares these values with >, and next moves to the
    // following one. They run from NAMED_EXPR = 1 to ATOM = 18, so a level inserted in the wrong
    // place changes where parentheses appear.
    NAMED_EXPR = 1, TUPLE, YIELD, TEST, OR, AND, NOT, CMP, EXPR, BXOR, BAND, SHIFT, ARITH, TERM, FACTOR, POWER,
    AWAIT, ATOM,
};
// Bitwise or is the loosest operator that a starred or ** operand may hold bare, so it shares
// EXPR: *a | b needs no parentheses while *(a or b) does.
constexpr int BOR = EXPR;
// Stops at ATOM, since BoolOp steps up once per operand however many there are.
int next(int p) { return p >= ATOM ? ATOM : p + 1; }

// Gives the operator's text and, through prec, its strength. The caller needs the strength before
// it writes anything, because an opening parenthesis comes first.
const char* binop_text(Op op, int& prec) {
    switch (op) {
        case Op::Add: prec = ARITH; return "+";
        case Op::Sub: prec = ARITH; return "-";
        case Op::Mult: prec = TERM; return "*";
        case Op::MatMult: prec = TERM; return "@";
        case Op::Div: prec = TERM; return "/";
        case Op::Mod: prec = TERM; return "%";
        case Op::LShift: prec = SHIFT; return "<<";
        case Op::RShift: prec = SHIFT; return ">>";
        case Op::BitOr: prec = BOR; return "|";
        case Op::BitXor: prec = BXOR; return "^";
        case Op::BitAnd: prec = BAND; return "&";
        case Op::FloorDiv: prec = TERM; return "//";
        case Op::Pow: prec = POWER; return "**";
        default: prec = ATOM; return "?";
    }
}

const char* cmpop_text(Op op) {
    switch (op) {
        case Op::Eq: return "==";
        case Op::NotEq: return "!=";
        case Op::Lt: return "<";
        case Op::LtE: return "<=";
        case Op::Gt: return ">";
        case Op::GtE: return ">=";
        case Op::Is: return "is";
        case Op::IsNot: return "is not";
        case Op::In: return "in";
        case Op::NotIn: return "not in";
        default: return "?";
    }
}

// Resumes after the inserted text, so a replacement that contains the pattern is not matched
// again: { becomes {{ once. The pattern must not be empty, as it would match without end.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
    return s;
}

// Backslash and non-printable characters in the form str.encode("unicode_escape") gives.
std::string escape_for_literal(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    // The longest form is \U with eight digits, ten characters plus the terminator.
    char buf[16];
    while (i < s.size()) {
        std::size_t start = i;
        char32_t cp = next_code_point(s, i);
        // Tested before is_printable, which accepts a backslash and would let it through bare.
        // Printable characters are copied as their original bytes, from start to i.
        if (cp == '\\') out += "\\\\";
        else if (is_printable(cp)) out.append(s.substr(start, i - start));
        else if (cp == '\t') out += "\\t";
        else if (cp == '\n') out += "\\n";
        else if (cp == '\r') out += "\\r";
        else {
            if (cp < 0x100) std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
            else if (cp < 0x10000) std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
            else std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
            out += buf;
        }
    }
    return out;
}

// In order of preference: joined_str narrows a copy of this list and takes the first survivor, so
// a plain ' wins unless some piece rules it out or moves it back.
const std::vector<std::string> kAllQuotes = {"'", "\"", "\"\"\"", "'''"};
bool is_multi(const std::string& q) { return q.size() == 3; }

class Unparser {
public:
    explicit Unparser(const Tree& tree) : tree_(tree) {}
    // The methods below only append here. Code that must look at text before deciding what
    // precedes it prints into a fresh Unparser and copies the result.
    std::string out;

    // prec is the strength the context demands, and a node whose own strength is lower puts itself
    // in parentheses. The default TEST suits places such as list elements and call arguments,
    // where a conditional or lambda may stand bare but a tuple may not. The node must not be null,
    // so optional children are tested before the call.
    void expr(const Node* n, int prec = TEST) {
        switch (n->kind) {
            case NodeKind::NamedExpr:
                // The lowest strength passed in this class is TUPLE, so a named expression is
                // parenthesized wherever it occurs. Both sides demand ATOM, which gives (x := (a +
                // b)) with an inner pair as well.
                parens(prec > NAMED_EXPR, [&] {
                    const ast::NamedExpr named(n);
                    expr(named.target(), ATOM);
                    out += " := ";
                    expr(named.value(), ATOM);
                });
                return;
            case NodeKind::Yield:
                parens(prec > YIELD, [&] {
                    out += "yield";
                    // A bare yield has no value and gets no trailing space.
                    if (const Node* value = ast::Yield(n).value()) {
                        out += ' ';
                        expr(value, ATOM);
                    }
                });
                return;
            case NodeKind::YieldFrom:
                parens(prec > YIELD, [&] {
                    out += "yield from ";
                    expr(ast::YieldFrom(n).value(), ATOM);
                });
                return;
            case NodeKind::Await:
                parens(prec > AWAIT, [&] {
                    out += "await ";
                    expr(ast::Await(n).value(), ATOM);
                });
                return;
            case NodeKind::Lambda:
                parens(prec > TEST, [&] {
                    const ast::Lambda lambda(n);
                    out += "lambda";
                    // Printed apart because the space after lambda depends on whether there are
                    // parameters: lambda x: x, but lambda: 0.
                    Unparser inner(tree_);
                    inner.arguments(lambda.args());
                    if (!inner.out.empty()) {
                        out += ' ';
                        out += inner.out;
                    }
                    out += ": ";
                    expr(lambda.body(), TEST);
                });
                return;
            case NodeKind::IfExp:
                parens(prec > TEST, [&] {
                    const ast::IfExp if_exp(n);
                    // A conditional nested in the body or test gets parentheses from the raised
                    // level. One in the else branch stays bare because the form groups to the
                    // right: a if b else c if d else e.
                    expr(if_exp.body(), next(TEST));
                    out += " if ";
                    expr(if_exp.test(), next(TEST));
                    out += " else ";
                    expr(if_exp.orelse(), TEST);
                });
                return;
            case NodeKind::BoolOp: {
                int op_prec = n->op() == Op::And ? AND : OR;
                parens(prec > op_prec, [&] {
                    const char* sep = n->op() == Op::And ? " and " : " or ";
                    // The demanded level rises by one per operand, starting just above the
                    // operator itself. For a and not b, the first operand is printed at NOT (7)
                    // and the second at CMP (8), so the result is a and (not b), with parentheses
                    // that the grammar does not need but the canonical text has.
                    int level = op_prec;
                    const NodeList* values = ast::BoolOp(n).values_list();
                    for (std::size_t i = 0; i < list_size(values); ++i) {
                        if (i) out += sep;
                        level = next(level);
                        expr(list_node(values, i), level);
                    }
                });
                return;
            }
            case NodeKind::BinOp: {
                int op_prec;
                const char* text = binop_text(n->op(), op_prec);
                // Equal strength is accepted on the side the operator groups toward and raised by
                // one on the other. a - (b - c) prints its right side at TERM (14) against ARITH
                // (13) and keeps its parentheses. For ** the sides swap, so a ** b ** c stays bare
                // and (a ** b) ** c does not.
                bool right_assoc = n->op() == Op::Pow;
                parens(prec > op_prec, [&] {
                    const ast::BinOp binary(n);
                    expr(binary.left(), right_assoc ? next(op_prec) : op_prec);
                    out += ' ';
                    out += text;
                    out += ' ';
                    expr(binary.right(), right_assoc ? op_prec : next(op_prec));
                });
                return;
            }
            case NodeKind::UnaryOp: {
                const char* text = "";
                int op_prec = FACTOR;
                switch (n->op()) {
                    case Op::Invert: text = "~"; break;
                    case Op::Not: text = "not"; op_prec = NOT; break;
                    case Op::UAdd: text = "+"; break;
                    default: text = "-"; break;
                }
                parens(prec > op_prec, [&] {
                    out += text;
                    // The word not needs a space, while the signs are written tight. The operand
                    // may have equal strength, so --x and not not x stay bare, but -(a + b) keeps
                    // its parentheses.
                    if (op_prec != FACTOR) out += ' ';
                    expr(ast::UnaryOp(n).operand(), op_prec);
                });
                return;
            }
            case NodeKind::Compare:
                parens(prec > CMP, [&] {
                    const ast::Compare compare(n);
                    // Operands are demanded one level above CMP, so a comparison used as an
                    // operand keeps its parentheses and (a < b) < c is not confused with the chain
                    // a < b < c.
                    expr(compare.left(), next(CMP));
                    const NodeList* comps = compare.comparators_list();
                    // Operators and comparators run in parallel: operator i stands before
                    // comparator i, so the two lists must have the same length.
                    for (std::size_t i = 0; i < list_size(compare.ops_list()); ++i) {
                        out += ' ';
                        out += cmpop_text(compare.ops(i));
                        out += ' ';
                        expr(list_node(comps, i), next(CMP));
                    }
                });
                return;
            case NodeKind::Dict: {
                out += '{';
                const ast::Dict dict(n);
                const NodeList* keys = dict.keys_list();
                const NodeList* values = dict.values_list();
                for (std::size_t i = 0; i < list_size(values); ++i) {
                    if (i) out += ", ";
                    // A null key is meaningful here: it marks a ** unpacking, whose value must
                    // bind at least as tightly as |.
                    const Node* k = keys->items()[i].node;
                    if (!k) {
                        out += "**";
                        expr(list_node(values, i), EXPR);
                    } else {
                        expr(k);
                        out += ": ";
                        expr(list_node(values, i));
                    }
                }
                out += '}';
                return;
            }
            case NodeKind::Set: {
                const NodeList* elts = ast::Set(n).elts_list();
                // {} would read back as an empty dict, so an empty set is spelled as a set that
                // unpacks an empty tuple.
                if (!elts) {
                    out += "{*()}";
                    return;
                }
                out += '{';
                interleave(elts);
                out += '}';
                return;
            }
            case NodeKind::ListComp:
            case NodeKind::SetComp:
            case NodeKind::GeneratorExp: {
                // The brackets belong to the form, so prec is not consulted. A generator that is
                // the sole argument of a call therefore keeps its own pair: f((x for x in y)).
                const char* open = n->kind == NodeKind::ListComp ? "[" : n->kind == NodeKind::SetComp ? "{" : "(";
                const char* close = n->kind == NodeKind::ListComp ? "]" : n->kind == NodeKind::SetComp ? "}" : ")";
                const ast::ListComp comp(n);  // also reads set comprehensions and generators
                out += open;
                expr(comp.elt());
                generators(comp.generators_list());
                out += close;
                return;
            }
            case NodeKind::DictComp: {
                const ast::DictComp comp(n);
                out += '{';
                expr(comp.key());
                out += ": ";
                expr(comp.value());
                generators(comp.generators_list());
                out += '}';
                return;
            }
            case NodeKind::Call: {
                const ast::Call call(n);
                expr(call.func(), ATOM);
                out += '(';
                // One flag spans both lists, so a separator appears between the last positional
                // argument and the first keyword, but not when either list is empty.
                bool comma = false;
                for (const NodeList* l : {call.args_list(), call.keywords_list()}) {
                    for (std::size_t i = 0; i < list_size(l); ++i) {
                        if (comma) out += ", ";
                        comma = true;
                        const Node* item = list_node(l, i);
                        if (item->kind == NodeKind::keyword) keyword(item);
                        else expr(item);
                    }
                }
                out += ')';
                return;
            }
            case NodeKind::FormattedValue:
                formatted_value(n);
                return;
            case NodeKind::JoinedStr:
                joined_str(n);
                return;
            case NodeKind::Constant:
                constant(n);
                return;
            case NodeKind::Attribute: {
                const ast::Attribute attribute(n);
                const Node* v = attribute.value();
                expr(v, ATOM);
                // A dot directly after an integer would be read as part of a float, so 1 .real
                // needs the space. True and False get it too, since bool is a kind of int in
                // Python.
                if (v->kind == NodeKind::Constant &&
                    (v->const_tag == ConstTag::Int || v->const_tag == ConstTag::BigInt ||
                     v->const_tag == ConstTag::True || v->const_tag == ConstTag::False))
                    out += ' ';
                out += '.';
                out += attribute.attr(tree_);
                return;
            }
            case NodeKind::Subscript: {
                const ast::Subscript subscript(n);
                expr(subscript.value(), ATOM);
                out += '[';
                const Node* s = subscript.slice();
                // A tuple index drops its parentheses, as in a[1, 2] or a[1,]. The empty tuple
                // must keep them, so a null list is sent through expr and gives a[()].
                const NodeList* elts = s->kind == NodeKind::Tuple ? ast::Tuple(s).elts_list() : nullptr;
                if (elts) items_view(elts);
                else expr(s);
                out += ']';
                return;
            }
            case NodeKind::Starred:
                out += '*';
                expr(ast::Starred(n).value(), EXPR);
                return;
            case NodeKind::Name:
                out += ast::Name(n).id(tree_);
                return;
            case NodeKind::List:
                out += '[';
                interleave(ast::List(n).elts_list());
                out += ']';
                return;
            case NodeKind::Tuple: {
                const NodeList* elts = ast::Tuple(n).elts_list();
                // An empty tuple has no spelling without parentheses. Others go bare only where
                // the context demands no more than TUPLE, as a comprehension target does: for k, v
                // in items.
                bool p = list_size(elts) == 0 || prec > TUPLE;
                if (p) out += '(';
                items_view(elts);
                if (p) out += ')';
                return;
            }
            case NodeKind::Slice: {
                const ast::Slice slice(n);
                // Both bounds are optional but the first colon is not. The second colon is written
                // only with a step, so a slice that has just a lower bound prints as 1: and not
                // 1::.
                if (const Node* lower = slice.lower()) expr(lower);
                out += ':';
                if (const Node* upper = slice.upper()) expr(upper);
                if (const Node* step = slice.step()) {
                    out += ':';
                    expr(step);
                }
                return;
            }
            case NodeKind::arguments:
                arguments(n);
                return;
            case NodeKind::keyword:
                keyword(n);
                return;
            case NodeKind::comprehension:
                comprehension(n);
                return;
            case NodeKind::arg:
                arg(n);
                return;
            default:
                return;
        }
    }

private:
    const Tree& tree_;

    template <typename Fn>
    void parens(bool needed, Fn&& body) {
        if (needed) out += '(';
        body();
        if (needed) out += ')';
    }

    void interleave(const NodeList* l) {
        for (std::size_t i = 0; i < list_size(l); ++i) {
            if (i) out += ", ";
            expr(list_node(l, i));
        }
    }

    void items_view(const NodeList* l) {
        // A single element needs the trailing comma to stay a tuple: (a,) and not (a).
        if (list_size(l) == 1) {
            expr(list_node(l, 0));
            out += ',';
        } else {
            interleave(l);
        }
    }

    void generators(const NodeList* l) {
        for (std::size_t i = 0; i < list_size(l); ++i) comprehension(list_node(l, i));
    }

    void comprehension(const Node* n) {
        const ast::Comprehension c(n);
        out += c.is_async() ? " async for " : " for ";
        // TUPLE lets several targets stand without parentheses. The iterable and the conditions
        // demand one level above TEST because Python takes no bare conditional there: in x for x
        // in a if b else c, the if would be read as a filter.
        expr(c.target(), TUPLE);
        out += " in ";
        expr(c.iter(), next(TEST));
        const NodeList* ifs = c.ifs_list();
        for (std::size_t i = 0; i < list_size(ifs); ++i) {
            out += " if ";
            expr(list_node(ifs, i), next(TEST));
        }
    }

    void keyword(const Node* n) {
        const ast::Keyword k(n);
        // A missing name means a mapping unpacked into the call, as in f(**options).
        if (const auto name = k.arg(tree_)) {
            out += *name;
            out += '=';
        } else {
            out += "**";
        }
        expr(k.value());
    }

    void arg(const Node* n) {
        const ast::Arg a(n);
        out += a.arg(tree_);
        if (const Node* annotation = a.annotation()) {
            out += ": ";
            expr(annotation);
        }
    }

    void arguments(const Node* n) {
        const ast::Arguments a(n);
        bool first = true;
        // Positional-only and ordinary parameters share one list of defaults, so they are joined
        // before the two are matched.
        std::vector<const Node*> all;
        const NodeList* posonly = a.posonlyargs_list();
        const NodeList* args = a.args_list();
        const NodeList* defaults = a.defaults_list();
        for (std::size_t i = 0; i < list_size(posonly); ++i) all.push_back(list_node(posonly, i));
        for (std::size_t i = 0; i < list_size(args); ++i) all.push_back(list_node(args, i));
        std::size_t nd = list_size(defaults);
        // Defaults belong to the last nd parameters. For a, b=1, /, c=2 there are three parameters
        // and two defaults, so first_default is 1: b takes default 0 and c takes default 1. There
        // must not be more defaults than parameters, since the subtraction is unsigned.
        std::size_t first_default = all.size() - nd;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (first) first = false;
            else out += ", ";
            arg(all[i]);
            if (i >= first_default) {
                out += '=';
                expr(list_node(defaults, i - first_default));
            }
            // Comes after the last positional-only parameter and its default. With none, i + 1
            // cannot equal 0 and the slash is left out.
            if (i + 1 == list_size(posonly)) out += ", /";
        }
        const Node* vararg = a.vararg();
        const NodeList* kwonly = a.kwonlyargs_list();
        // A lone * is still needed when there are keyword-only parameters but no variadic one,
        // because it is what separates them: a, *, k.
        if (vararg || kwonly) {
            if (first) first = false;
            else out += ", ";
            out += '*';
            if (vararg) arg(vararg);
        }
        const NodeList* kw_defaults = a.kw_defaults_list();
        for (std::size_t i = 0; i < list_size(kwonly); ++i) {
            out += ", ";
            arg(list_node(kwonly, i));
            // This list runs parallel to the keyword-only parameters, with a null entry for one
            // that has no default.
            const Node* d = kw_defaults->items()[i].node;
            if (d) {
                out += '=';
                expr(d);
            }
        }
        if (const Node* kwarg = a.kwarg()) {
            if (!first) out += ", ";
            out += "**";
            arg(kwarg);
        }
    }

    void constant(const Node* n) {
        const ast::Constant c(n);
        const Slot& value = c.value();
        switch (n->const_tag) {
            case ConstTag::Ellipsis: out += "..."; return;
            // Python has no literal for infinity. 1e309 lies beyond the range of a double and
            // reads back as infinity.
            case ConstTag::Float: out += replace_all(repr_float(value.real), "inf", "1e309"); return;
            case ConstTag::Complex: out += replace_all(repr_imaginary(value.real), "inf", "1e309"); return;
            case ConstTag::Str:
                if (c.kind_is_u()) out += 'u';
                out += repr_str(tree_.text(value.text));
                return;
            case ConstTag::None: out += "None"; return;
            case ConstTag::True: out += "True"; return;
            case ConstTag::False: out += "False"; return;
            case ConstTag::Int: out += std::to_string(value.integer); return;
            case ConstTag::BigInt: out += tree_.text(value.text); return;
            case ConstTag::Bytes: out += repr_bytes(tree_.text(value.text)); return;
        }
    }

    // Renders one piece of an f-string without its quotes. Literal braces are doubled so that they
    // are not taken for a placeholder: a{b becomes a{{b. Newlines are escaped here just for format
    // specs; joined_str asks for raw text because literal_helper escapes it later, and doing both
    // would double the backslash.
    void fstring_inner(const Node* n, bool escape_newlines) {
        if (n->kind == NodeKind::JoinedStr) {
            const NodeList* values = ast::JoinedStr(n).values_list();
            for (std::size_t i = 0; i < list_size(values); ++i) fstring_inner(list_node(values, i), escape_newlines);
        } else if (n->kind == NodeKind::Constant) {
            std::string v =
                replace_all(replace_all(std::string(tree_.text(ast::Constant(n).value().text)), "{", "{{"), "}", "}}");
            if (escape_newlines) v = replace_all(v, "\n", "\\n");
            out += v;
        } else if (n->kind == NodeKind::FormattedValue) {
            formatted_value(n);
        }
    }

    void formatted_value(const Node* n) {
        const ast::FormattedValue formatted(n);
        out += '{';
        Unparser inner(tree_);
        // One level above TEST puts parentheses around a lambda or conditional, so a lambda's
        // colon cannot be taken for the start of the format spec.
        inner.expr(formatted.value(), next(TEST));
        // A dict or set at the front would produce {{, which means a literal brace. The space
        // keeps it a placeholder: { {1, 2}}.
        if (!inner.out.empty() && inner.out[0] == '{') out += ' ';
        out += inner.out;
        std::int64_t conversion = formatted.conversion();
        // -1 stands for no conversion. Other values are the character code itself, so 114 prints
        // as !r.
        if (conversion != -1) {
            out += '!';
            out += static_cast<char>(conversion);
        }
        // The spec is made of f-string pieces too, so a nested placeholder such as {x:{width}}
        // comes back through this method.
        if (const Node* spec = formatted.format_spec()) {
            out += ':';
            fstring_inner(spec, true);
        }
        out += '}';
    }

    // Chooses quotes for a literal part; false when no quote of quote_types fits.
    static std::pair<std::string, std::vector<std::string>> literal_helper(std::string_view value,
                                                                           const std::vector<std::string>& quote_types) {
        // Candidates are checked against the escaped text, since that is what will sit between the
        // quotes. The text it's rules out ' and leaves the other three.
        std::string escaped = escape_for_literal(value);
        std::vector<std::string> possible;
        for (const auto& q : quote_types)
            if (escaped.find(q) == std::string::npos) possible.push_back(q);
        if (possible.empty()) {
            // Nothing fits, so repr_str does the escaping. Its first character tells which quote
            // it used, and the first candidate containing that character is taken. The surrounding
            // pair is cut off because joined_str adds its own.
            std::string r = repr_str(value);
            std::string quote(1, r[0]);
            for (const auto& q : quote_types)
                if (q.find(r[0]) != std::string::npos) {
                    quote = q;
                    break;
                }
            return {r.substr(1, r.size() - 2), {quote}};
        }
        if (!escaped.empty()) {
            char last = escaped.back();
            // Text ending in a quote character would run into a closing quote of the same kind, so
            // such candidates move to the back while the rest keep their order. If one still
            // leads, no other kind is left and the final character gets a backslash: """a' leaves
            // just ''' and becomes """a\'.
            std::stable_sort(possible.begin(), possible.end(),
                             [&](const std::string& a, const std::string& b) { return (a[0] == last) < (b[0] == last); });
            if (possible[0][0] == last) escaped = escaped.substr(0, escaped.size() - 1) + "\\" + last;
        }
        return {escaped, possible};
    }

    void joined_str(const Node* n) {
        out += 'f';
        // Rendered text with a flag for literal pieces, left unchanged so that the fallback can
        // start again from it.
        std::vector<std::pair<std::string, bool>> parts;
        const NodeList* values = ast::JoinedStr(n).values_list();
        for (std::size_t i = 0; i < list_size(values); ++i) {
            Unparser buf(tree_);
            buf.fstring_inner(list_node(values, i), false);
            parts.emplace_back(buf.out, list_node(values, i)->kind == NodeKind::Constant);
        }
        std::vector<std::string> quote_types = kAllQuotes;
        std::vector<std::string> new_parts;
        bool fallback = false;
        for (const auto& [value, is_constant] : parts) {
            std::string v = value;
            if (is_constant) {
                auto [escaped, new_quotes] = literal_helper(value, quote_types);
                // No shared entry means this piece needs a quote that earlier pieces had excluded,
                // so the narrowing is given up. Otherwise the next piece is offered just what this
                // one left.
                bool disjoint = true;
                for (const auto& q : new_quotes)
                    if (std::find(quote_types.begin(), quote_types.end(), q) != quote_types.end()) disjoint = false;
                if (disjoint) {
                    fallback = true;
                    break;
                }
                quote_types = new_quotes;
                v = escaped;
            } else if (value.find('\n') != std::string::npos) {
                // A placeholder's text is not escaped here, so a newline in it limits the choice
                // to triple quotes. Quotes inside it are not considered, since Python 3.12 lets
                // them repeat the outer ones.
                std::vector<std::string> multi;
                for (const auto& q : quote_types)
                    if (is_multi(q)) multi.push_back(q);
                quote_types = multi;
            }
            new_parts.push_back(v);
        }
        if (fallback) {
            quote_types = {"'''"};
            new_parts.clear();
            for (const auto& [value, is_constant] : parts) {
                if (is_constant) {
                    // The added " makes repr_str answer in single quotes, with each ' in the text
                    // escaped. For the text a it gives '"a', and taking 4 - 3 = 1 character from
                    // index 2 drops the two leading characters and the closing quote.
                    std::string r = repr_str("\"" + value);
                    new_parts.push_back(r.substr(2, r.size() - 3));
                } else {
                    new_parts.push_back(value);
                }
            }
        }
        const std::string& quote = quote_types.empty() ? kAllQuotes[0] : quote_types[0];
        out += quote;
        for (const auto& p : new_parts) out += p;
        out += quote;
    }
};

}  // namespace

// Prints at the default TEST, so a tuple, yield or named expression at the top is parenthesized.
// The text is a member and not a local variable, so the explicit move is what spares a copy.
std::string unparse_expression(const Tree& tree, const Node* expr) {
    Unparser u(tree);
    u.expr(expr);
    return std::move(u.out);
}

}  // namespace vantel::python
