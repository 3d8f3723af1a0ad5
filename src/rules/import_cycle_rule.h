// The import-cycle check: whether the analysed file takes part in an import
// cycle inside the workspace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rules/rule_evaluation.h"

namespace vantel::rules {

// A workspace file that a file imports while it is being imported, and the
// line of the import statement.
struct ImportEdge {
    std::string target;  // real path
    std::int64_t line = 0;
    friend bool operator==(const ImportEdge&, const ImportEdge&) = default;
};

// The import edges of one workspace's files, computed once per file version.
class ImportGraph {
public:
    ImportGraph();
    ~ImportGraph();
    ImportGraph(const ImportGraph&) = delete;
    ImportGraph& operator=(const ImportGraph&) = delete;

    // The file's edges (empty for a missing file or one that does not parse).
    const std::vector<ImportEdge>& import_edges(const std::string& file_path, const std::string& workspace_root);
    // The file changed: what was learnt of it, and what depended on it, goes.
    void forget_file(const std::string& file_path);

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::vector<Diagnostic> check_vtn007_circular_import(const RuleInputs& in);

}  // namespace vantel::rules
