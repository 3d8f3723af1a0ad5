// The import-cycle check is not part of this build yet: it reports nothing.
#include "rules/import_cycle_rule.h"

namespace vantel::rules {

struct ImportGraph::State {};

ImportGraph::ImportGraph() : state_(std::make_unique<State>()) {}
ImportGraph::~ImportGraph() = default;

const std::vector<ImportEdge>& ImportGraph::import_edges(const std::string&, const std::string&) {
    static const std::vector<ImportEdge> kNone;
    return kNone;
}

void ImportGraph::forget_file(const std::string&) {}

std::vector<Diagnostic> check_vtn007_circular_import(const RuleInputs&) { return {}; }

}  // namespace vantel::rules
