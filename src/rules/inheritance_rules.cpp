// The inheritance checks are not part of this build yet: each reports
// nothing, so evaluation already runs them in their final order.
#include "rules/inheritance_rules.h"

namespace vantel::rules {

std::vector<Diagnostic> check_vtn001_shadow(const RuleInputs&) { return {}; }
std::vector<Diagnostic> check_vtn004_missing_abstract(const RuleInputs&) { return {}; }
std::vector<Diagnostic> check_vtn005_super_chain(const RuleInputs&) { return {}; }
std::vector<Diagnostic> check_vtn006_signature_mismatch(const RuleInputs&) { return {}; }
std::vector<Diagnostic> check_vtn008_name_collision(const RuleInputs&) { return {}; }
std::vector<Diagnostic> check_vtn010_protocol_compliance(const RuleInputs&) { return {}; }

}  // namespace vantel::rules
