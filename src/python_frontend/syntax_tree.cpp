/*
 * Expands the generated kind rows into lookup tables and supplies the parts of the arena and tree
 * that are not inline. The kind table is built on first use and from then on indexed directly by
 * NodeKind, so the rows have to stand in enumeration order. Arena::new_block gives the bump
 * allocator its memory, from which make_list takes its lists through new_list, while add_side_text
 * hands out references that continue the numbering of the source buffer.
 */
#include "python_frontend/syntax_tree.h"

#include <cstdlib>
#include <cstring>

namespace vantel::python {

namespace {

std::vector<KindInfo> build_kind_table() {
    std::vector<KindInfo> table;
    for (const KindRow& row : kKindRows) {
        KindInfo info;
        info.name = row.name;
        info.has_positions = row.has_positions;
        info.fields.assign(row.fields, row.fields + row.field_count);
        for (const auto& f : info.fields) {
            // These three checks come before slot_count is advanced, so they record the slot this
            // field is about to take. Fields of types Node, Ctx and NodeList give slot_of 0, -1,
            // 1, with node slot 0 and list slot 1.
            if (f.type == FieldType::OptIdent) info.optional_ident_slots.push_back(info.slot_count);
            if (f.type == FieldType::Node || f.type == FieldType::OptNode) info.node_slots.push_back(info.slot_count);
            if (f.type == FieldType::NodeList) info.list_slots.push_back(info.slot_count);
            info.slot_of.push_back(field_has_slot(f.type) ? info.slot_count++ : -1);
        }
        table.push_back(std::move(info));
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
    // Indexed by the enumerator's value, so the order must follow Op exactly.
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

// Called when a rounded request exceeds what is left; the tail of the current block is then
// abandoned. A request larger than the block size gets a block of its own size, such as 40000
// bytes against 32768, which it fills completely.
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
    // The offset is taken before the append and counts from the end of the source, so source must
    // already have its final size. With 100 source bytes and 20 side bytes the new text gets
    // offset 120, and Tree::text subtracts the 100 again.
    TextRef ref{static_cast<std::uint32_t>(source.size() + side.size()), static_cast<std::uint32_t>(text.size())};
    side.append(text);
    return ref;
}

NodeList* Tree::make_list(const std::vector<Node*>& nodes) {
    NodeList* list = new_list(nodes.size());
    // An empty vector gives a null list, which this loop then never touches.
    for (std::size_t i = 0; i < nodes.size(); ++i) list->items()[i].node = nodes[i];
    return list;
}

bool is_statement(NodeKind kind) { return kind >= kFirstStatement && kind <= kLastStatement; }
bool is_expression(NodeKind kind) { return kind >= kFirstExpression && kind <= kLastExpression; }

}  // namespace vantel::python
