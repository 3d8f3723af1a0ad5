// The import-cycle check.
#pragma once

#include <vector>

#include "rules/rule_evaluation.h"

namespace vantel::rules {

std::vector<Diagnostic> check_vtn007_circular_import(const RuleInputs& in);

}  // namespace vantel::rules
