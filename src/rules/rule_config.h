// The workspace's rule configuration: the [tool.vantel] table of its
// pyproject.toml. The workspace session keeps what it read until invalidated.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/ordered_map.h"
#include "rules/setting_value.h"

namespace vantel::rules {

struct RuleConfig {
    std::unordered_set<std::string> ignore;  // upper-case rule codes
    OrderedMap<SettingValue> per_rule;       // upper-case code to its settings table
};

// Reads the root's pyproject.toml; empty when there is none or it is unreadable.
RuleConfig load_config(const std::string& workspace_root);

// What is wrong with the root's pyproject.toml when it is there but cannot be
// read as UTF-8 TOML (load_config then takes the empty configuration):
// "pyproject.toml:LINE:COLUMN: DESCRIPTION", or absent when nothing is.
std::optional<std::string> config_problem(const std::string& workspace_root);

// Reads a configuration from TOML text, as load_config does from the file.
RuleConfig parse_config(std::string_view toml_text);

}  // namespace vantel::rules
