/*
 * Checks how the [tool.vantel] table of a pyproject.toml turns into a RuleConfig, with a set of
 * ignored rule ids and settings per rule. Most cases pass TOML text straight to parse_config(),
 * and the last test goes through load_config() and a file on disk. Two helpers turn the result
 * into a sorted list and a JSON text, so it can be compared with literals.
 */
#include "rules/rule_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/json/json_writer.h"
#include "request_service/record_serializers.h"
#include "support/temp_dir.h"

namespace vantel::rules {
namespace {

// Sorting frees the expectations from the order in which the container yields its entries.
std::vector<std::string> sorted_ignore(const RuleConfig& c) {
    std::vector<std::string> out(c.ignore.begin(), c.ignore.end());
    std::sort(out.begin(), out.end());
    return out;
}

// Members come out in the container's own order, so the expectations here keep to one rule each.
std::string per_rule_text(const RuleConfig& c) {
    json::Object members;
    for (const auto& [k, v] : c.per_rule) members.emplace_back(k, request_service::to_json(v));
    return json::to_string(json::Value(members));
}

// Ids are upper-cased, and entries that are not strings are skipped. Reading stops at a value of
// the wrong kind: ignore = 5 also loses the per-rule table after it, while a bad per-rule keeps
// the ignore list read before. A string is taken letter by letter, so 'ab' gives A and B, and a
// table gives its keys.
TEST(RuleConfig, ReadsTheToolVantelTableAndStopsAtTheFirstWrongKind) {
    const std::tuple<const char*, std::vector<std::string>, const char*> cases[] = {
        {"[tool.vantel]\nignore = ['vtn001', 'Vtn005', 3]\n[tool.vantel.per-rule.vtn004]\nseverity = 'off'\n",
         {"VTN001", "VTN005"}, R"({"VTN004":{"severity":"off"}})"},
        {"[tool.vantel]\nignore = 5\n[tool.vantel.per-rule.VTN004]\nseverity = 'error'\n", {}, "{}"},
        {"[tool.vantel]\nignore = ['VTN002']\nper-rule = 'nope'\n", {"VTN002"}, "{}"},
        {"[tool.vantel]\nignore = 'ab'\n", {"A", "B"}, "{}"},
        {"[tool.vantel.ignore]\nvtn003 = 1\n", {"VTN003"}, "{}"},
        {"[tool.vantel.per-rule]\nvtn001 = { severity = 2, note = [1, 'x'] }\nvtn002 = 'skipped'\n", {},
         R"({"VTN001":{"note":[1,"x"],"severity":2}})"},  // the TOML reader sorts keys
        {"tool = 'text'\n", {}, "{}"},
        {"[tool]\nvantel = 3\n", {}, "{}"},
        {"[tool.other]\nignore = ['VTN001']\n", {}, "{}"},
        {"this is = = not toml", {}, "{}"},
    };
    for (const auto& [text, ignore, per_rule] : cases) {
        SCOPED_TRACE(text);
        const RuleConfig config = parse_config(text);
        EXPECT_EQ(sorted_ignore(config), ignore);
        EXPECT_EQ(per_rule_text(config), per_rule);
    }
}

// Settings are echoed on the wire as TOML gave them: numbers stay numbers,
// doubles print as Python prints them, dates and times become their text.
TEST(RuleConfig, SettingsKeepEveryTomlValue) {
    // The first row straddles the points where Python changes notation: 1e15 is written out and
    // 1e16 is not, 1e-4 becomes 0.0001 but 1e-5 stays 1e-05. Infinities and nan become null, as
    // JSON has no number for them.
    const std::pair<const char*, const char*> cases[] = {
        {"[1.5, 1e20, 1e16, 1e15, 100.0, 0.1, 1e-4, 1e-5, -0.0, 2.5e-300, inf, -inf, nan]",
         "[1.5,1e+20,1e+16,1000000000000000.0,100.0,0.1,0.0001,1e-05,-0.0,2.5e-300,null,null,null]"},
        {"[9223372036854775807, -9223372036854775808, 0x7fffffff, 1_000, 0]",
         "[9223372036854775807,-9223372036854775808,2147483647,1000,0]"},
        {R"([true, false, '', "caf\u00e9 \"q\"", [], {}])", R"([true,false,"","caf\u00e9 \"q\"",[],{}])"},
        {"{ zeta = [1, { y = 2.0, x = 'x' }], alpha = {} }", R"({"alpha":{},"zeta":[1,{"x":"x","y":2.0}]})"},
        {"[1979-05-27T07:32:00Z, 1979-05-27T07:32:00.999999-07:00, 1979-05-27T07:32:00, 07:32:00, 1979-05-27]",
         R"(["1979-05-27T07:32:00Z","1979-05-27T07:32:00.999999-07:00","1979-05-27T07:32:00","07:32:00","1979-05-27"])"},
    };
    for (const auto& [value, wire] : cases) {
        SCOPED_TRACE(value);
        const RuleConfig config = parse_config(std::string("[tool.vantel.per-rule.VTN001]\nseverity = ") + value + "\n");
        EXPECT_EQ(per_rule_text(config), std::string(R"({"VTN001":{"severity":)") + wire + "}}");
    }
}

TEST(RuleConfig, ReadsTheRootsPyprojectAsItIsNow) {
    testing::TempDir root;
    const std::string workspace = root.path().string();
    EXPECT_TRUE(load_config(workspace).ignore.empty());  // no file
    root.write("pyproject.toml", "[tool.vantel]\nignore = ['VTN001']\n");
    EXPECT_EQ(sorted_ignore(load_config(workspace)), std::vector<std::string>{"VTN001"});
    // Overwrites the same path, so a result kept from the previous load would still show VTN001.
    root.write("pyproject.toml", "[tool.vantel]\nignore = ['VTN002']\n");
    EXPECT_EQ(sorted_ignore(load_config(workspace)), std::vector<std::string>{"VTN002"});
    // These bytes are not valid UTF-8. The outcome is an empty configuration, neither an exception
    // nor the VTN002 read just before.
    root.write("pyproject.toml", "\xFF\xFE not utf-8");
    EXPECT_TRUE(load_config(workspace).ignore.empty());
}

}  // namespace
}  // namespace vantel::rules
