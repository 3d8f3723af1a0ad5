/*
 * Reads the types and methods at the top level of a Go syntax tree into class records, with
 * embedded structs as bases. extract walks the root twice, first for type declarations and then
 * for methods, which it files under their receiver's type. by_name links the two passes by mapping
 * a type name to its index in the record list. cursor_context then uses such records to place an
 * editor line, and goes back to the tree only when no record's range covers it.
 */
#include "source_models/go_extractor.h"

#include <unordered_map>

#include "source_models/tree_sitter_cursor.h"

namespace vantel::source_models {

namespace {

// Indexes into go_node_type_names().
enum GoType : NodeTypes::Id {
    // Each value is a position in the name list, so the two orders must match: TYPE_SPEC is 1 and
    // "type_spec" is the second name. A name inserted in only one of them shifts the later types.
    TYPE_DECLARATION,
    TYPE_SPEC,
    TYPE_IDENTIFIER,
    STRUCT_TYPE,
    FIELD_DECLARATION_LIST,
    FIELD_DECLARATION,
    COMMENT,
    METHOD_DECLARATION,
    PARAMETER_LIST,
    PARAMETER_DECLARATION,
    POINTER_TYPE,
    FIELD_IDENTIFIER,
};

struct GoMethod {
    std::string receiver_type;  // empty for a receiver of another form
    std::string name;
};

// Receiver type and name of a method_declaration node. Only the receiver
// list is read, never the method's own parameters or results.
GoMethod read_method(TSNode declaration, std::string_view source, const NodeTypes& types) {
    GoMethod method;
    // The receiver is the first parameter list of a Go method declaration, ahead of the name and
    // the method's own parameters, so taking the first match is enough.
    const TSNode receiver = first_child_of_type(declaration, types, PARAMETER_LIST);
    if (!ts_node_is_null(receiver)) {
        const std::uint32_t count = ts_node_child_count(receiver);
        for (std::uint32_t i = 0; i < count; ++i) {
            const TSNode parameter = ts_node_child(receiver, i);
            if (types.of(parameter) != PARAMETER_DECLARATION) continue;
            const std::uint32_t parts = ts_node_child_count(parameter);
            for (std::uint32_t j = 0; j < parts; ++j) {
                const TSNode part = ts_node_child(parameter, j);
                const auto type = types.of(part);
                // For "(s Stack)" the variable s is a plain identifier and is passed over, while
                // Stack is the type_identifier that is kept.
                if (type == TYPE_IDENTIFIER) {
                    method.receiver_type = node_text(part, source);
                } else if (type == POINTER_TYPE) {
                    // For "(s *Stack)" the name sits one level down, inside the pointer type. A
                    // pointer to a generic type has no type_identifier directly below it and
                    // leaves the receiver empty.
                    const TSNode target = first_child_of_type(part, types, TYPE_IDENTIFIER);
                    if (!ts_node_is_null(target)) method.receiver_type = node_text(target, source);
                }
            }
        }
    }
    const TSNode name = first_child_of_type(declaration, types, FIELD_IDENTIFIER);
    if (!ts_node_is_null(name)) method.name = node_text(name, source);
    return method;
}

// A struct member embedded by plain type name: the field's only child,
// comments aside, is a type_identifier.
std::optional<TSNode> embedded_type(TSNode field, const NodeTypes& types) {
    std::optional<TSNode> only;
    const std::uint32_t count = ts_node_child_count(field);
    for (std::uint32_t i = 0; i < count; ++i) {
        const TSNode child = ts_node_child(field, i);
        if (types.of(child) == COMMENT) continue;
        // A second child means more than a bare type name: "Name string" has two and is an
        // ordinary field, while "Base" alone is embedded.
        if (only) return std::nullopt;
        only = child;
    }
    if (only && types.of(*only) == TYPE_IDENTIFIER) return only;
    return std::nullopt;
}

// Holds only the node type table after construction; both const methods keep their working state
// in locals and create their own cursor.
class GoExtractor final : public ClassExtractor {
public:
    explicit GoExtractor(const TSLanguage* language) : types_(language, go_node_type_names()) {}

    std::vector<TreeSitterClass> extract(TSNode root, std::string_view source) const override {
        std::vector<TreeSitterClass> records;
        // Indexes are stored because pointers into records would break when the vector grows.
        std::unordered_map<std::string, std::size_t> by_name;
        TreeCursor owned(root);
        TSTreeCursor& cursor = owned.get();

        // Types come first so that a method written above its type still finds the type's record,
        // with its bases and its own line range.
        for_each_child(cursor, [&] {
            if (types_.of_cursor(cursor) != TYPE_DECLARATION) return;
            const TSNode declaration = ts_tree_cursor_current_node(&cursor);
            for_each_child(cursor, [&] {
                // One declaration may group several specs, as in "type ( A struct{}; B struct{}
                // )". Each becomes a record, and all of them get the line range of the whole
                // group.
                if (types_.of_cursor(cursor) == TYPE_SPEC) read_type_spec(cursor, declaration, source, records, by_name);
            });
        });

        for_each_child(cursor, [&] {
            if (types_.of_cursor(cursor) != METHOD_DECLARATION) return;
            const TSNode declaration = ts_tree_cursor_current_node(&cursor);
            GoMethod method = read_method(declaration, source, types_);
            // Without a receiver type there is no record to file the method under, and without a
            // name nothing to list.
            if (method.receiver_type.empty() || method.name.empty()) return;
            const LineRange lines = lines_of(declaration);
            // records.size() is the index the new record will get, so it must be taken before the
            // push_back below.
            auto [slot, inserted] = by_name.try_emplace(method.receiver_type, records.size());
            if (inserted) {
                TreeSitterClass record;
                record.class_name = method.receiver_type;
                // A receiver type not declared at the top level of this tree gets a record that
                // spans its first method. Later methods are added to the record but do not widen
                // that range.
                record.class_line = lines.first;
                record.class_end_line = lines.last;
                records.push_back(std::move(record));
            }
            add_method(records[slot->second], std::move(method.name), lines);
        });
        return records;
    }

    std::optional<CursorContext> cursor_context(TSNode root, std::string_view source,
                                                const std::vector<TreeSitterClass>& classes,
                                                int cursor_line) const override;

private:
    void read_type_spec(TSTreeCursor& cursor, TSNode declaration, std::string_view source,
                        std::vector<TreeSitterClass>& records,
                        std::unordered_map<std::string, std::size_t>& by_name) const {
        // The node is taken before the nested walks below move the shared cursor away from the
        // spec.
        const TSNode spec = ts_tree_cursor_current_node(&cursor);
        const TSNode name_node = first_child_of_type(spec, types_, TYPE_IDENTIFIER);
        std::string name = ts_node_is_null(name_node) ? std::string() : node_text(name_node, source);
        std::vector<std::string> bases;
        for_each_child(cursor, [&] {
            // Only a struct can add bases. An interface or "type ID int" still gets a record, with
            // an empty base list.
            if (types_.of_cursor(cursor) != STRUCT_TYPE) return;
            for_each_child(cursor, [&] {
                if (types_.of_cursor(cursor) != FIELD_DECLARATION_LIST) return;
                for_each_child(cursor, [&] {
                    if (types_.of_cursor(cursor) != FIELD_DECLARATION) return;
                    if (const auto embedded = embedded_type(ts_tree_cursor_current_node(&cursor), types_))
                        bases.push_back(node_text(*embedded, source));
                });
            });
        });
        if (name.empty()) return;
        TreeSitterClass record;
        record.class_name = name;
        record.class_line = first_line(declaration);
        record.class_end_line = last_line(declaration);
        record.base_names = std::move(bases);
        // When a name is declared twice, the later declaration replaces the record but keeps the
        // earlier one's place. No methods are lost by this, as they are added only in the second
        // pass. The record already has its own copy of the name, so the name can be moved here.
        const auto [slot, inserted] = by_name.try_emplace(std::move(name), records.size());
        if (inserted) records.push_back(std::move(record));
        else records[slot->second] = std::move(record);
    }

    // Method names per record are few and Go files rarely repeat one, so a
    // linear look-up for the slot of a repeated name is enough.
    static void add_method(TreeSitterClass& record, std::string name, LineRange lines) {
        // The slot serves both method_lines and method_ranges, which therefore have to grow
        // together and keep the same order.
        std::size_t slot = 0;
        while (slot < record.method_lines.size() && record.method_lines[slot].first != name) ++slot;
        if (slot == record.method_lines.size()) {
            record.method_lines.emplace_back(name, lines.first);
            record.method_ranges.emplace_back(name, lines);
        } else {
            record.method_lines[slot].second = lines.first;
            record.method_ranges[slot].second = lines;
        }
        record.methods.push_back(std::move(name));
    }

    NodeTypes types_;
};

// A type declaration around the line wins, the first one listed rather than
// the narrowest; otherwise the first top-level method around the line gives
// its receiver's record, which may stand for a type of another file.
std::optional<CursorContext> GoExtractor::cursor_context(TSNode root, std::string_view source,
                                                         const std::vector<TreeSitterClass>& classes,
                                                         int cursor_line) const {
    // Both ends of the range are inclusive. A match here names no method, since only the class
    // range was compared.
    for (const auto& record : classes)
        if (record.class_line <= cursor_line && cursor_line <= record.class_end_line)
            return cursor_context_of(record, std::nullopt);

    const NodeTypes& types = types_;
    TreeCursor owned(root);
    TSTreeCursor& cursor = owned.get();
    std::optional<CursorContext> found;
    // for_each_child cannot stop early; a found context ends the work of the rest.
    for_each_child(cursor, [&] {
        if (found || types.of_cursor(cursor) != METHOD_DECLARATION) return;
        const TSNode declaration = ts_tree_cursor_current_node(&cursor);
        if (first_line(declaration) > cursor_line || cursor_line > last_line(declaration)) return;
        GoMethod method = read_method(declaration, source, types);
        // The walk goes on after a receiver that could not be read, and likewise when no record
        // bears the receiver's name; found then stays empty.
        if (method.receiver_type.empty()) return;
        for (const auto& record : classes)
            if (record.class_name == method.receiver_type) {
                // A method whose name could not be read still gives its class, just without a
                // cursor method.
                found = cursor_context_of(record, method.name.empty() ? std::nullopt
                                                                      : std::optional<std::string>(method.name));
                return;
            }
    });
    return found;
}

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string_view>& go_node_type_names() {
    // In the order of GoType.
    static const std::vector<std::string_view> names = {
        "type_declaration", "type_spec",     "type_identifier",       "struct_type",
        "field_declaration_list", "field_declaration", "comment",     "method_declaration",
        "parameter_list",   "parameter_declaration", "pointer_type", "field_identifier",
    };
    return names;
}

// The caller owns the extractor. The language should be the Go grammar, because the node type
// names are looked up in it.
std::unique_ptr<ClassExtractor> make_go_extractor(const TSLanguage* language) {
    return std::make_unique<GoExtractor>(language);
}

}  // namespace vantel::source_models
