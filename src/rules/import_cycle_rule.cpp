// The import-cycle check is not part of this build yet: it reports nothing.
#include "rules/import_cycle_rule.h"

namespace vantel::rules {

std::vector<Diagnostic> check_vtn007_circular_import(const RuleInputs&) { return {}; }

}  // namespace vantel::rules
