// The Python syntax tree: node kinds, field names and field order of the
// language's published abstract syntax tree, stored compactly in an arena.
//
// Every node is a fixed header (kind, small tags, four position numbers)
// followed by one 8-byte slot per stored field, in field order. Which field
// is stored how comes from the per-kind schema, so generic code (dump, walks)
// needs no per-kind switch. Texts are references into the tree's own buffers.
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

enum class NodeKind : std::uint8_t {
    Module, FunctionDef, AsyncFunctionDef, ClassDef, Return, Delete, Assign, TypeAlias, AugAssign, AnnAssign, For, AsyncFor, While, If, With, AsyncWith, Match, Raise, Try, TryStar, Assert, Import, ImportFrom, Global, Nonlocal, Expr, Pass, Break, Continue, BoolOp, NamedExpr, BinOp, UnaryOp, Lambda, IfExp, Dict, Set, ListComp, SetComp, DictComp, GeneratorExp, Await, Yield, YieldFrom, Compare, Call, FormattedValue, JoinedStr, Constant, Attribute, Subscript, Starred, Name, List, Tuple, Slice, comprehension, ExceptHandler, arguments, arg, keyword, alias, withitem, match_case, MatchValue, MatchSingleton, MatchSequence, MatchMapping, MatchClass, MatchStar, MatchAs, MatchOr, TypeVar, ParamSpec, TypeVarTuple,
    Count
};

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

const KindInfo& kind_info(NodeKind kind);
std::string_view kind_name(NodeKind kind);

// The slot layout of each kind as constants, for the hot paths (node
// construction, depth checks); the kind table checks that they agree with it.
struct KindLayout {
    std::uint8_t slot_count;
    std::uint8_t optional_ident_mask;  // slots that start as 'none'
    std::uint8_t node_mask;            // slots holding one child node
    std::uint8_t list_mask;            // slots holding a list of child nodes
};
inline constexpr KindLayout kKindLayouts[] = {
    {2, 0x00, 0x00, 0x03},  // Module
    {6, 0x00, 0x12, 0x2c},  // FunctionDef
    {6, 0x00, 0x12, 0x2c},  // AsyncFunctionDef
    {6, 0x00, 0x00, 0x3e},  // ClassDef
    {1, 0x00, 0x01, 0x00},  // Return
    {1, 0x00, 0x00, 0x01},  // Delete
    {2, 0x00, 0x02, 0x01},  // Assign
    {3, 0x00, 0x05, 0x02},  // TypeAlias
    {2, 0x00, 0x03, 0x00},  // AugAssign
    {4, 0x00, 0x07, 0x00},  // AnnAssign
    {4, 0x00, 0x03, 0x0c},  // For
    {4, 0x00, 0x03, 0x0c},  // AsyncFor
    {3, 0x00, 0x01, 0x06},  // While
    {3, 0x00, 0x01, 0x06},  // If
    {2, 0x00, 0x00, 0x03},  // With
    {2, 0x00, 0x00, 0x03},  // AsyncWith
    {2, 0x00, 0x01, 0x02},  // Match
    {2, 0x00, 0x03, 0x00},  // Raise
    {4, 0x00, 0x00, 0x0f},  // Try
    {4, 0x00, 0x00, 0x0f},  // TryStar
    {2, 0x00, 0x03, 0x00},  // Assert
    {1, 0x00, 0x00, 0x01},  // Import
    {3, 0x01, 0x00, 0x02},  // ImportFrom
    {1, 0x00, 0x00, 0x00},  // Global
    {1, 0x00, 0x00, 0x00},  // Nonlocal
    {1, 0x00, 0x01, 0x00},  // Expr
    {0, 0x00, 0x00, 0x00},  // Pass
    {0, 0x00, 0x00, 0x00},  // Break
    {0, 0x00, 0x00, 0x00},  // Continue
    {1, 0x00, 0x00, 0x01},  // BoolOp
    {2, 0x00, 0x03, 0x00},  // NamedExpr
    {2, 0x00, 0x03, 0x00},  // BinOp
    {1, 0x00, 0x01, 0x00},  // UnaryOp
    {2, 0x00, 0x03, 0x00},  // Lambda
    {3, 0x00, 0x07, 0x00},  // IfExp
    {2, 0x00, 0x00, 0x03},  // Dict
    {1, 0x00, 0x00, 0x01},  // Set
    {2, 0x00, 0x01, 0x02},  // ListComp
    {2, 0x00, 0x01, 0x02},  // SetComp
    {3, 0x00, 0x03, 0x04},  // DictComp
    {2, 0x00, 0x01, 0x02},  // GeneratorExp
    {1, 0x00, 0x01, 0x00},  // Await
    {1, 0x00, 0x01, 0x00},  // Yield
    {1, 0x00, 0x01, 0x00},  // YieldFrom
    {3, 0x00, 0x01, 0x04},  // Compare
    {3, 0x00, 0x01, 0x06},  // Call
    {3, 0x00, 0x05, 0x00},  // FormattedValue
    {1, 0x00, 0x00, 0x01},  // JoinedStr
    {1, 0x00, 0x00, 0x00},  // Constant
    {2, 0x00, 0x01, 0x00},  // Attribute
    {2, 0x00, 0x03, 0x00},  // Subscript
    {1, 0x00, 0x01, 0x00},  // Starred
    {1, 0x00, 0x00, 0x00},  // Name
    {1, 0x00, 0x00, 0x01},  // List
    {1, 0x00, 0x00, 0x01},  // Tuple
    {3, 0x00, 0x07, 0x00},  // Slice
    {4, 0x00, 0x03, 0x04},  // comprehension
    {3, 0x02, 0x01, 0x04},  // ExceptHandler
    {7, 0x00, 0x24, 0x5b},  // arguments
    {2, 0x00, 0x02, 0x00},  // arg
    {2, 0x01, 0x02, 0x00},  // keyword
    {2, 0x02, 0x00, 0x00},  // alias
    {2, 0x00, 0x03, 0x00},  // withitem
    {3, 0x00, 0x03, 0x04},  // match_case
    {1, 0x00, 0x01, 0x00},  // MatchValue
    {1, 0x00, 0x00, 0x00},  // MatchSingleton
    {1, 0x00, 0x00, 0x01},  // MatchSequence
    {3, 0x04, 0x00, 0x03},  // MatchMapping
    {4, 0x00, 0x01, 0x0a},  // MatchClass
    {1, 0x01, 0x00, 0x00},  // MatchStar
    {2, 0x02, 0x01, 0x00},  // MatchAs
    {1, 0x00, 0x00, 0x01},  // MatchOr
    {2, 0x00, 0x02, 0x00},  // TypeVar
    {1, 0x00, 0x00, 0x00},  // ParamSpec
    {1, 0x00, 0x00, 0x00},  // TypeVarTuple
};
static_assert(std::size(kKindLayouts) == static_cast<std::size_t>(NodeKind::Count));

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

// Typed accessors by field name, for code that reads particular fields.
// field_slot gives the slot of a field of a kind (-1 when it has none), for
// code that reads the same field of many nodes and looks it up once.
int field_slot(NodeKind kind, std::string_view name);
const Slot* field(const Node* node, std::string_view name);
Node* child(const Node* node, std::string_view name);
std::vector<Node*> children_list(const Node* node, std::string_view name);
std::string_view identifier(const Tree& tree, const Node* node, std::string_view name);

inline std::size_t list_size(const NodeList* list) { return list ? list->size : 0; }
inline Node* list_node(const NodeList* list, std::size_t i) { return list->items()[i].node; }

bool is_statement(NodeKind kind);
bool is_expression(NodeKind kind);

}  // namespace vantel::python
