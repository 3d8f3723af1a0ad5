/*
 * Turns the text of pyproject.toml into a RuleConfig and tells why a file could not be used.
 * load_config checks the file and hands its bytes to parse_config, which reads ignore first and
 * per-rule second, copying the rule tables through setting_value. Bad TOML gives an empty
 * configuration instead of a parse error passed to the caller. config_problem repeats the same
 * file checks on its own to name the cause.
 */
#include "rules/rule_config.h"

#include <sstream>

#include <toml++/toml.h>

#include "platform/file_reading.h"
#include "platform/file_system.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace vantel::rules {

namespace {

// Recurses through arrays and tables, so nested settings keep their shape. The result owns its
// text and can outlive the parsed document.
SettingValue setting_value(const toml::node& node) {
    if (const auto* s = node.as_string()) return SettingValue(s->get());
    if (const auto* i = node.as_integer()) return SettingValue(static_cast<long long>(i->get()));
    if (const auto* f = node.as_floating_point()) return SettingValue(f->get());
    if (const auto* b = node.as_boolean()) return SettingValue(b->get());
    if (const auto* a = node.as_array()) {
        SettingArray items;
        for (const auto& item : *a) items.push_back(setting_value(item));
        return items;
    }
    if (const auto* t = node.as_table()) {
        SettingTable members;
        for (const auto& [key, value] : *t) members.emplace_back(std::string(key.str()), setting_value(value));
        return members;
    }
    // Dates and times have no form on the wire: they are kept as their TOML text.
    std::ostringstream text;
    if (const auto* d = node.as_date()) text << d->get();
    else if (const auto* t = node.as_time()) text << t->get();
    else if (const auto* dt = node.as_date_time()) text << dt->get();
    return SettingValue(text.str());
}

}  // namespace

RuleConfig parse_config(std::string_view toml_text) {
    RuleConfig config;
    toml::table document;
    try {
        document = toml::parse(toml_text);
    } catch (const toml::parse_error&) {
        return config;
    }
    const toml::node* tool = document.get("tool");
    if (tool && !tool->is_table()) return config;
    // A missing tool table and a missing vantel table both lead to a null section, and so to the
    // default configuration.
    const toml::node* section = tool ? tool->as_table()->get("vantel") : nullptr;
    if (!section) return config;
    if (!section->is_table()) return config;
    const toml::table& table = *section->as_table();

    // Reading stops at the first value of the wrong kind; what came before stays.
    if (const toml::node* ignore = table.get("ignore")) {
        if (const auto* list = ignore->as_array()) {
            for (const auto& item : *list)
                if (const auto* s = item.as_string()) config.ignore.insert(upper_ascii(s->get()));
        } else if (const auto* s = ignore->as_string()) {
            // A string is taken character by character; no single character is a code.
            const std::string& text = s->get();
            // Steps by the UTF-8 lead byte to keep a multi-byte character whole: 0xC3 gives length
            // 2, 0xE2 gives 3 and a plain letter gives 1. The string "VTN001" adds V, T, N, 0 and
            // 1, so it ignores no rule.
            for (std::size_t i = 0; i < text.size();) {
                std::size_t len = 1;
                const auto lead = static_cast<unsigned char>(text[i]);
                if (lead >= 0xF0) len = 4;
                else if (lead >= 0xE0) len = 3;
                else if (lead >= 0xC0) len = 2;
                config.ignore.insert(upper_ascii(text.substr(i, len)));
                i += len;
            }
        } else if (const auto* keys = ignore->as_table()) {
            // Only the keys count: vtn005 = false still ignores VTN005.
            for (const auto& [key, value] : *keys) config.ignore.insert(upper_ascii(key.str()));
        } else {
            return config;
        }
    }
    if (const toml::node* per_rule = table.get("per-rule")) {
        const auto* rules = per_rule->as_table();
        if (!rules) return config;
        // An entry that is not a table is passed over without ending the read. Keys are
        // upper-cased because evaluate_rules looks them up by the finding's own code.
        for (const auto& [key, value] : *rules)
            if (value.is_table()) config.per_rule.set(upper_ascii(key.str()), setting_value(value));
    }
    return config;
}

RuleConfig load_config(const std::string& workspace_root) {
    RuleConfig config;
    const std::string path = join_path(workspace_root, "pyproject.toml");
    if (is_regular_file(path)) {
        if (auto bytes = try_read_file_bytes(path); bytes && is_valid_utf8(*bytes)) config = parse_config(*bytes);
    }
    return config;
}

std::optional<std::string> config_problem(const std::string& workspace_root) {
    const std::string path = join_path(workspace_root, "pyproject.toml");
    if (!is_regular_file(path)) return std::nullopt;
    const auto bytes = try_read_file_bytes(path);
    if (!bytes) return "pyproject.toml: cannot be read";
    if (!is_valid_utf8(*bytes)) return "pyproject.toml: not UTF-8 text";
    // Only the syntax is judged here. A wrong kind of value under tool.vantel stops parse_config
    // early but is not reported as a problem.
    try {
        (void)toml::parse(*bytes);
    } catch (const toml::parse_error& error) {
        std::ostringstream text;
        text << "pyproject.toml:" << error.source().begin.line << ":" << error.source().begin.column << ": "
             << error.description();
        return text.str();
    }
    return std::nullopt;
}

}  // namespace vantel::rules
