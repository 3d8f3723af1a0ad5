// Class extraction from a parse tree. Every language but Go shares one walk:
// visit all nodes in pre-order; a class node starts a record whose name, base
// names and methods are read from fixed paths of node types below it. The
// per-language differences are data (WalkGrammar); Go has its own extractor
// (go_extractor.h) because its methods live outside the types.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "source_models/cursor_context.h"
#include "source_models/tree_sitter_node.h"
#include "source_models/tree_sitter_records.h"

namespace vantel::source_models {

// One step of a path from a class node's child down to a base name: a child
// of this type; a step without `then` is the name node itself.
struct PathStep {
    std::string_view type;
    std::vector<PathStep> then;
};

struct WalkGrammar {
    std::string_view language;
    std::string_view class_node;
    // Ruby's keyword token shares the class node's type name; the real node
    // is the one with named children.
    bool class_needs_named_child = false;
    std::string_view name_child;
    bool first_name_wins = false;
    // Ruby leaves out classes without a plain constant name (Outer::Inner).
    bool list_only_named = false;
    // Alternatives tried on each child of the class node, in source order.
    std::vector<PathStep> bases;
    std::string_view body;
    std::string_view member;
    // From the member, successive first children of these types; the last
    // one is the method name. A member where a step finds nothing is skipped.
    std::vector<std::string_view> method_name_path;
};

// The walk grammars of the eight walk languages.
const std::vector<WalkGrammar>& walk_grammars();
const WalkGrammar* find_walk_grammar(std::string_view language);

// An extractor bound to one grammar, with its node types resolved.
class ClassExtractor {
public:
    virtual ~ClassExtractor() = default;
    virtual std::vector<TreeSitterClass> extract(TSNode root, std::string_view source) const = 0;

    // The class and method around the line, given the file's records (not
    // empty). By default the narrowest containing record and its method
    // whose range holds the line.
    virtual std::optional<CursorContext> cursor_context(TSNode root, std::string_view source,
                                                        const std::vector<TreeSitterClass>& classes,
                                                        int cursor_line) const;
};

std::unique_ptr<ClassExtractor> make_walk_extractor(const WalkGrammar& grammar, const TSLanguage* language);

// Every node type name a walk grammar reads, each once.
std::vector<std::string_view> node_type_names(const WalkGrammar& grammar);

}  // namespace vantel::source_models
