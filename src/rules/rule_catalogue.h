// The fixed table of rules and the diagnostic record they produce.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "rules/setting_value.h"

namespace vantel::rules {

struct Rule {
    std::string_view code;
    std::string_view name;
    std::string_view title;
    std::string_view default_severity;
    std::string_view description;
    bool informational;  // demoted to "hint" in test files
};

extern const std::array<Rule, 9> RULES;

const Rule* find_rule(std::string_view code);

// The severity a finding is ranked by: its own when it is one of the four
// words ("error", "warning", "info", "hint"), else its rule's default (a
// configured severity may be any TOML value); "info" for an unknown rule.
std::string_view severity_word(std::string_view rule, const SettingValue& severity);

// One finding. Fields in record order; checks fill the first four and the
// evaluation sets `severity` (a configured value may be any TOML value).
struct Diagnostic {
    std::string rule;
    std::string method;
    int line = 0;
    std::string message;
    SettingValue severity;
};

}  // namespace vantel::rules
