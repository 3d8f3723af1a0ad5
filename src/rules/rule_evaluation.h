// Runs every check for one class, then filters by configuration and
// suppression comments and sets severities.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hierarchy_resolution/class_info.h"
#include "hierarchy_resolution/name_collision.h"
#include "method_analysis/method_statuses.h"
#include "rules/rule_catalogue.h"
#include "rules/rule_config.h"

namespace vantel::rules {

class ImportGraph;
class SuppressionComments;

struct RuleInputs {
    const std::string& class_name;
    const std::string& file_path;  // may be empty
    const std::vector<method_analysis::MethodStatus>& methods;
    const hierarchy_resolution::HierarchyMap& hierarchy;
    const std::vector<std::string>& mro_chain;
    const std::vector<hierarchy_resolution::NameCollision>& name_collisions;
    const std::optional<std::string>& mro_error;
    bool circular;
    const std::string& workspace_root;  // may be empty
    const RuleConfig& config;           // the workspace's configuration
    // The workspace's import edges, kept from one evaluation to the next;
    // without it the import-cycle check reads what it needs afresh.
    ImportGraph* import_graph = nullptr;
    // The file's suppression comments, shared by the evaluations of one
    // request; without them (or for another file) they are read afresh.
    SuppressionComments* suppression = nullptr;
    // When given, the records a suppression comment switches off go here,
    // with their severities, instead of vanishing (reports that list them).
    std::vector<Diagnostic>* suppressed = nullptr;
};

std::vector<Diagnostic> evaluate_rules(const RuleInputs& in);

}  // namespace vantel::rules
