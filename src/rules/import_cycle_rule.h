// The import-cycle check: whether the analysed file takes part in an import
// cycle inside the workspace.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python_frontend/syntax_tree.h"
#include "rules/rule_evaluation.h"

namespace vantel::rules {

// A workspace file that a file imports while it is being imported, and the
// line of the import statement.
struct ImportEdge {
    std::string target;  // real path
    std::int64_t line = 0;
    friend bool operator==(const ImportEdge&, const ImportEdge&) = default;
};

// The import statements (plain and from-imports) that run when the module is
// imported: those at top level and inside if, try, with and class bodies,
// never those in functions, loops, match cases, async with or except*
// blocks. Later statements come first: the walk is a stack.
std::vector<const python::Node*> iter_toplevel_imports(const python::Tree& tree);

// The real path of the workspace or nearby file an import names, or nothing
// for a module found nowhere around the importer (installed or standard
// library). `module` is the dotted name without leading dots, `level` the
// number of dots.
std::optional<std::string> resolve_import_target(std::optional<std::string_view> module, std::int64_t level,
                                                 const std::string& importing_file, const std::string& workspace_root);

// The import edges of one workspace's files, computed once per file version,
// and the import-cycle answer of each file checked, kept while no file's
// edges change.
class ImportGraph {
public:
    ImportGraph();
    ~ImportGraph();
    ImportGraph(const ImportGraph&) = delete;
    ImportGraph& operator=(const ImportGraph&) = delete;

    // The file's edges (empty for a missing file or one that does not parse).
    // The list stays valid until the next call on this graph.
    const std::vector<ImportEdge>& import_edges(const std::string& file_path, const std::string& workspace_root);
    // The file changed: what was learnt of it, and what depended on it, goes.
    void forget_file(const std::string& file_path);

    // The VTN007 record of the file: none, or the first cycle leading back to it.
    std::vector<Diagnostic> circular_import(const std::string& file_path, const std::string& workspace_root);

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::vector<Diagnostic> check_vtn007_circular_import(const RuleInputs& in);

}  // namespace vantel::rules
