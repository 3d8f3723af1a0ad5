/*
 * Collects the findings of all checks for one class in a fixed order, then passes each through the
 * same filter. The configuration is asked first, then the suppression comments, and what remains
 * gets its severity. Findings are returned in the order they were collected, and the checks
 * themselves need not know about settings or comments.
 */
#include "rules/rule_evaluation.h"

#include <optional>
#include <unordered_map>

#include "hierarchy_resolution/test_locations.h"
#include "platform/file_reading.h"
#include "rules/import_cycle_rule.h"
#include "rules/inheritance_rules.h"
#include "rules/rule_config.h"
#include "rules/suppression.h"

namespace vantel::rules {

namespace {

void append(std::vector<Diagnostic>& to, std::vector<Diagnostic> from) {
    for (auto& d : from) to.push_back(std::move(d));
}

}  // namespace

std::vector<Diagnostic> evaluate_rules(const RuleInputs& in) {
    std::vector<Diagnostic> collected;
    append(collected, check_vtn001_shadow(in));

    int class_line = 0;
    if (const auto* entry = in.hierarchy.find(in.class_name)) class_line = entry->line;
    // A cycle is reported as VTN003 alone, even when an MRO error came with it. The null severity
    // is a placeholder that the loop below replaces.
    if (in.mro_error && !in.mro_error->empty() && !in.circular)
        collected.push_back({"VTN002", "", class_line, "MRO computation failed for " + in.class_name + ": " + *in.mro_error, nullptr});
    if (in.circular)
        collected.push_back({"VTN003", "", class_line, "Circular inheritance detected in " + in.class_name, nullptr});

    append(collected, check_vtn004_missing_abstract(in));
    append(collected, check_vtn005_super_chain(in));
    append(collected, check_vtn006_signature_mismatch(in));
    if (!in.file_path.empty()) append(collected, check_vtn007_circular_import(in));
    append(collected, check_vtn008_name_collision(in));
    append(collected, check_vtn010_protocol_compliance(in));

    const RuleConfig& config = in.config;
    const bool test_file = !in.file_path.empty() && !in.workspace_root.empty() &&
                           hierarchy_resolution::is_test_file(in.file_path, in.workspace_root);
    std::optional<SuppressionComments> own_comments;
    // The shared comments serve only when they belong to this file, since line numbers from
    // another file would match the wrong text. own_comments is declared outside so that the
    // reference outlives the loop.
    SuppressionComments& suppression =
        in.suppression && in.suppression->file() == in.file_path ? *in.suppression : own_comments.emplace(in.file_path);

    std::vector<Diagnostic> kept;
    for (auto& d : collected) {
        if (config.ignore.count(d.rule)) continue;
        const SettingValue* settings = config.per_rule.find(d.rule);
        const SettingValue* severity = settings ? settings->find("severity") : nullptr;
        // Ignored and "off" findings are dropped before comments are consulted, so they do not
        // reach in.suppressed either.
        if (severity && severity->is_string() && severity->as_string() == "off") continue;
        const bool by_comment = d.line > 0 && suppression.suppresses(d.line, d.rule);
        if (by_comment && !in.suppressed) continue;
        const Rule* rule = find_rule(d.rule);
        // A configured severity is taken as written and beats the test-file demotion. Without one,
        // VTN005 in a test file becomes "hint", while VTN001 keeps "warning" because it is not
        // informational.
        if (severity) {
            d.severity = *severity;
        } else if (test_file && rule && rule->informational) {
            d.severity = "hint";
            d.message += " [test file]";
        } else {
            d.severity = rule ? SettingValue(rule->default_severity) : SettingValue("info");
        }
        (by_comment ? *in.suppressed : kept).push_back(std::move(d));
    }
    return kept;
}

}  // namespace vantel::rules
