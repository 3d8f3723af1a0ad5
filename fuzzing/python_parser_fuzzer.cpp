// The Python front end on arbitrary bytes: decoding, tokenizing and parsing
// never crash; for what parses, every expression printed back parses to the
// same tree (the round trip CPython's own parser is checked with).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "python_frontend/dump.h"
#include "python_frontend/generated/syntax_nodes.h"
#include "python_frontend/parser.h"
#include "python_frontend/tree_walk.h"
#include "python_frontend/unparse.h"

namespace {

using namespace vantel::python;

// Expressions that stand on their own between parentheses and read the same
// there. A replacement field ({x!r:>4}) and a format spec are parts of an
// f-string, not expressions one can write alone (CPython prints them back
// as such parts too).
bool stands_alone(const Node* n) {
    if (!is_expression(n->kind)) return false;
    switch (n->kind) {
        case NodeKind::Starred:
        case NodeKind::Slice:
        case NodeKind::FormattedValue:
            return false;
        case NodeKind::Tuple:
            // a[1:2, ::3]: slices stand only between a subscript's brackets
            for (const Node* element : ast::Tuple(n).elts())
                if (element->kind == NodeKind::Slice) return false;
            return n->ctx() == Ctx::Load;
        case NodeKind::Name:
        case NodeKind::Attribute:
        case NodeKind::Subscript:
        case NodeKind::List:
            return n->ctx() == Ctx::Load;
        default:
            return true;
    }
}

// An identifier that normalizes to a keyword (x.\u00aas is x.as): CPython reads
// it so as well, and printed back it reads no longer.
bool spells_a_keyword(const Tree& tree, Node* n) {
    static const std::unordered_set<std::string_view> keywords = {
        "False", "None", "True", "and", "as", "assert", "async", "await", "break", "class", "continue",
        "def", "del", "elif", "else", "except", "finally", "for", "from", "global", "if", "import",
        "in", "is", "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try", "while",
        "with", "yield"};
    for (Node* part : walk(n)) {
        std::string_view name;
        if (part->kind == NodeKind::Name) name = ast::Name(part).id(tree);
        else if (part->kind == NodeKind::Attribute) name = ast::Attribute(part).attr(tree);
        else if (part->kind == NodeKind::keyword) name = ast::Keyword(part).arg(tree).value_or("");
        else if (part->kind == NodeKind::arg) name = ast::Arg(part).arg(tree);
        if (keywords.count(name)) return true;
    }
    return false;
}

// Format fields whose format part no printed text gives back, in CPython as
// here: a self-documenting field (f'{x:{y=}}' keeps its text as a nested
// f-string, which CPython's own ast.unparse refuses), an empty text part (a
// line continuation inside it), or a line break.
bool format_prints_back_otherwise(const Tree& tree, Node* n) {
    for (Node* part : walk(n)) {
        if (part->kind != NodeKind::FormattedValue) continue;
        Node* format = ast::FormattedValue(part).format_spec();
        if (!format) continue;
        for (Node* inner : walk(format))
            if (inner != format && inner->kind == NodeKind::JoinedStr) return true;
        // Or a line break in it: CPython's tree drops the text before the
        // break's field (f'{x:and\n{y}}' has no empty text at its end), and
        // printed on one line the format part reads back with it.
        if (format->lineno != format->end_lineno) return true;
        // Or a quote or backslash in its text: printed back it ends the string
        // (CPython's printer gives f'{x:'}' for f'{x:\'}' too).
        const std::string text = dump(tree, format);
        if (text.find("Constant(value='')") != std::string::npos || text.find('"') != std::string::npos ||
            text.find('\\') != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ParseResult parsed = parse_module_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed.ok()) return 0;
    const Tree& tree = *parsed.tree;
    (void)dump(tree, tree.root, true);
    std::unordered_set<const Node*> in_format_parts;
    for (Node* n : walk(tree.root)) {
        if (n->kind == NodeKind::FormattedValue && ast::FormattedValue(n).format_spec())
            for (Node* part : walk(ast::FormattedValue(n).format_spec())) in_format_parts.insert(part);
    }
    // The first expressions only: each check parses again, and a big input should not cost quadratic time.
    int checked = 0;
    for (Node* n : walk(tree.root)) {
        if (!stands_alone(n) || in_format_parts.count(n) || format_prints_back_otherwise(tree, n)) continue;
        if (++checked > 64) break;
        const std::string text = unparse_expression(tree, n);
        ParseResult again = parse_module_text("(" + text + ")\n");
        // A huge non-decimal int prints as more decimal digits than may be read
        // back (CPython's own printing refuses it).
        if (!again.ok() && again.error.message.rfind("Exceeds the limit", 0) == 0) continue;
        if (!again.ok() && spells_a_keyword(tree, n)) continue;
        // Near the nesting limit the parentheses around the printed text may
        // pass it (CPython's own parser refuses such text too).
        if (!again.ok() && (again.error.kind == ErrorKind::Memory || again.error.kind == ErrorKind::Recursion)) continue;
        if (!again.ok()) __builtin_trap();  // printed text that does not parse
        const ast::Module module(again.tree->root);
        if (module.body().size() != 1 || module.body()[0]->kind != NodeKind::Expr) __builtin_trap();
        const Node* reparsed = ast::Expr(module.body()[0]).value();
        if (dump(*again.tree, reparsed) != dump(tree, n)) __builtin_trap();  // printed text that means something else
    }
    return 0;
}
