// The Python syntax tree: node kinds, field names and field order of the
// language's published abstract syntax tree, stored compactly in an arena.
//
// Every node is a fixed header (kind, small tags, four position numbers)
// followed by one 8-byte slot per stored field, in field order. Which field
// is stored how comes from the per-kind schema, so generic code (dump, walks)
// needs no per-kind switch; code that reads particular fields goes through the
// typed views of generated/syntax_nodes.h. Texts are references into the
// tree's own buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantel::python {

enum class FieldType : std::uint8_t {
    Node,          // one child node
    OptNode,       // a child node or none
    NodeList,      // list of child nodes (an entry may be none, as in kw_defaults)
    Ident,         // identifier text
    OptIdent,      // identifier text or none
    IdentList,     // list of identifier texts
    Constant,      // the value of a Constant or MatchSingleton
    ConstantKind,  // Constant.kind: 'u' or none (kept in the header)
    Int,           // integer field (level, simple, is_async, conversion)
    Ctx,           // expression context (kept in the header)
    Op,            // operator (kept in the header)
    CmpOps,        // list of comparison operators
    AlwaysNone,    // type_comment: never set by this parser, takes no slot
};

struct FieldInfo {
    const char* name;
    FieldType type;
};

struct KindInfo {
    const char* name;
    bool has_positions;
    std::vector<FieldInfo> fields;
    int slot_count = 0;         // filled in by the table's builder
    std::vector<int> slot_of;   // per field: its slot index, or -1
    std::vector<int> optional_ident_slots;  // slots that start as 'none'
    std::vector<int> node_slots;            // slots holding one child node
    std::vector<int> list_slots;            // slots holding a list of child nodes
};

// The slot layout of each kind as constants, for the hot paths (node
// construction, depth checks).
struct KindLayout {
    std::uint8_t slot_count;
    std::uint8_t optional_ident_mask;  // slots that start as 'none'
    std::uint8_t node_mask;            // slots holding one child node
    std::uint8_t list_mask;            // slots holding a list of child nodes
};

// A kind as the schema gives it: name, whether it has positions, fields in order.
struct KindRow {
    const char* name;
    bool has_positions;
    const FieldInfo* fields;
    int field_count;
};

// The kinds, their layouts and rows, generated from the schema.
#include "python_frontend/generated/syntax_kinds.inc"

static_assert(std::size(kKindLayouts) == static_cast<std::size_t>(NodeKind::Count));
static_assert(std::size(kKindRows) == static_cast<std::size_t>(NodeKind::Count));

const KindInfo& kind_info(NodeKind kind);
std::string_view kind_name(NodeKind kind);

bool field_has_slot(FieldType type);

enum class Ctx : std::uint8_t { Load, Store, Del };

// All operator singletons in one enumeration; the family is implied by the field.
enum class Op : std::uint8_t {
    And, Or,                                                              // boolop
    Add, Sub, Mult, MatMult, Div, Mod, Pow, LShift, RShift, BitOr, BitXor, BitAnd, FloorDiv,  // operator
    Invert, Not, UAdd, USub,                                              // unaryop
    Eq, NotEq, Lt, LtE, Gt, GtE, Is, IsNot, In, NotIn,                    // cmpop
};
std::string_view op_name(Op op);
std::string_view ctx_name(Ctx ctx);

enum class ConstTag : std::uint8_t { None, True, False, Ellipsis, Int, BigInt, Float, Complex, Str, Bytes };

// A text owned by the tree: a range of its source buffer or of its side buffer.
struct TextRef {
    std::uint32_t offset = 0;  // source offsets first, then side-buffer offsets
    std::uint32_t length = 0;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    bool is_none() const { return offset == kNone; }
    static TextRef none() { return TextRef{kNone, 0}; }
};

struct Node;

struct NodeList;

union Slot {
    Node* node;
    NodeList* list;
    TextRef text;
    std::int64_t integer;
    double real;
};
static_assert(sizeof(Slot) == 8);

struct NodeList {
    std::uint32_t size;
    std::uint32_t reserved;
    Slot* items() { return reinterpret_cast<Slot*>(this + 1); }
    const Slot* items() const { return reinterpret_cast<const Slot*>(this + 1); }
};
static_assert(sizeof(NodeList) == 8);

struct Node {
    NodeKind kind;
    std::uint8_t tag;      // Ctx or Op, as the kind's schema says
    ConstTag const_tag;    // Constant and MatchSingleton only
    std::uint8_t u_kind;   // Constant only: 1 when kind='u'
    std::uint32_t lineno;
    std::uint32_t col_offset;
    std::uint32_t end_lineno;
    std::uint32_t end_col_offset;
    // Statements: arena bytes used while parsing them, which bounds the size
    // (and so the depth) of their subtree; 0 when not known.
    std::uint32_t size_hint;

    Slot* slots() { return reinterpret_cast<Slot*>(this + 1); }
    const Slot* slots() const { return reinterpret_cast<const Slot*>(this + 1); }
    Slot& slot(int index) { return slots()[index]; }
    const Slot& slot(int index) const { return slots()[index]; }
    Ctx ctx() const { return static_cast<Ctx>(tag); }
    Op op() const { return static_cast<Op>(tag); }
};
static_assert(sizeof(Node) == 24);

// Bump allocator: nodes and lists live until the tree is dropped.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    void* allocate(std::size_t bytes) {
        bytes = (bytes + 7) & ~std::size_t{7};
        if (bytes > left_) [[unlikely]] new_block(bytes);
        void* result = cursor_;
        cursor_ += bytes;
        left_ -= bytes;
        used_ += bytes;
        return result;
    }
    // Sizes of the first block and of every later one.
    void set_block_sizes(std::size_t first, std::size_t later) {
        block_size_ = first;
        later_block_size_ = later;
    }
    std::size_t bytes_reserved() const { return reserved_; }
    std::size_t bytes_used() const { return used_; }

    // A point to come back to, giving up what was allocated after it (the
    // nodes of an attempt that failed).
    struct Mark {
        std::size_t blocks;
        std::byte* cursor;
        std::size_t left, reserved, used;
    };
    Mark mark() const { return Mark{blocks_.size(), cursor_, left_, reserved_, used_}; }
    void rewind(const Mark& m) {
        blocks_.resize(m.blocks);
        cursor_ = m.cursor;
        left_ = m.left;
        reserved_ = m.reserved;
        used_ = m.used;
    }

private:
    void new_block(std::size_t bytes);

    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* cursor_ = nullptr;
    std::size_t left_ = 0;
    std::size_t reserved_ = 0;
    std::size_t used_ = 0;
    std::size_t block_size_ = 32768;
    std::size_t later_block_size_ = 32768;
};

// A parsed module: the normalised source, side texts, the arena and the root.
class Tree {
public:
    std::string source;  // decoded text, line ends normalised to "\n"
    std::string side;    // texts that are not spans of the source (decoded literals)
    Arena arena;
    Node* root = nullptr;

    std::string_view text(TextRef ref) const {
        if (ref.offset < source.size()) return std::string_view(source).substr(ref.offset, ref.length);
        return std::string_view(side).substr(ref.offset - source.size(), ref.length);
    }
    TextRef add_side_text(std::string_view text);
    TextRef source_ref(std::size_t begin, std::size_t end) const {
        return TextRef{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end - begin)};
    }

    __attribute__((always_inline)) Node* new_node(NodeKind kind) {
        const KindLayout layout = kKindLayouts[static_cast<std::size_t>(kind)];
        std::size_t bytes = sizeof(Node) + sizeof(Slot) * layout.slot_count;
        auto* node = static_cast<Node*>(arena.allocate(bytes));
        std::memset(static_cast<void*>(node), 0, bytes);
        node->kind = kind;
        for (unsigned mask = layout.optional_ident_mask; mask; mask &= mask - 1)
            node->slot(__builtin_ctz(mask)).text = TextRef::none();
        return node;
    }
    NodeList* new_list(std::size_t size) {
        if (size == 0) return nullptr;
        auto* list = static_cast<NodeList*>(arena.allocate(sizeof(NodeList) + sizeof(Slot) * size));
        list->size = static_cast<std::uint32_t>(size);
        list->reserved = 0;
        return list;
    }
    NodeList* make_list(const std::vector<Node*>& nodes);

    // Bytes kept by the tree beyond the source text itself.
    std::size_t retained_bytes() const { return arena.bytes_reserved() + side.capacity(); }
};

inline std::size_t list_size(const NodeList* list) { return list ? list->size : 0; }
inline Node* list_node(const NodeList* list, std::size_t i) { return list->items()[i].node; }

// The nodes of a list field, for range-for loops (empty when absent).
class NodeRange {
public:
    explicit NodeRange(const NodeList* list) : list_(list) {}
    class iterator {
    public:
        iterator(const NodeList* list, std::uint32_t i) : list_(list), i_(i) {}
        Node* operator*() const { return list_->items()[i_].node; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const iterator& other) const { return i_ != other.i_; }

    private:
        const NodeList* list_;
        std::uint32_t i_;
    };
    iterator begin() const { return iterator(list_, 0); }
    iterator end() const { return iterator(list_, list_ ? list_->size : 0); }
    std::size_t size() const { return list_ ? list_->size : 0; }
    bool empty() const { return size() == 0; }
    Node* operator[](std::size_t i) const { return list_->items()[i].node; }
    Node* front() const { return list_->items()[0].node; }
    Node* back() const { return list_->items()[list_->size - 1].node; }

private:
    const NodeList* list_;
};

// The texts of an identifier-list field (Global.names, MatchClass.kwd_attrs).
class TextRange {
public:
    explicit TextRange(const NodeList* list) : list_(list) {}
    std::size_t size() const { return list_ ? list_->size : 0; }
    TextRef operator[](std::size_t i) const { return list_->items()[i].text; }

private:
    const NodeList* list_;
};

bool is_statement(NodeKind kind);
bool is_expression(NodeKind kind);

}  // namespace vantel::python
