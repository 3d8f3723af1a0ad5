/*
 * Turns a parse tree into class records with one walk driven by a table of grammars. The node type
 * names of a grammar are collected into a list without duplicates, and each name's index there is
 * the id that NodeTypes gives to matching nodes, so the walk compares small integers instead of
 * strings. The walk moves a single cursor; at a class node it lends that cursor to the readers of
 * bases and methods, which must return it to where they got it. Cursor queries work on the
 * finished records.
 */
#include "source_models/tree_sitter_extractor.h"

#include <algorithm>
#include <unordered_map>

#include "source_models/tree_sitter_cursor.h"

namespace vantel::source_models {

namespace {

using Id = NodeTypes::Id;

// PathStep with its type resolved.
struct ResolvedStep {
    Id type;
    // Empty for the name node itself. A vector may hold its own enclosing, still incomplete type
    // since C++17.
    std::vector<ResolvedStep> then;
};

// The position at first insertion becomes the name's id, so a name with two roles has one id:
// Java's list starts class_declaration 0, identifier 1, and the identifier of its method path adds
// nothing.
void add_name(std::vector<std::string_view>& names, std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

void add_step_names(std::vector<std::string_view>& names, const std::vector<PathStep>& steps) {
    for (const auto& step : steps) {
        add_name(names, step.type);
        add_step_names(names, step.then);
    }
}

// A name missing from the list gives names.size(), an index no node type was assigned. The list
// must stay within 255 names, because Id is one byte and 0xFF means NO_TYPE.
Id id_of(const std::vector<std::string_view>& names, std::string_view name) {
    return static_cast<Id>(std::find(names.begin(), names.end(), name) - names.begin());
}

// Keeps the shape and order of the steps. The recursion is as deep as the grammar's longest path,
// not as any source tree.
std::vector<ResolvedStep> resolve(const std::vector<std::string_view>& names, const std::vector<PathStep>& steps) {
    std::vector<ResolvedStep> out;
    for (const auto& step : steps) out.push_back({id_of(names, step.type), resolve(names, step.then)});
    return out;
}

// Method names of one class in the making: a repeated name keeps the slot of
// its first definition and takes the lines of the last one.
class MethodTable {
public:
    explicit MethodTable(TreeSitterClass& record) : record_(record) {}

    void add(std::string name, std::string_view key, LineRange lines) {
        // The size before insertion is the index the new entry will get. Both vectors grow
        // together, so one slot serves both.
        const auto [slot, inserted] = slots_.try_emplace(key, record_.method_lines.size());
        if (inserted) {
            record_.method_lines.emplace_back(name, lines.first);
            record_.method_ranges.emplace_back(name, lines);
        } else {
            record_.method_lines[slot->second].second = lines.first;
            record_.method_ranges[slot->second].second = lines;
        }
        // Moved last, since the branch above copies the name. The key does not suffer, as it views
        // the source and not this string.
        record_.methods.push_back(std::move(name));
    }

private:
    TreeSitterClass& record_;
    // Keys view the source bytes of the name, which outlive the table.
    std::unordered_map<std::string_view, std::size_t> slots_;
};

class WalkExtractor final : public ClassExtractor {
public:
    WalkExtractor(const WalkGrammar& grammar, const TSLanguage* language)
        : grammar_(grammar),
          names_(node_type_names(grammar)),
          types_(language, names_),
          class_node_(id_of(names_, grammar.class_node)),
          name_child_(id_of(names_, grammar.name_child)),
          body_(id_of(names_, grammar.body)),
          member_(id_of(names_, grammar.member)),
          bases_(resolve(names_, grammar.bases)) {
        for (const auto name : grammar.method_name_path) method_name_path_.push_back(id_of(names_, name));
    }

    // Records come in pre-order, so an outer class precedes the classes nested in it.
    std::vector<TreeSitterClass> extract(TSNode root, std::string_view source) const override {
        std::vector<TreeSitterClass> classes;
        TreeCursor owned(root);
        TSTreeCursor& cursor = owned.get();
        // Pre-order over the whole tree on the cursor's own stack: deep trees
        // cost heap, not call stack.
        for (;;) {
            const TSNode node = ts_tree_cursor_current_node(&cursor);
            if (types_.of(node) == class_node_ &&
                (!grammar_.class_needs_named_child || ts_node_named_child_count(node) > 0))
                read_class(cursor, node, source, classes);
            // Goes below class nodes too, which is how nested classes get their own records; this
            // relies on read_class leaving the cursor on the class node. From a leaf it climbs
            // until an ancestor has a next sibling, and when it cannot climb it is back at the
            // root and done.
            if (ts_tree_cursor_goto_first_child(&cursor)) continue;
            while (!ts_tree_cursor_goto_next_sibling(&cursor))
                if (!ts_tree_cursor_goto_parent(&cursor)) return classes;
        }
    }

private:
    void read_class(TSTreeCursor& cursor, TSNode node, std::string_view source,
                    std::vector<TreeSitterClass>& classes) const {
        TreeSitterClass record;
        record.class_line = first_line(node);
        record.class_end_line = last_line(node);
        bool named = false;
        // The table writes into record through a reference, so record may be moved away only after
        // the last method is added.
        MethodTable methods(record);
        for_each_child(cursor, [&] {
            const TSNode child = ts_tree_cursor_current_node(&cursor);
            const Id type = types_.of(child);
            if (type == NodeTypes::NO_TYPE) return;
            // Without first_name_wins, a later child of the name's type overwrites the name read
            // before.
            if (type == name_child_ && !(named && grammar_.first_name_wins)) {
                record.class_name = node_text(child, source);
                named = true;
            }
            for (const auto& step : bases_)
                if (type == step.type) read_bases(cursor, step, source, record.base_names);
            if (type == body_) read_methods(cursor, source, methods);
        });
        // An unnamed class is still listed unless the grammar asks for named ones only. Dropping
        // it does not hide the classes inside, which the outer walk visits by itself.
        if (named || !grammar_.list_only_named) classes.push_back(std::move(record));
    }

    // The cursor is on a node of step.type.
    void read_bases(TSTreeCursor& cursor, const ResolvedStep& step, std::string_view source,
                    std::vector<std::string>& bases) const {
        if (step.then.empty()) {
            bases.push_back(node_text(ts_tree_cursor_current_node(&cursor), source));
            return;
        }
        // For Java's "class A extends B implements C, D" the two alternatives give B, then C and D
        // through type_list. A child that no step names is not searched further, so a base wrapped
        // in another node type is left out.
        for_each_child(cursor, [&] {
            const Id type = types_.of_cursor(cursor);
            for (const auto& next : step.then)
                if (type == next.type) read_bases(cursor, next, source, bases);
        });
    }

    // The cursor is on the class body.
    void read_methods(TSTreeCursor& cursor, std::string_view source, MethodTable& methods) const {
        // Only direct children of the body count, so methods of a nested class go to that class's
        // record alone.
        for_each_child(cursor, [&] {
            const TSNode member = ts_tree_cursor_current_node(&cursor);
            if (types_.of(member) != member_) return;
            TSNode name = member;
            for (const Id step : method_name_path_) {
                // In C++ this goes from function_definition to its first function_declarator, then
                // to the first field_identifier in that. Each must be a direct child of the node
                // before it.
                name = first_child_of_type(name, types_, step);
                if (ts_node_is_null(name)) return;
            }
            // A statement of its own, because this checks the UTF-8 that node_bytes relies on, and
            // the arguments of one call are evaluated in no fixed order.
            std::string text = node_text(name, source);
            methods.add(std::move(text), node_bytes(name, source), lines_of(member));
        });
    }

    const WalkGrammar& grammar_;
    // Members are initialised in the order declared here: types_ and all the ids are computed from
    // names_, so it must stay ahead of them.
    std::vector<std::string_view> names_;
    NodeTypes types_;
    Id class_node_, name_child_, body_, member_;
    std::vector<ResolvedStep> bases_;
    std::vector<Id> method_name_path_;
};

}  // namespace

// The records suffice here; root and source serve extractors that override this. A line inside a
// class but in none of its method ranges still gives a context, with no method.
std::optional<CursorContext> ClassExtractor::cursor_context(TSNode, std::string_view,
                                                            const std::vector<TreeSitterClass>& classes,
                                                            int cursor_line) const {
    const TreeSitterClass* record = find_containing_class(classes, cursor_line);
    if (!record) return std::nullopt;
    return cursor_context_of(*record, find_cursor_method(*record, cursor_line));
}

// Built on the first call and constant afterwards, so pointers and references to its elements stay
// valid while the program runs. The designated initialisers must follow the field order of
// WalkGrammar. Each nested brace level in bases is one step further down the tree.
const std::vector<WalkGrammar>& walk_grammars() {
    static const std::vector<WalkGrammar> grammars = {
        {.language = "java",
         .class_node = "class_declaration",
         .name_child = "identifier",
         .bases = {{"superclass", {{"type_identifier", {}}}},
                   {"super_interfaces", {{"type_list", {{"type_identifier", {}}}}}}},
         .body = "class_body",
         .member = "method_declaration",
         .method_name_path = {"identifier"}},
        {.language = "typescript",
         .class_node = "class_declaration",
         .name_child = "type_identifier",
         .bases = {{"class_heritage", {{"extends_clause", {{"identifier", {}}, {"type_identifier", {}}}}}}},
         .body = "class_body",
         .member = "method_definition",
         .method_name_path = {"property_identifier"}},
        {.language = "javascript",
         .class_node = "class_declaration",
         .name_child = "identifier",
         .bases = {{"class_heritage", {{"identifier", {}}}}},
         .body = "class_body",
         .member = "method_definition",
         .method_name_path = {"property_identifier"}},
        {.language = "cpp",
         .class_node = "class_specifier",
         .name_child = "type_identifier",
         .bases = {{"base_class_clause", {{"type_identifier", {}}}}},
         .body = "field_declaration_list",
         .member = "function_definition",
         .method_name_path = {"function_declarator", "field_identifier"}},
        {.language = "kotlin",
         .class_node = "class_declaration",
         .name_child = "identifier",
         .first_name_wins = true,
         .bases = {{"delegation_specifiers",
                    {{"delegation_specifier",
                      {{"constructor_invocation", {{"user_type", {{"identifier", {}}}}}},
                       {"user_type", {{"identifier", {}}}}}}}}},
         .body = "class_body",
         .member = "function_declaration",
         .method_name_path = {"identifier"}},
        {.language = "csharp",
         .class_node = "class_declaration",
         .name_child = "identifier",
         .bases = {{"base_list", {{"identifier", {}}}}},
         .body = "declaration_list",
         .member = "method_declaration",
         .method_name_path = {"identifier"}},
        {.language = "ruby",
         .class_node = "class",
         .class_needs_named_child = true,
         .name_child = "constant",
         .first_name_wins = true,
         .list_only_named = true,
         .bases = {{"superclass", {{"constant", {}}}}},
         .body = "body_statement",
         .member = "method",
         .method_name_path = {"identifier"}},
        {.language = "scala",
         .class_node = "class_definition",
         .name_child = "identifier",
         .bases = {{"extends_clause", {{"type_identifier", {}}}}},
         .body = "template_body",
         .member = "function_definition",
         .method_name_path = {"identifier"}},
    };
    return grammars;
}

const WalkGrammar* find_walk_grammar(std::string_view language) {
    for (const auto& grammar : walk_grammars())
        if (grammar.language == language) return &grammar;
    return nullptr;
}

// A new WalkGrammar field that holds node types must be added here too: otherwise its id would
// match no node and the walk would find nothing, without an error.
std::vector<std::string_view> node_type_names(const WalkGrammar& grammar) {
    std::vector<std::string_view> names;
    add_name(names, grammar.class_node);
    add_name(names, grammar.name_child);
    add_step_names(names, grammar.bases);
    add_name(names, grammar.body);
    add_name(names, grammar.member);
    for (const auto name : grammar.method_name_path) add_name(names, name);
    return names;
}

// The extractor keeps a reference to the grammar, which must therefore outlive it.
std::unique_ptr<ClassExtractor> make_walk_extractor(const WalkGrammar& grammar, const TSLanguage* language) {
    return std::make_unique<WalkExtractor>(grammar, language);
}

}  // namespace vantel::source_models
