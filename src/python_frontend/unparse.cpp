#include "python_frontend/unparse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "python_frontend/dump.h"
#include "python_frontend/literals.h"
#include "python_frontend/source_text.h"
#include "python_frontend/unicode_tables.h"

namespace vantel::python {

namespace {

// Binding strength of the context an expression is written in; a node whose
// own operator binds less tightly than its context gets parentheses.
enum Prec : int {
    NAMED_EXPR = 1, TUPLE, YIELD, TEST, OR, AND, NOT, CMP, EXPR, BXOR, BAND, SHIFT, ARITH, TERM, FACTOR, POWER, AWAIT, ATOM,
    BOR = EXPR,
};

int next_prec(int p) { return p < ATOM ? p + 1 : ATOM; }

// Python writes an overflowing float literal back as this out-of-range literal.
constexpr std::string_view kInfinity = "1e309";

constexpr std::string_view kAllQuotes[] = {"'", "\"", "\"\"\"", "'''"};

bool is_multi(std::string_view q) { return q.size() == 3; }

std::string_view binop_text(Op op) {
    switch (op) {
        case Op::Add: return "+";
        case Op::Sub: return "-";
        case Op::Mult: return "*";
        case Op::MatMult: return "@";
        case Op::Div: return "/";
        case Op::Mod: return "%";
        case Op::LShift: return "<<";
        case Op::RShift: return ">>";
        case Op::BitOr: return "|";
        case Op::BitXor: return "^";
        case Op::BitAnd: return "&";
        case Op::FloorDiv: return "//";
        case Op::Pow: return "**";
        default: return "?";
    }
}

int binop_prec(Op op) {
    switch (op) {
        case Op::Add:
        case Op::Sub: return ARITH;
        case Op::Mult:
        case Op::MatMult:
        case Op::Div:
        case Op::Mod:
        case Op::FloorDiv: return TERM;
        case Op::LShift:
        case Op::RShift: return SHIFT;
        case Op::BitOr: return BOR;
        case Op::BitXor: return BXOR;
        case Op::BitAnd: return BAND;
        case Op::Pow: return POWER;
        default: return TEST;
    }
}

std::string_view cmpop_text(Op op) {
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

// The unicode_escape form of one code point.
void append_unicode_escape(std::string& out, char32_t cp) {
    char buf[16];
    switch (cp) {
        case '\\': out += "\\\\"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        default: break;
    }
    if (cp < 0x20 || (cp >= 0x7F && cp < 0x100)) std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
    else if (cp < 0x80) { out += static_cast<char>(cp); return; }
    else if (cp < 0x10000) std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
    else std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
    out += buf;
}

struct Literal {
    std::string text;                     // body between the quotes
    std::vector<std::string_view> quotes;  // usable quotes, preferred first
};

// A string body written with as few escapes as possible, and the quotes
// that can enclose it; falls back to repr's body when no quote fits.
Literal str_literal(std::string_view value, const std::vector<std::string_view>& quote_types, bool escape_special_whitespace) {
    std::string escaped;
    escaped.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        std::size_t start = i;
        char32_t cp = static_cast<unsigned char>(value[i]) < 0x80 ? static_cast<unsigned char>(value[i++]) : next_code_point(value, i);
        if (!escape_special_whitespace && (cp == '\n' || cp == '\t')) escaped += static_cast<char>(cp);
        else if (cp == '\\' || !is_printable(cp)) append_unicode_escape(escaped, cp);
        else escaped.append(value.substr(start, i - start));
    }
    std::vector<std::string_view> possible;
    bool has_newline = escaped.find('\n') != std::string::npos;
    for (std::string_view q : quote_types) {
        if (has_newline && !is_multi(q)) continue;
        if (escaped.find(q) != std::string::npos) continue;
        possible.push_back(q);
    }
    if (possible.empty()) {
        std::string r = repr_str(value);
        std::string_view quote = std::string_view(r).substr(0, 1);
        for (std::string_view q : quote_types)
            if (q.find(r[0]) != std::string_view::npos) {
                quote = q;
                break;
            }
        return Literal{r.substr(1, r.size() - 2), {quote}};
    }
    if (!escaped.empty()) {
        char last = escaped.back();
        std::stable_sort(possible.begin(), possible.end(),
                         [last](std::string_view a, std::string_view b) { return (a[0] != last) && (b[0] == last); });
        if (possible[0][0] == last) {
            // A closing triple quote would merge with a final quote character.
            escaped.pop_back();
            escaped += '\\';
            escaped += last;
        }
    }
    return Literal{std::move(escaped), std::move(possible)};
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
}

class Unparser {
public:
    explicit Unparser(const Tree& tree) : tree_(tree) {}

    std::string out;

    void expr(const Node* n, int prec) {
        switch (n->kind) {
            case NodeKind::BoolOp: bool_op(n, prec); break;
            case NodeKind::NamedExpr: {
                bool parens = prec > NAMED_EXPR;
                open(parens);
                expr(child(n, "target"), ATOM);
                out += " := ";
                expr(child(n, "value"), ATOM);
                close(parens);
                break;
            }
            case NodeKind::BinOp: {
                int p = binop_prec(n->op());
                bool right_assoc = n->op() == Op::Pow;
                bool parens = prec > p;
                open(parens);
                expr(child(n, "left"), right_assoc ? next_prec(p) : p);
                out += ' ';
                out += binop_text(n->op());
                out += ' ';
                expr(child(n, "right"), right_assoc ? p : next_prec(p));
                close(parens);
                break;
            }
            case NodeKind::UnaryOp: {
                bool is_not = n->op() == Op::Not;
                int p = is_not ? NOT : FACTOR;
                bool parens = prec > p;
                open(parens);
                switch (n->op()) {
                    case Op::Not: out += "not "; break;
                    case Op::Invert: out += '~'; break;
                    case Op::UAdd: out += '+'; break;
                    default: out += '-'; break;
                }
                expr(child(n, "operand"), p);
                close(parens);
                break;
            }
            case NodeKind::Lambda: {
                bool parens = prec > TEST;
                open(parens);
                out += "lambda";
                std::string args = Unparser::sub(tree_, [&](Unparser& u) { u.arguments(child(n, "args")); });
                if (!args.empty()) {
                    out += ' ';
                    out += args;
                }
                out += ": ";
                expr(child(n, "body"), TEST);
                close(parens);
                break;
            }
            case NodeKind::IfExp: {
                bool parens = prec > TEST;
                open(parens);
                expr(child(n, "body"), next_prec(TEST));
                out += " if ";
                expr(child(n, "test"), next_prec(TEST));
                out += " else ";
                expr(child(n, "orelse"), TEST);
                close(parens);
                break;
            }
            case NodeKind::Dict: {
                const NodeList* keys = field(n, "keys")->list;
                const NodeList* values = field(n, "values")->list;
                out += '{';
                for (std::size_t i = 0; i < list_size(values); ++i) {
                    if (i) out += ", ";
                    const Node* k = i < list_size(keys) ? list_node(keys, i) : nullptr;
                    if (!k) {
                        out += "**";
                        expr(list_node(values, i), EXPR);
                    } else {
                        expr(k, TEST);
                        out += ": ";
                        expr(list_node(values, i), TEST);
                    }
                }
                out += '}';
                break;
            }
            case NodeKind::Set: {
                const NodeList* elts = field(n, "elts")->list;
                if (list_size(elts) == 0) {
                    // {} would be a dict, and the name set may be rebound.
                    out += "{*()}";
                    break;
                }
                out += '{';
                interleave(elts);
                out += '}';
                break;
            }
            case NodeKind::List:
                out += '[';
                interleave(field(n, "elts")->list);
                out += ']';
                break;
            case NodeKind::Tuple: {
                const NodeList* elts = field(n, "elts")->list;
                bool parens = list_size(elts) == 0 || prec > TUPLE;
                open(parens);
                items_view(elts);
                close(parens);
                break;
            }
            case NodeKind::ListComp: comprehension_expr(n, "[", "]"); break;
            case NodeKind::SetComp: comprehension_expr(n, "{", "}"); break;
            case NodeKind::GeneratorExp: comprehension_expr(n, "(", ")"); break;
            case NodeKind::DictComp:
                out += '{';
                expr(child(n, "key"), TEST);
                out += ": ";
                expr(child(n, "value"), TEST);
                generators(n);
                out += '}';
                break;
            case NodeKind::Await:
            case NodeKind::Yield: {
                bool is_await = n->kind == NodeKind::Await;
                bool parens = prec > (is_await ? AWAIT : YIELD);
                open(parens);
                out += is_await ? "await" : "yield";
                if (const Node* v = child(n, "value")) {
                    out += ' ';
                    expr(v, ATOM);
                }
                close(parens);
                break;
            }
            case NodeKind::YieldFrom: {
                bool parens = prec > YIELD;
                open(parens);
                out += "yield from ";
                expr(child(n, "value"), ATOM);
                close(parens);
                break;
            }
            case NodeKind::Compare: {
                bool parens = prec > CMP;
                open(parens);
                expr(child(n, "left"), next_prec(CMP));
                const NodeList* ops = field(n, "ops")->list;
                const NodeList* comparators = field(n, "comparators")->list;
                for (std::size_t i = 0; i < list_size(comparators); ++i) {
                    out += ' ';
                    out += cmpop_text(static_cast<Op>(ops->items()[i].integer));
                    out += ' ';
                    expr(list_node(comparators, i), next_prec(CMP));
                }
                close(parens);
                break;
            }
            case NodeKind::Call: {
                expr(child(n, "func"), ATOM);
                out += '(';
                bool comma = false;
                const NodeList* args = field(n, "args")->list;
                for (std::size_t i = 0; i < list_size(args); ++i) {
                    if (comma) out += ", ";
                    comma = true;
                    expr(list_node(args, i), TEST);
                }
                const NodeList* keywords = field(n, "keywords")->list;
                for (std::size_t i = 0; i < list_size(keywords); ++i) {
                    if (comma) out += ", ";
                    comma = true;
                    keyword(list_node(keywords, i));
                }
                out += ')';
                break;
            }
            case NodeKind::JoinedStr: joined_str(n); break;
            case NodeKind::FormattedValue: formatted_value(n); break;
            case NodeKind::Constant: constant(n); break;
            case NodeKind::Attribute: {
                const Node* value = child(n, "value");
                expr(value, ATOM);
                // "3.real" would read as a float literal.
                if (value->kind == NodeKind::Constant &&
                    (value->const_tag == ConstTag::Int || value->const_tag == ConstTag::BigInt ||
                     value->const_tag == ConstTag::True || value->const_tag == ConstTag::False))
                    out += ' ';
                out += '.';
                out += identifier(tree_, n, "attr");
                break;
            }
            case NodeKind::Subscript: {
                expr(child(n, "value"), ATOM);
                out += '[';
                const Node* slice = child(n, "slice");
                if (slice->kind == NodeKind::Tuple && list_size(field(slice, "elts")->list) > 0) items_view(field(slice, "elts")->list);
                else expr(slice, TEST);
                out += ']';
                break;
            }
            case NodeKind::Starred:
                out += '*';
                expr(child(n, "value"), EXPR);
                break;
            case NodeKind::Name: out += identifier(tree_, n, "id"); break;
            case NodeKind::Slice: {
                if (const Node* lower = child(n, "lower")) expr(lower, TEST);
                out += ':';
                if (const Node* upper = child(n, "upper")) expr(upper, TEST);
                if (const Node* step = child(n, "step")) {
                    out += ':';
                    expr(step, TEST);
                }
                break;
            }
            // The parts of expressions and statements that ast.unparse also prints.
            case NodeKind::comprehension: comprehension(n); break;
            case NodeKind::keyword: keyword(n); break;
            case NodeKind::arg: arg(n); break;
            case NodeKind::arguments: arguments(n); break;
            case NodeKind::alias: {
                out += identifier(tree_, n, "name");
                const Slot* asname = field(n, "asname");
                if (!asname->text.is_none()) {
                    out += " as ";
                    out += tree_.text(asname->text);
                }
                break;
            }
            case NodeKind::withitem:
                expr(child(n, "context_expr"), TEST);
                if (const Node* vars = child(n, "optional_vars")) {
                    out += " as ";
                    expr(vars, TEST);
                }
                break;
            default:
                // Statements and patterns: no canonical expression text, so show the structure.
                out += dump(tree_, n);
                break;
        }
    }

    template <typename Fn>
    static std::string sub(const Tree& tree, Fn&& fn) {
        Unparser u(tree);
        fn(u);
        return std::move(u.out);
    }

private:
    void open(bool parens) {
        if (parens) out += '(';
    }
    void close(bool parens) {
        if (parens) out += ')';
    }

    void interleave(const NodeList* items) {
        for (std::size_t i = 0; i < list_size(items); ++i) {
            if (i) out += ", ";
            expr(list_node(items, i), TEST);
        }
    }

    // A single item keeps a trailing comma so that it stays a tuple.
    void items_view(const NodeList* items) {
        if (list_size(items) == 1) {
            expr(list_node(items, 0), TEST);
            out += ',';
        } else {
            interleave(items);
        }
    }

    void bool_op(const Node* n, int prec) {
        int p = n->op() == Op::And ? AND : OR;
        bool parens = prec > p;
        open(parens);
        const NodeList* values = field(n, "values")->list;
        // Each further operand binds one level tighter, as CPython does;
        // this parenthesises nested same-operator groups after the first.
        int level = p;
        for (std::size_t i = 0; i < list_size(values); ++i) {
            if (i) out += n->op() == Op::And ? " and " : " or ";
            level = next_prec(level);
            expr(list_node(values, i), level);
        }
        close(parens);
    }

    void comprehension_expr(const Node* n, const char* open_text, const char* close_text) {
        out += open_text;
        expr(child(n, "elt"), TEST);
        generators(n);
        out += close_text;
    }

    void generators(const Node* n) {
        const NodeList* gens = field(n, "generators")->list;
        for (std::size_t i = 0; i < list_size(gens); ++i) comprehension(list_node(gens, i));
    }

    void comprehension(const Node* g) {
        out += field(g, "is_async")->integer ? " async for " : " for ";
        expr(child(g, "target"), TUPLE);
        out += " in ";
        expr(child(g, "iter"), next_prec(TEST));
        const NodeList* ifs = field(g, "ifs")->list;
        for (std::size_t k = 0; k < list_size(ifs); ++k) {
            out += " if ";
            expr(list_node(ifs, k), next_prec(TEST));
        }
    }

    void keyword(const Node* k) {
        const Slot* arg = field(k, "arg");
        if (arg->text.is_none()) {
            out += "**";
        } else {
            out += tree_.text(arg->text);
            out += '=';
        }
        expr(child(k, "value"), TEST);
    }

    void arg(const Node* a) {
        out += identifier(tree_, a, "arg");
        if (const Node* annotation = child(a, "annotation")) {
            out += ": ";
            expr(annotation, TEST);
        }
    }

    void arguments(const Node* n) {
        std::vector<Node*> posonly = children_list(n, "posonlyargs");
        std::vector<Node*> all = posonly;
        for (Node* a : children_list(n, "args")) all.push_back(a);
        std::vector<Node*> defaults = children_list(n, "defaults");
        std::size_t first_default = all.size() - std::min(all.size(), defaults.size());
        bool first = true;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (!first) out += ", ";
            first = false;
            arg(all[i]);
            if (i >= first_default) {
                out += '=';
                expr(defaults[i - first_default], TEST);
            }
            if (i + 1 == posonly.size()) out += ", /";
        }
        const Node* vararg = child(n, "vararg");
        std::vector<Node*> kwonly = children_list(n, "kwonlyargs");
        if (vararg || !kwonly.empty()) {
            if (!first) out += ", ";
            first = false;
            out += '*';
            if (vararg) arg(vararg);
        }
        std::vector<Node*> kw_defaults = children_list(n, "kw_defaults");
        for (std::size_t i = 0; i < kwonly.size(); ++i) {
            out += ", ";
            arg(kwonly[i]);
            if (i < kw_defaults.size() && kw_defaults[i]) {
                out += '=';
                expr(kw_defaults[i], TEST);
            }
        }
        if (const Node* kwarg = child(n, "kwarg")) {
            if (!first) out += ", ";
            out += "**";
            arg(kwarg);
        }
    }

    void constant(const Node* n) {
        const Slot& v = n->slot(0);
        switch (n->const_tag) {
            case ConstTag::Ellipsis: out += "..."; return;
            case ConstTag::Float:
                out += std::isinf(v.real) ? std::string(kInfinity) : repr_float(v.real);
                return;
            case ConstTag::Complex:
                out += std::isinf(v.real) ? std::string(kInfinity) + "j" : repr_imaginary(v.real);
                return;
            default:
                break;
        }
        if (n->u_kind) out += 'u';
        out += constant_repr(tree_, n);
    }

    // Literal text of an f-string part: braces doubled; in a format spec,
    // line feeds written as escapes.
    void fstring_inner(const Node* n, bool escape_newlines) {
        if (n->kind == NodeKind::JoinedStr) {
            const NodeList* values = field(n, "values")->list;
            for (std::size_t i = 0; i < list_size(values); ++i) fstring_inner(list_node(values, i), escape_newlines);
        } else if (n->kind == NodeKind::Constant && n->const_tag == ConstTag::Str) {
            std::string value(tree_.text(n->slot(0).text));
            replace_all(value, "{", "{{");
            replace_all(value, "}", "}}");
            if (escape_newlines) replace_all(value, "\n", "\\n");
            out += value;
        } else if (n->kind == NodeKind::FormattedValue) {
            formatted_value(n);
        }
    }

    void formatted_value(const Node* n) {
        out += '{';
        std::string inner = sub(tree_, [&](Unparser& u) { u.expr(child(n, "value"), next_prec(TEST)); });
        // "{{" would be read as a literal brace.
        if (!inner.empty() && inner[0] == '{') out += ' ';
        out += inner;
        std::int64_t conversion = field(n, "conversion")->integer;
        if (conversion != -1) {
            out += '!';
            out += static_cast<char>(conversion);
        }
        if (const Node* spec = child(n, "format_spec")) {
            out += ':';
            fstring_inner(spec, true);
        }
        out += '}';
    }

    void joined_str(const Node* n) {
        struct Part {
            std::string text;
            bool constant;
        };
        std::vector<Part> parts;
        const NodeList* values = field(n, "values")->list;
        for (std::size_t i = 0; i < list_size(values); ++i) {
            const Node* v = list_node(values, i);
            parts.push_back({sub(tree_, [&](Unparser& u) { u.fstring_inner(v, false); }), v->kind == NodeKind::Constant});
        }
        std::vector<std::string_view> quote_types(std::begin(kAllQuotes), std::end(kAllQuotes));
        std::vector<std::string> written;
        bool fallback = false;
        for (const Part& part : parts) {
            if (part.constant) {
                Literal lit = str_literal(part.text, quote_types, true);
                bool shared = false;
                for (std::string_view q : lit.quotes)
                    if (std::find(quote_types.begin(), quote_types.end(), q) != quote_types.end()) shared = true;
                if (!shared) {
                    fallback = true;
                    break;
                }
                quote_types = lit.quotes;
                written.push_back(std::move(lit.text));
            } else {
                if (part.text.find('\n') != std::string::npos)
                    std::erase_if(quote_types, [](std::string_view q) { return !is_multi(q); });
                written.push_back(part.text);
            }
        }
        if (fallback) {
            // No quote suits every literal part: write them as repr does,
            // inside triple single quotes.
            quote_types = {"'''"};
            written.clear();
            for (const Part& part : parts) {
                if (part.constant) {
                    std::string r = repr_str("\"" + part.text);
                    written.push_back(r.substr(2, r.size() - 3));
                } else {
                    written.push_back(part.text);
                }
            }
        }
        out += 'f';
        out += quote_types[0];
        for (const std::string& w : written) out += w;
        out += quote_types[0];
    }

    const Tree& tree_;
};

}  // namespace

std::string unparse(const Tree& tree, const Node* expr) {
    Unparser u(tree);
    u.expr(expr, TEST);
    return std::move(u.out);
}

}  // namespace vantel::python
