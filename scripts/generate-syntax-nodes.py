#!/usr/bin/env python3
"""Generates the syntax tree's node schema from Python.asdl.

Writes, under src/python_frontend/generated/:
  syntax_kinds.inc  the NodeKind enumeration, the slot layout of each kind and
                    the kind table's rows (field names and storage types);
  syntax_nodes.h    one typed view per kind: a reader per field, and setters
                    the parser builds nodes with.

  generate-syntax-nodes.py            rewrite the generated files
  generate-syntax-nodes.py --check    exit 1 when they are not current

Runs on any Python 3.8 or later; it reads only the schema file.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SCHEMA = ROOT / "src/python_frontend/schema/Python.asdl"
OUT_DIR = ROOT / "src/python_frontend/generated"

# Constructors ast.parse never produces in exec mode, and type comments,
# which this front end does not keep.
SKIPPED_CONSTRUCTORS = {"Interactive", "Expression", "FunctionType", "TypeIgnore"}

# Sum types whose constructors carry no fields: stored in the node header.
HEADER_ENUMS = {"expr_context": "Ctx", "boolop": "Op", "operator": "Op", "unaryop": "Op"}


class Field:
    def __init__(self, type_name, quantifier, name):
        self.type_name = type_name
        self.quantifier = quantifier  # '', '?' or '*'
        self.name = name

    def storage(self, kind):
        """The FieldType this field is stored as."""
        t, q = self.type_name, self.quantifier
        if t == "cmpop" and q == "*":
            return "CmpOps"
        if t in HEADER_ENUMS:
            return HEADER_ENUMS[t]
        if t == "identifier":
            return {"": "Ident", "?": "OptIdent", "*": "IdentList"}[q]
        if t == "constant":
            return "Constant"
        if t == "int":
            return "Int"
        if t == "string":
            # Constant.kind lives in the header; type_comment is never set.
            if kind == "Constant" and self.name == "kind":
                return "ConstantKind"
            if self.name == "type_comment":
                return "AlwaysNone"
            raise SystemExit(f"no storage for string field {kind}.{self.name}")
        return {"": "Node", "?": "OptNode", "*": "NodeList"}[q]


class Kind:
    def __init__(self, name, fields, has_positions, family):
        self.name = name
        self.fields = fields
        self.has_positions = has_positions
        self.family = family


def tokenize(text):
    text = re.sub(r"--[^\n]*", "", text)
    return re.findall(r"[A-Za-z_][A-Za-z_0-9]*|[=|(),?*{}]", text)


def parse_fields(tokens, i):
    """Parses '(' field {',' field} ')' from tokens[i] (the '(')."""
    assert tokens[i] == "("
    i += 1
    fields = []
    while tokens[i] != ")":
        type_name = tokens[i]
        i += 1
        quantifier = ""
        if tokens[i] in ("?", "*"):
            quantifier = tokens[i]
            i += 1
        fields.append(Field(type_name, quantifier, tokens[i]))
        i += 1
        if tokens[i] == ",":
            i += 1
    return fields, i + 1


def parse_schema(text):
    tokens = tokenize(text)
    assert tokens[0] == "module" and tokens[2] == "{", "expected 'module NAME {'"
    i = 3
    kinds = []
    while tokens[i] != "}":
        family = tokens[i]
        assert tokens[i + 1] == "=", f"expected '=' after {family}"
        i += 2
        constructors = []
        product_fields = None
        if tokens[i] == "(":
            product_fields, i = parse_fields(tokens, i)
        else:
            while True:
                name = tokens[i]
                i += 1
                fields = []
                if tokens[i] == "(":
                    fields, i = parse_fields(tokens, i)
                constructors.append((name, fields))
                if tokens[i] != "|":
                    break
                i += 1
        has_positions = False
        if tokens[i] == "attributes":
            attributes, i = parse_fields(tokens, i + 1)
            has_positions = any(a.name == "lineno" for a in attributes)
        if product_fields is not None:
            kinds.append(Kind(family, product_fields, has_positions, family))
        elif family not in HEADER_ENUMS and family != "cmpop":
            for name, fields in constructors:
                if name not in SKIPPED_CONSTRUCTORS:
                    kinds.append(Kind(name, fields, has_positions, family))
    return kinds


def has_slot(storage):
    return storage not in ("ConstantKind", "Ctx", "Op", "AlwaysNone")


def layout(kind):
    slot = 0
    optional_ident = node = lists = 0
    slots = {}
    for f in kind.fields:
        storage = f.storage(kind.name)
        if not has_slot(storage):
            continue
        bit = 1 << slot
        if storage == "OptIdent":
            optional_ident |= bit
        if storage in ("Node", "OptNode"):
            node |= bit
        if storage == "NodeList":
            lists |= bit
        slots[f.name] = slot
        slot += 1
    assert slot <= 8, f"{kind.name} has more slots than a mask holds"
    return slot, optional_ident, node, lists, slots


def view_name(kind_name):
    # A member cannot share its class's name (arg.arg), so views are capitalised.
    return "".join(part[:1].upper() + part[1:] for part in kind_name.split("_"))


def signature(kind):
    return tuple((f.name, f.storage(kind.name)) for f in kind.fields)


HEADER = "// Generated by scripts/generate-syntax-nodes.py from src/python_frontend/schema/Python.asdl; do not edit.\n"


def kinds_inc(kinds):
    out = [HEADER, "// Included by syntax_tree.h, after the types it names.\n\n"]
    out.append("enum class NodeKind : std::uint8_t {\n")
    for k in kinds:
        out.append(f"    {k.name},\n")
    out.append("    Count\n};\n\n")
    first = {}
    last = {}
    for k in kinds:
        first.setdefault(k.family, k.name)
        last[k.family] = k.name
    out.append("// The kinds of the stmt and expr families lie in one run each.\n")
    out.append(f"inline constexpr NodeKind kFirstStatement = NodeKind::{first['stmt']};\n")
    out.append(f"inline constexpr NodeKind kLastStatement = NodeKind::{last['stmt']};\n")
    out.append(f"inline constexpr NodeKind kFirstExpression = NodeKind::{first['expr']};\n")
    out.append(f"inline constexpr NodeKind kLastExpression = NodeKind::{last['expr']};\n\n")
    out.append("// Per kind: slot count, then the masks of optional identifiers, child nodes and child lists.\n")
    out.append("inline constexpr KindLayout kKindLayouts[] = {\n")
    for k in kinds:
        count, opt, node, lists, _ = layout(k)
        out.append(f"    {{{count}, 0x{opt:02x}, 0x{node:02x}, 0x{lists:02x}}},  // {k.name}\n")
    out.append("};\n\n")
    for k in kinds:
        if not k.fields:
            continue
        entries = ", ".join(f'{{"{f.name}", FieldType::{f.storage(k.name)}}}' for f in k.fields)
        out.append(f"inline constexpr FieldInfo k{view_name(k.name)}Fields[] = {{{entries}}};\n")
    out.append("\ninline constexpr KindRow kKindRows[] = {\n")
    for k in kinds:
        positions = "true" if k.has_positions else "false"
        if k.fields:
            out.append(f'    {{"{k.name}", {positions}, k{view_name(k.name)}Fields, {len(k.fields)}}},\n')
        else:
            out.append(f'    {{"{k.name}", {positions}, nullptr, 0}},\n')
    out.append("};\n")
    return "".join(out)


# The setter's value type and the slot member it writes, per storage
# (a Constant's value is written through its slot, by kind of value).
SETTERS = {"Node": ("Node*", "node"), "OptNode": ("Node*", "node"), "NodeList": ("NodeList*", "list"),
           "CmpOps": ("NodeList*", "list"), "IdentList": ("NodeList*", "list"), "Ident": ("TextRef", "text"),
           "OptIdent": ("TextRef", "text"), "Int": ("std::int64_t", "integer")}


def accessors(kind, slots):
    out = []
    for f in kind.fields:
        storage = f.storage(kind.name)
        name = f.name
        if storage == "AlwaysNone":
            continue
        if storage == "Ctx":
            out.append(f"    Ctx {name}() const {{ return n_->ctx(); }}\n")
            continue
        if storage == "Op":
            out.append(f"    Op {name}() const {{ return n_->op(); }}\n")
            continue
        if storage == "ConstantKind":
            out.append(f"    bool {name}_is_u() const {{ return n_->u_kind != 0; }}\n")
            continue
        s = slots[name]
        if storage in ("Node", "OptNode"):
            out.append(f"    Node* {name}() const {{ return n_->slot({s}).node; }}\n")
        elif storage == "NodeList":
            out.append(f"    NodeRange {name}() const {{ return NodeRange(n_->slot({s}).list); }}\n")
            out.append(f"    const NodeList* {name}_list() const {{ return n_->slot({s}).list; }}\n")
        elif storage == "CmpOps":
            out.append(f"    const NodeList* {name}_list() const {{ return n_->slot({s}).list; }}\n")
            out.append(f"    Op {name}(std::size_t i) const {{ return static_cast<Op>(n_->slot({s}).list->items()[i].integer); }}\n")
        elif storage == "Ident":
            out.append(f"    TextRef {name}_ref() const {{ return n_->slot({s}).text; }}\n")
            out.append(f"    std::string_view {name}(const Tree& tree) const {{ return tree.text(n_->slot({s}).text); }}\n")
        elif storage == "OptIdent":
            out.append(f"    TextRef {name}_ref() const {{ return n_->slot({s}).text; }}\n")
            out.append(f"    std::optional<std::string_view> {name}(const Tree& tree) const {{\n")
            out.append(f"        const TextRef ref = n_->slot({s}).text;\n")
            out.append(f"        if (ref.is_none()) return std::nullopt;\n")
            out.append(f"        return tree.text(ref);\n")
            out.append(f"    }}\n")
        elif storage == "IdentList":
            out.append(f"    TextRange {name}() const {{ return TextRange(n_->slot({s}).list); }}\n")
        elif storage == "Int":
            out.append(f"    std::int64_t {name}() const {{ return n_->slot({s}).integer; }}\n")
        elif storage == "Constant":
            out.append(f"    const Slot& {name}() const {{ return n_->slot({s}); }}\n")
            out.append(f"    static Slot& {name}_slot(Node* n) {{ assert(reads(n->kind)); return n->slot({s}); }}\n")
        if storage in SETTERS:
            value, member = SETTERS[storage]
            out.append(f"    static void set_{name}(Node* n, {value} value) {{ assert(reads(n->kind)); n->slot({s}).{member} = value; }}\n")
        elif storage != "Constant":
            raise SystemExit(f"no accessor for {storage}")
    return out


def nodes_h(kinds):
    by_signature = {}
    for k in kinds:
        by_signature.setdefault(signature(k), []).append(k.name)
    out = [HEADER]
    out.append("""// Typed views of syntax-tree nodes, one per kind: `ast::If(node).test()`.
// Readers return what the node stores; the static setters are how the parser
// fills a node it has just made. A view also reads kinds with the very same
// fields (ast::FunctionDef reads an AsyncFunctionDef).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "python_frontend/syntax_tree.h"

namespace vantel::python::ast {
""")
    for k in kinds:
        count, _, _, _, slots = layout(k)
        v = view_name(k.name)
        same = by_signature[signature(k)]
        fields = ", ".join(f"{f.type_name}{f.quantifier} {f.name}" for f in k.fields)
        out.append(f"\n// {k.name}({fields})\n")
        out.append(f"class {v} {{\npublic:\n")
        out.append(f"    static constexpr NodeKind kKind = NodeKind::{k.name};\n")
        checks = " || ".join(f"kind == NodeKind::{name}" for name in same)
        out.append(f"    static constexpr bool reads(NodeKind kind) {{ return {checks}; }}\n")
        out.append(f"    explicit {v}(const Node* node) : n_(node) {{ assert(node && reads(node->kind)); }}\n")
        out.append(f"    const Node* node() const {{ return n_; }}\n")
        out.extend(accessors(k, slots))
        out.append("\nprivate:\n    const Node* n_;\n};\n")
    out.append("\n}  // namespace vantel::python::ast\n")
    return "".join(out)


def main():
    kinds = parse_schema(SCHEMA.read_text())
    outputs = {OUT_DIR / "syntax_kinds.inc": kinds_inc(kinds), OUT_DIR / "syntax_nodes.h": nodes_h(kinds)}
    if sys.argv[1:] == ["--check"]:
        stale = [p for p, text in outputs.items() if not p.exists() or p.read_text() != text]
        for p in stale:
            print(f"{p.relative_to(ROOT)} is not current: run scripts/generate-syntax-nodes.py", file=sys.stderr)
        return 1 if stale else 0
    OUT_DIR.mkdir(parents=True, exist_ok=True)
    for path, text in outputs.items():
        path.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
