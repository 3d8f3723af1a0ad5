#include "python_frontend/syntax_tree.h"

#include <cstdlib>
#include <cstring>

namespace vantel::python {

namespace {

struct KindRow {
    const char* name;
    bool has_positions;
    std::vector<FieldInfo> fields;
};

std::vector<KindInfo> build_kind_table() {
    const std::vector<KindRow> rows = {
        {"Module", false, {{"body", FieldType::NodeList}, {"type_ignores", FieldType::NodeList}}},
        {"FunctionDef", true, {{"name", FieldType::Ident}, {"args", FieldType::Node}, {"body", FieldType::NodeList}, {"decorator_list", FieldType::NodeList}, {"returns", FieldType::OptNode}, {"type_comment", FieldType::AlwaysNone}, {"type_params", FieldType::NodeList}}},
        {"AsyncFunctionDef", true, {{"name", FieldType::Ident}, {"args", FieldType::Node}, {"body", FieldType::NodeList}, {"decorator_list", FieldType::NodeList}, {"returns", FieldType::OptNode}, {"type_comment", FieldType::AlwaysNone}, {"type_params", FieldType::NodeList}}},
        {"ClassDef", true, {{"name", FieldType::Ident}, {"bases", FieldType::NodeList}, {"keywords", FieldType::NodeList}, {"body", FieldType::NodeList}, {"decorator_list", FieldType::NodeList}, {"type_params", FieldType::NodeList}}},
        {"Return", true, {{"value", FieldType::OptNode}}},
        {"Delete", true, {{"targets", FieldType::NodeList}}},
        {"Assign", true, {{"targets", FieldType::NodeList}, {"value", FieldType::Node}, {"type_comment", FieldType::AlwaysNone}}},
        {"TypeAlias", true, {{"name", FieldType::Node}, {"type_params", FieldType::NodeList}, {"value", FieldType::Node}}},
        {"AugAssign", true, {{"target", FieldType::Node}, {"op", FieldType::Op}, {"value", FieldType::Node}}},
        {"AnnAssign", true, {{"target", FieldType::Node}, {"annotation", FieldType::Node}, {"value", FieldType::OptNode}, {"simple", FieldType::Int}}},
        {"For", true, {{"target", FieldType::Node}, {"iter", FieldType::Node}, {"body", FieldType::NodeList}, {"orelse", FieldType::NodeList}, {"type_comment", FieldType::AlwaysNone}}},
        {"AsyncFor", true, {{"target", FieldType::Node}, {"iter", FieldType::Node}, {"body", FieldType::NodeList}, {"orelse", FieldType::NodeList}, {"type_comment", FieldType::AlwaysNone}}},
        {"While", true, {{"test", FieldType::Node}, {"body", FieldType::NodeList}, {"orelse", FieldType::NodeList}}},
        {"If", true, {{"test", FieldType::Node}, {"body", FieldType::NodeList}, {"orelse", FieldType::NodeList}}},
        {"With", true, {{"items", FieldType::NodeList}, {"body", FieldType::NodeList}, {"type_comment", FieldType::AlwaysNone}}},
        {"AsyncWith", true, {{"items", FieldType::NodeList}, {"body", FieldType::NodeList}, {"type_comment", FieldType::AlwaysNone}}},
        {"Match", true, {{"subject", FieldType::Node}, {"cases", FieldType::NodeList}}},
        {"Raise", true, {{"exc", FieldType::OptNode}, {"cause", FieldType::OptNode}}},
        {"Try", true, {{"body", FieldType::NodeList}, {"handlers", FieldType::NodeList}, {"orelse", FieldType::NodeList}, {"finalbody", FieldType::NodeList}}},
        {"TryStar", true, {{"body", FieldType::NodeList}, {"handlers", FieldType::NodeList}, {"orelse", FieldType::NodeList}, {"finalbody", FieldType::NodeList}}},
        {"Assert", true, {{"test", FieldType::Node}, {"msg", FieldType::OptNode}}},
        {"Import", true, {{"names", FieldType::NodeList}}},
        {"ImportFrom", true, {{"module", FieldType::OptIdent}, {"names", FieldType::NodeList}, {"level", FieldType::Int}}},
        {"Global", true, {{"names", FieldType::IdentList}}},
        {"Nonlocal", true, {{"names", FieldType::IdentList}}},
        {"Expr", true, {{"value", FieldType::Node}}},
        {"Pass", true, {}},
        {"Break", true, {}},
        {"Continue", true, {}},
        {"BoolOp", true, {{"op", FieldType::Op}, {"values", FieldType::NodeList}}},
        {"NamedExpr", true, {{"target", FieldType::Node}, {"value", FieldType::Node}}},
        {"BinOp", true, {{"left", FieldType::Node}, {"op", FieldType::Op}, {"right", FieldType::Node}}},
        {"UnaryOp", true, {{"op", FieldType::Op}, {"operand", FieldType::Node}}},
        {"Lambda", true, {{"args", FieldType::Node}, {"body", FieldType::Node}}},
        {"IfExp", true, {{"test", FieldType::Node}, {"body", FieldType::Node}, {"orelse", FieldType::Node}}},
        {"Dict", true, {{"keys", FieldType::NodeList}, {"values", FieldType::NodeList}}},
        {"Set", true, {{"elts", FieldType::NodeList}}},
        {"ListComp", true, {{"elt", FieldType::Node}, {"generators", FieldType::NodeList}}},
        {"SetComp", true, {{"elt", FieldType::Node}, {"generators", FieldType::NodeList}}},
        {"DictComp", true, {{"key", FieldType::Node}, {"value", FieldType::Node}, {"generators", FieldType::NodeList}}},
        {"GeneratorExp", true, {{"elt", FieldType::Node}, {"generators", FieldType::NodeList}}},
        {"Await", true, {{"value", FieldType::Node}}},
        {"Yield", true, {{"value", FieldType::OptNode}}},
        {"YieldFrom", true, {{"value", FieldType::Node}}},
        {"Compare", true, {{"left", FieldType::Node}, {"ops", FieldType::CmpOps}, {"comparators", FieldType::NodeList}}},
        {"Call", true, {{"func", FieldType::Node}, {"args", FieldType::NodeList}, {"keywords", FieldType::NodeList}}},
        {"FormattedValue", true, {{"value", FieldType::Node}, {"conversion", FieldType::Int}, {"format_spec", FieldType::OptNode}}},
        {"JoinedStr", true, {{"values", FieldType::NodeList}}},
        {"Constant", true, {{"value", FieldType::Constant}, {"kind", FieldType::ConstantKind}}},
        {"Attribute", true, {{"value", FieldType::Node}, {"attr", FieldType::Ident}, {"ctx", FieldType::Ctx}}},
        {"Subscript", true, {{"value", FieldType::Node}, {"slice", FieldType::Node}, {"ctx", FieldType::Ctx}}},
        {"Starred", true, {{"value", FieldType::Node}, {"ctx", FieldType::Ctx}}},
        {"Name", true, {{"id", FieldType::Ident}, {"ctx", FieldType::Ctx}}},
        {"List", true, {{"elts", FieldType::NodeList}, {"ctx", FieldType::Ctx}}},
        {"Tuple", true, {{"elts", FieldType::NodeList}, {"ctx", FieldType::Ctx}}},
        {"Slice", true, {{"lower", FieldType::OptNode}, {"upper", FieldType::OptNode}, {"step", FieldType::OptNode}}},
        {"comprehension", false, {{"target", FieldType::Node}, {"iter", FieldType::Node}, {"ifs", FieldType::NodeList}, {"is_async", FieldType::Int}}},
        {"ExceptHandler", true, {{"type", FieldType::OptNode}, {"name", FieldType::OptIdent}, {"body", FieldType::NodeList}}},
        {"arguments", false, {{"posonlyargs", FieldType::NodeList}, {"args", FieldType::NodeList}, {"vararg", FieldType::OptNode}, {"kwonlyargs", FieldType::NodeList}, {"kw_defaults", FieldType::NodeList}, {"kwarg", FieldType::OptNode}, {"defaults", FieldType::NodeList}}},
        {"arg", true, {{"arg", FieldType::Ident}, {"annotation", FieldType::OptNode}, {"type_comment", FieldType::AlwaysNone}}},
        {"keyword", true, {{"arg", FieldType::OptIdent}, {"value", FieldType::Node}}},
        {"alias", true, {{"name", FieldType::Ident}, {"asname", FieldType::OptIdent}}},
        {"withitem", false, {{"context_expr", FieldType::Node}, {"optional_vars", FieldType::OptNode}}},
        {"match_case", false, {{"pattern", FieldType::Node}, {"guard", FieldType::OptNode}, {"body", FieldType::NodeList}}},
        {"MatchValue", true, {{"value", FieldType::Node}}},
        {"MatchSingleton", true, {{"value", FieldType::Constant}}},
        {"MatchSequence", true, {{"patterns", FieldType::NodeList}}},
        {"MatchMapping", true, {{"keys", FieldType::NodeList}, {"patterns", FieldType::NodeList}, {"rest", FieldType::OptIdent}}},
        {"MatchClass", true, {{"cls", FieldType::Node}, {"patterns", FieldType::NodeList}, {"kwd_attrs", FieldType::IdentList}, {"kwd_patterns", FieldType::NodeList}}},
        {"MatchStar", true, {{"name", FieldType::OptIdent}}},
        {"MatchAs", true, {{"pattern", FieldType::OptNode}, {"name", FieldType::OptIdent}}},
        {"MatchOr", true, {{"patterns", FieldType::NodeList}}},
        {"TypeVar", true, {{"name", FieldType::Ident}, {"bound", FieldType::OptNode}}},
        {"ParamSpec", true, {{"name", FieldType::Ident}}},
        {"TypeVarTuple", true, {{"name", FieldType::Ident}}},
    };
    std::vector<KindInfo> table;
    for (const auto& row : rows) {
        KindInfo info;
        info.name = row.name;
        info.has_positions = row.has_positions;
        info.fields = row.fields;
        table.push_back(std::move(info));
    }
    for (std::size_t k = 0; k < table.size(); ++k) {
        auto& info = table[k];
        info.slot_count = 0;
        KindLayout layout{};
        for (const auto& f : info.fields) {
            auto bit = static_cast<std::uint8_t>(1u << info.slot_count);
            if (f.type == FieldType::OptIdent) info.optional_ident_slots.push_back(info.slot_count), layout.optional_ident_mask |= bit;
            if (f.type == FieldType::Node || f.type == FieldType::OptNode) info.node_slots.push_back(info.slot_count), layout.node_mask |= bit;
            if (f.type == FieldType::NodeList) info.list_slots.push_back(info.slot_count), layout.list_mask |= bit;
            info.slot_of.push_back(field_has_slot(f.type) ? info.slot_count++ : -1);
        }
        layout.slot_count = static_cast<std::uint8_t>(info.slot_count);
        const KindLayout& fixed = kKindLayouts[k];
        if (layout.slot_count != fixed.slot_count || layout.optional_ident_mask != fixed.optional_ident_mask ||
            layout.node_mask != fixed.node_mask || layout.list_mask != fixed.list_mask)
            std::abort();  // kKindLayouts no longer matches the rows above
    }
    return table;
}

const std::vector<KindInfo>& kind_table() {
    static const std::vector<KindInfo> table = build_kind_table();
    return table;
}

}  // namespace

bool field_has_slot(FieldType type) {
    switch (type) {
        case FieldType::ConstantKind:
        case FieldType::Ctx:
        case FieldType::Op:
        case FieldType::AlwaysNone:
            return false;
        default:
            return true;
    }
}

const KindInfo& kind_info(NodeKind kind) { return kind_table()[static_cast<std::size_t>(kind)]; }
std::string_view kind_name(NodeKind kind) { return kind_info(kind).name; }

std::string_view op_name(Op op) {
    static const char* const names[] = {"And", "Or", "Add", "Sub", "Mult", "MatMult", "Div", "Mod", "Pow",
                                        "LShift", "RShift", "BitOr", "BitXor", "BitAnd", "FloorDiv", "Invert",
                                        "Not", "UAdd", "USub", "Eq", "NotEq", "Lt", "LtE", "Gt", "GtE", "Is",
                                        "IsNot", "In", "NotIn"};
    return names[static_cast<int>(op)];
}

std::string_view ctx_name(Ctx ctx) {
    static const char* const names[] = {"Load", "Store", "Del"};
    return names[static_cast<int>(ctx)];
}

void Arena::new_block(std::size_t bytes) {
    std::size_t size = bytes > block_size_ ? bytes : block_size_;
    block_size_ = later_block_size_;
    // Left uninitialised: every node and list is written before it is read.
    blocks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[size]));
    cursor_ = blocks_.back().get();
    left_ = size;
    reserved_ += size;
}

TextRef Tree::add_side_text(std::string_view text) {
    TextRef ref{static_cast<std::uint32_t>(source.size() + side.size()), static_cast<std::uint32_t>(text.size())};
    side.append(text);
    return ref;
}

NodeList* Tree::make_list(const std::vector<Node*>& nodes) {
    NodeList* list = new_list(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) list->items()[i].node = nodes[i];
    return list;
}

int field_slot(NodeKind kind, std::string_view name) {
    const auto& info = kind_info(kind);
    for (std::size_t i = 0; i < info.fields.size(); ++i)
        if (name == info.fields[i].name) return info.slot_of[i];
    return -1;
}

const Slot* field(const Node* node, std::string_view name) {
    const int slot = field_slot(node->kind, name);
    return slot >= 0 ? &node->slot(slot) : nullptr;
}

Node* child(const Node* node, std::string_view name) {
    const Slot* s = field(node, name);
    return s ? s->node : nullptr;
}

std::vector<Node*> children_list(const Node* node, std::string_view name) {
    std::vector<Node*> out;
    const Slot* s = field(node, name);
    if (!s || !s->list) return out;
    for (std::uint32_t i = 0; i < s->list->size; ++i) out.push_back(s->list->items()[i].node);
    return out;
}

std::string_view identifier(const Tree& tree, const Node* node, std::string_view name) {
    const Slot* s = field(node, name);
    return s ? tree.text(s->text) : std::string_view();
}

bool is_statement(NodeKind kind) { return kind >= NodeKind::FunctionDef && kind <= NodeKind::Continue; }
bool is_expression(NodeKind kind) { return kind >= NodeKind::BoolOp && kind <= NodeKind::Slice; }

}  // namespace vantel::python
