// The checks that judge one class against its inheritance.
#pragma once

#include <vector>

#include "rules/rule_evaluation.h"

namespace vantel::rules {

// Six checks share one form: each takes the inputs of a single class by const reference and
// returns its findings as a list, so evaluate_rules can append the results in turn.
std::vector<Diagnostic> check_vtn001_shadow(const RuleInputs& in);
std::vector<Diagnostic> check_vtn004_missing_abstract(const RuleInputs& in);
std::vector<Diagnostic> check_vtn005_super_chain(const RuleInputs& in);
std::vector<Diagnostic> check_vtn006_signature_mismatch(const RuleInputs& in);
std::vector<Diagnostic> check_vtn008_name_collision(const RuleInputs& in);
std::vector<Diagnostic> check_vtn010_protocol_compliance(const RuleInputs& in);

}  // namespace vantel::rules
