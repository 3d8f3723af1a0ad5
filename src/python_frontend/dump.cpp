/*
 * Prints a syntax tree depth-first in a single pass, guided by the field table of each node kind
 * instead of code per kind. Dumper::node recurses through the child slots and appends to one
 * string shared by the whole walk, with constant_repr supplying literal values. dump returns that
 * string whole, while dump_to sets a sink, so the string is emptied into the file as nodes close
 * and the remainder is written last. Recursion is as deep as the tree, so the calling thread's
 * stack must allow for its nesting.
 */
#include "python_frontend/dump.h"

#include <cstdio>
#include <vector>

#include "python_frontend/generated/syntax_nodes.h"
#include "python_frontend/literals.h"

namespace vantel::python {

std::string constant_repr(const Tree& tree, const Node* n) {
    // The two kinds reach their value through different accessors, but both keep its type in
    // const_tag, which decides the member of the slot that may be read.
    const Slot& v = n->kind == NodeKind::MatchSingleton ? ast::MatchSingleton(n).value() : ast::Constant(n).value();
    switch (n->const_tag) {
        case ConstTag::None: return "None";
        case ConstTag::True: return "True";
        case ConstTag::False: return "False";
        case ConstTag::Ellipsis: return "Ellipsis";
        case ConstTag::Int: return std::to_string(v.integer);
        // A BigInt is kept as text and printed unchanged; parse_number already produces its digits
        // in decimal.
        case ConstTag::BigInt: return std::string(tree.text(v.text));
        case ConstTag::Float: return repr_float(v.real);
        case ConstTag::Complex: return repr_imaginary(v.real);
        case ConstTag::Str: return repr_str(tree.text(v.text));
        case ConstTag::Bytes: return repr_bytes(tree.text(v.text));
    }
    return "None";
}

namespace {

class Dumper {
public:
    Dumper(const Tree& tree, bool attributes) : tree_(tree), attributes_(attributes) {}

    void node(const Node* n) {
        // A null child can be a legitimate list item: the dict display {**a} has None in its keys.
        if (!n) {
            out += "None";
            return;
        }
        const KindInfo& info = kind_info(n->kind);
        out += info.name;
        out += '(';
        // Each call has its own flag, so commas separate only the fields this node really prints;
        // an omitted optional field leaves no stray comma.
        bool first = true;
        auto sep = [&](const char* name) {
            if (!first) out += ", ";
            first = false;
            out += name;
            out += '=';
        };
        for (std::size_t i = 0; i < info.fields.size(); ++i) {
            const FieldInfo& f = info.fields[i];
            // Position i in the field table is not the slot number, so slots are looked up through
            // slot_of. Context, operator and the u prefix are read from the node itself.
            int s = info.slot_of[i];
            switch (f.type) {
                case FieldType::Node:
                    sep(f.name);
                    node(n->slot(s).node);
                    break;
                case FieldType::OptNode:
                    // An absent optional field is left out entirely, whereas a required Node field
                    // that is null prints as None.
                    if (!n->slot(s).node) break;
                    sep(f.name);
                    node(n->slot(s).node);
                    break;
                case FieldType::NodeList: {
                    sep(f.name);
                    const NodeList* l = n->slot(s).list;
                    out += '[';
                    for (std::size_t k = 0; k < list_size(l); ++k) {
                        if (k) out += ", ";
                        node(l->items()[k].node);
                    }
                    out += ']';
                    break;
                }
                case FieldType::Ident:
                    sep(f.name);
                    out += repr_str(tree_.text(n->slot(s).text));
                    break;
                case FieldType::OptIdent:
                    if (n->slot(s).text.is_none()) break;
                    sep(f.name);
                    out += repr_str(tree_.text(n->slot(s).text));
                    break;
                case FieldType::IdentList: {
                    sep(f.name);
                    const NodeList* l = n->slot(s).list;
                    out += '[';
                    for (std::size_t k = 0; k < list_size(l); ++k) {
                        if (k) out += ", ";
                        out += repr_str(tree_.text(l->items()[k].text));
                    }
                    out += ']';
                    break;
                }
                case FieldType::Constant:
                    sep(f.name);
                    // Takes the whole node, since the slot alone does not tell which type of value
                    // it holds.
                    out += constant_repr(tree_, n);
                    break;
                case FieldType::ConstantKind:
                    if (!n->u_kind) break;
                    sep(f.name);
                    out += "'u'";
                    break;
                case FieldType::Int:
                    sep(f.name);
                    out += std::to_string(n->slot(s).integer);
                    break;
                case FieldType::Ctx:
                    sep(f.name);
                    // Contexts and operators are node objects in Python's ast, hence the
                    // parentheses, as in Load().
                    out += ctx_name(n->ctx());
                    out += "()";
                    break;
                case FieldType::Op:
                    sep(f.name);
                    out += op_name(n->op());
                    out += "()";
                    break;
                case FieldType::CmpOps: {
                    sep(f.name);
                    const NodeList* l = n->slot(s).list;
                    out += '[';
                    for (std::size_t k = 0; k < list_size(l); ++k) {
                        if (k) out += ", ";
                        // Comparison operators are stored as integers in the list items: a < b <=
                        // c prints [Lt(), LtE()].
                        out += op_name(static_cast<Op>(l->items()[k].integer));
                        out += "()";
                    }
                    out += ']';
                    break;
                }
                case FieldType::AlwaysNone:
                    break;
            }
        }
        // Uses the same separator as the fields, so a node that printed none still starts without
        // a comma.
        if (attributes_ && info.has_positions) {
            sep("lineno");
            out += std::to_string(n->lineno);
            sep("col_offset");
            out += std::to_string(n->col_offset);
            sep("end_lineno");
            out += std::to_string(n->end_lineno);
            sep("end_col_offset");
            out += std::to_string(n->end_col_offset);
        }
        out += ')';
        // Written out as it grows: the dump of a large file is many times its size.
        if (sink && out.size() >= kFlushAt) {
            // Runs just after a node closes, so the buffer may pass kFlushAt by the text added
            // since the previous close. Emptying it loses no state, because separators depend on
            // the flag and not on what out holds.
            std::fwrite(out.data(), 1, out.size(), sink);
            out.clear();
        }
    }

    static constexpr std::size_t kFlushAt = std::size_t{1} << 20;
    std::string out;
    // Null keeps the entire dump in out, which dump relies on.
    std::FILE* sink = nullptr;

private:
    const Tree& tree_;
    bool attributes_;
};

}  // namespace

std::string dump(const Tree& tree, const Node* node, bool include_attributes) {
    Dumper d(tree, include_attributes);
    d.out.reserve(256);
    d.node(node);
    // A member is not moved implicitly on return, so without std::move the whole text would be
    // copied.
    return std::move(d.out);
}

void dump_to(std::FILE* file, const Tree& tree, const Node* node, bool include_attributes) {
    Dumper d(tree, include_attributes);
    // Must be set before the walk starts, or the full dump would gather in memory.
    d.sink = file;
    d.out.reserve(Dumper::kFlushAt + 4096);
    d.node(node);
    // Writes the tail: the check at the end of the root node leaves less than kFlushAt in the
    // buffer.
    std::fwrite(d.out.data(), 1, d.out.size(), file);
}

}  // namespace vantel::python
