/*
 * Checks which diagnostics a class yields, and how comments, configuration and file location
 * filter them or change their severity. The first test feeds single lines to
 * suppressed_rules_in_line; the others write Python and pyproject.toml files to a temporary
 * directory, pass evaluate_rules a class built by hand or parsed from that source, and compare
 * counts, severities or serialized records. The directory lasts for one test, so a pyproject.toml
 * written in one step governs later calls that pass the root, until a later step overwrites it.
 * Steps within a test therefore can't be reordered freely.
 */
#include "rules/rule_evaluation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "hierarchy_resolution/file_catalogue.h"
#include "platform/json/json_writer.h"
#include "request_service/record_serializers.h"
#include "rules/rule_config.h"
#include "rules/suppression.h"
#include "support/temp_dir.h"

namespace vantel::rules {
namespace {

// After a marker, codes separated by commas or blanks up to the first word
// that is not a code, as Python linters read them; every marker counts.
TEST(Suppression, ReadsCodesAfterEitherMarker) {
    // Markers must match exactly in case and spacing, but codes match in any case and come back in
    // upper case. A foreign code such as E501 is dropped without ending the list, while an
    // ordinary word ends it: "E501 VTN001 W0221" gives VTN001, "reason VTN001" gives nothing. In
    // the two string cases, the quote touching VTN002' stops it from being a code, and a blank
    // before the quote makes it count.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"def f(self):  # noqa: VTN001", {"VTN001"}},
        {"x = 1  # noqa: vtn001, E501 ,Vtn005", {"VTN001", "VTN005"}},
        {"x = 1  # vantel-ignore: VTN006", {"VTN006"}},
        {"x  # noqa VTN001", {}},
        {"x  #noqa: VTN001", {}},
        {"x  # NOQA: VTN001", {}},
        {"s = '# noqa: VTN002'  # vantel-ignore: VTN004", {"VTN004"}},
        {"s = '# noqa: VTN002 '  # vantel-ignore: VTN004", {"VTN002", "VTN004"}},  // a marker in a string counts
        {"x  # noqa: VTN001 because", {"VTN001"}},
        {"x  # noqa: VTN005 chain is intentional", {"VTN005"}},
        {"x  # noqa: VTN001, # vantel-ignore: VTN004", {"VTN001", "VTN004"}},
        {"x  # noqa: VTN006 # vantel-ignore: VTN005", {"VTN005", "VTN006"}},
        {"x  # noqa: VTN001 VTN002,VTN003\tvtn004", {"VTN001", "VTN002", "VTN003", "VTN004"}},
        {"x  # noqa: E501 VTN001 W0221", {"VTN001"}},
        {"x  # noqa: VTN001  # noqa: VTN003", {"VTN001", "VTN003"}},
        {"x  # noqa: reason VTN001", {}},
        {"x  # noqa:", {}},
        {"x  # noqa: VTN", {}},
    };
    for (const auto& [line, expected] : cases) {
        // The codes are sorted before the comparison, so the expected lists above must be in
        // sorted order and the order of the returned container doesn't matter.
        const auto codes = suppressed_rules_in_line(line);
        std::vector<std::string> got(codes.begin(), codes.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << line;
    }
}

// Evaluates a class C that has no methods, no collisions and only itself in its chain. Records
// then come only from the error text or the circular flag, which lets a test follow a single
// record through the filters.
class RuleEvaluationTest : public ::testing::Test {
protected:
    // An error text yields VTN002, and the circular flag yields VTN003 in its place. The
    // class_line given here becomes the record's line and the line searched for a comment; it
    // isn't read from the file, so it must agree with the source a test writes. The default of 2
    // fits sources that put one line before the class, and 0 stands for a record without a line.
    std::vector<Diagnostic> evaluate(const std::string& file, const std::string& root, std::optional<std::string> error,
                                     bool circular, int class_line = 2) {
        hierarchy_resolution::HierarchyMap hierarchy;
        hierarchy_resolution::ClassInfo info;
        info.line = class_line;
        hierarchy.set("C", info);
        const std::string name = "C";
        const std::vector<method_analysis::MethodStatus> methods;
        const std::vector<std::string> chain = {"C"};
        const std::vector<hierarchy_resolution::NameCollision> collisions;
        // The configuration is loaded anew on each call, so a test can rewrite pyproject.toml
        // between two calls. An empty root skips loading and leaves the defaults.
        const RuleConfig config = root.empty() ? RuleConfig{} : load_config(root);
        // The braces fill the argument by position, so a member added or moved in its type must be
        // followed here and in evaluate_all.
        return evaluate_rules({name, file, methods, hierarchy, chain, collisions, error, circular, root, config});
    }
    // Joins the records without a separator. Equality with one JSON object therefore also proves
    // that there was exactly one record, and an empty string means none.
    std::string texts(const std::vector<Diagnostic>& ds) {
        std::string out;
        for (const auto& d : ds) out += json::to_string(request_service::to_json(d));
        return out;
    }
    // GoogleTest builds a new fixture object for each test, so files written by one test aren't
    // seen by another.
    testing::TempDir dir_;
};

TEST_F(RuleEvaluationTest, MroFailuresGiveOneRecordOfTheirKind) {
    const std::string file = dir_.write("m.py", "import x\nclass C(B, A): pass\n").string();
    EXPECT_EQ(texts(evaluate(file, "", std::nullopt, false)), "");
    EXPECT_EQ(texts(evaluate(file, "", std::string("Cannot create a consistent method resolution order (MRO)"), false)),
              R"x({"rule":"VTN002","method":"","line":2,"message":"MRO computation failed for C: Cannot create a consistent method resolution order (MRO)","severity":"error"})x");
    // The error text "cycle" shows up nowhere in the result: with the flag set, the cycle record
    // replaces the MRO record instead of joining it.
    EXPECT_EQ(texts(evaluate(file, "", std::string("cycle"), true)),
              R"({"rule":"VTN003","method":"","line":2,"message":"Circular inheritance detected in C","severity":"error"})");
}

TEST_F(RuleEvaluationTest, ConfigurationAndCommentsFilterAndSetSeverity) {
    const std::string root = dir_.path().string();
    const std::string plain = dir_.write("m.py", "import x\nclass C(B, A): pass\n").string();
    const std::string noqa = dir_.write("n.py", "import x\nclass C(B, A): pass  # noqa: vtn002\n").string();
    const std::string in_tests = dir_.write("tests/t.py", "class C(B, A): pass\n").string();
    const std::optional<std::string> error = std::string("bad");

    EXPECT_EQ(evaluate(noqa, root, error, false).size(), 0u);
    EXPECT_EQ(evaluate(plain, root, error, false).size(), 1u);
    // Errors are never demoted in test files.
    EXPECT_EQ(evaluate(in_tests, root, error, false).at(0).severity, SettingValue("error"));

    // From here on the root holds a configuration. The calls above needed it to be absent.
    dir_.write("pyproject.toml", "[tool.vantel.per-rule.VTN002]\nseverity = 'warning'\n");
    EXPECT_EQ(evaluate(plain, root, error, false).at(0).severity, SettingValue("warning"));
    EXPECT_EQ(evaluate(plain, "", error, false).at(0).severity, SettingValue("error"));  // no root, no configuration

    // This replaces the whole file, so the earlier 'warning' setting is gone.
    dir_.write("pyproject.toml", "[tool.vantel.per-rule.VTN002]\nseverity = 'off'\n");
    EXPECT_EQ(evaluate(plain, root, error, false).size(), 0u);
    EXPECT_EQ(evaluate(plain, root, error, true).size(), 1u);  // VTN003 is untouched

    // The ignore list matches codes in any case. The severity table is no longer in the file, so
    // the list alone removes VTN003.
    dir_.write("pyproject.toml", "[tool.vantel]\nignore = ['vtn003']\n");
    EXPECT_EQ(evaluate(plain, root, error, true).size(), 0u);
}

TEST_F(RuleEvaluationTest, RecordsWithoutALineEscapeCommentsOnly) {
    const std::string root = dir_.path().string();
    // Both lines carry a matching comment, so a line of 0 wrongly taken as the first or second
    // line would lose the record expected below.
    const std::string file = dir_.write("m.py", "class C(B, A): pass  # noqa: VTN002\n# noqa: VTN002\n").string();
    const std::optional<std::string> error = std::string("bad");
    EXPECT_EQ(texts(evaluate(file, root, error, false, 0)),
              R"({"rule":"VTN002","method":"","line":0,"message":"MRO computation failed for C: bad","severity":"error"})");
    EXPECT_EQ(evaluate(file, root, error, false, 1).size(), 0u);
    dir_.write("pyproject.toml", "[tool.vantel]\nignore = ['vtn002']\n");
    EXPECT_EQ(evaluate(file, root, error, false, 0).size(), 0u);
    dir_.write("pyproject.toml", "[tool.vantel.per-rule.VTN002]\nseverity = 'off'\n");
    EXPECT_EQ(evaluate(file, root, error, false, 0).size(), 0u);
}

// Lines end at a line feed, a carriage return and line feed, or a lone
// carriage return, nothing else; a file that is not UTF-8 suppresses nothing.
TEST_F(RuleEvaluationTest, CommentsAreFoundByLine) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"import x\r\nclass C(B, A): pass  # noqa: VTN002\r\n", 0},
        {"import x\rclass C(B, A): pass  # noqa: VTN002\r", 0},
        {"x = 1\f\nclass C(B, A): pass  # noqa: VTN002\n", 0},
        {"x = '\xE2\x80\xA8'\nclass C(B, A): pass  # noqa: VTN002\n", 0},
        {"x = '\xFF'\nclass C(B, A): pass  # noqa: VTN002\n", 1},
    };
    int n = 0;
    for (const auto& [text, count] : cases) {
        const std::string file = dir_.write("m" + std::to_string(n++) + ".py", text).string();
        EXPECT_EQ(evaluate(file, "", std::string("bad"), false).size(), count) << text;
    }
}

// One class that every inheritance check reports on, read from source so
// that the signature check has definitions to compare. The line-8 comment
// varies per case.
class EveryCheckTest : public RuleEvaluationTest {
protected:
    // Gives one string per record, as rule@line, then the severity as JSON, then "tagged" if the
    // message ends with the test file mark. The severity's quotes in the expected lists come from
    // that JSON form.
    std::vector<std::string> evaluate_all(const std::string& relative, const std::string& root,
                                          const std::string& comment = "") {
        const std::string file = dir_.write(relative,
                                            "class B:\n"
                                            "    def run(self, a): return 1\n"
                                            "    @abstractmethod\n"
                                            "    def need(self): return 1\n"
                                            "class P(Protocol):\n"
                                            "    def read(self): ...\n"
                                            "class C(B, P):\n"
                                            "    def run(self, a, b): return 2" + comment + "\n")
                                     .string();
        const std::vector<std::string> chain = {"C", "B", "P"};
        hierarchy_resolution::HierarchyMap hierarchy;
        // The result is dereferenced at once, so each name in the chain must be a class in the
        // source above.
        for (const auto& name : chain) hierarchy.set(name, *hierarchy_resolution::parse_class_info(file, name));
        auto methods = method_analysis::compute_method_statuses(chain, hierarchy, std::nullopt);
        // This status is added by hand because its effective class D is outside the chain, so
        // computing the statuses from the chain can't produce it.
        method_analysis::MethodStatus shadowed;
        shadowed.name = "old";
        shadowed.defined_in = "C";
        shadowed.effective_class = "D";
        shadowed.status = method_analysis::MethodStatusWord::Shadowed;
        shadowed.line = 1;
        methods.push_back(shadowed);
        const std::vector<hierarchy_resolution::NameCollision> collisions = {{"C", file, 7, "/site/c.py", "external", "X"}};
        const std::optional<std::string> error = std::string("bad");
        const RuleConfig config = root.empty() ? RuleConfig{} : load_config(root);
        std::vector<std::string> out;
        for (const auto& d : evaluate_rules({chain.front(), file, methods, hierarchy, chain, collisions, error, false, root, config}))
            out.push_back(d.rule + "@" + std::to_string(d.line) + " " + json::to_string(request_service::to_json(d.severity)) +
                          (d.message.ends_with(" [test file]") ? " tagged" : ""));
        return out;
    }
};

TEST_F(EveryCheckTest, RecordsComeInRuleOrder) {
    EXPECT_EQ(evaluate_all("pkg/m.py", dir_.path().string()),
              (std::vector<std::string>{R"(VTN001@1 "warning")", R"(VTN002@7 "error")", R"(VTN004@7 "info")",
                                        R"(VTN005@8 "info")", R"(VTN006@8 "info")", R"(VTN008@7 "info")",
                                        R"(VTN010@7 "info")"}));
}

TEST_F(EveryCheckTest, TestFilesDemoteTheInformationalRules) {
    // Only "info" drops to "hint" and gains the mark; the warning and the error stay as they are.
    // A tests directory and a test_ file name each suffice for this.
    const std::vector<std::string> demoted = {R"(VTN001@1 "warning")",     R"(VTN002@7 "error")",
                                              R"(VTN004@7 "hint" tagged)", R"(VTN005@8 "hint" tagged)",
                                              R"(VTN006@8 "hint" tagged)", R"(VTN008@7 "hint" tagged)",
                                              R"(VTN010@7 "hint" tagged)"};
    EXPECT_EQ(evaluate_all("tests/m.py", dir_.path().string()), demoted);
    EXPECT_EQ(evaluate_all("pkg/test_m.py", dir_.path().string()), demoted);
    // Without a workspace root nothing is a test file.
    EXPECT_EQ(evaluate_all("tests/n.py", ""),
              (std::vector<std::string>{R"(VTN001@1 "warning")", R"(VTN002@7 "error")", R"(VTN004@7 "info")",
                                        R"(VTN005@8 "info")", R"(VTN006@8 "info")", R"(VTN008@7 "info")",
                                        R"(VTN010@7 "info")"}));
}

TEST_F(EveryCheckTest, ConfigurationOutranksTheDemotion) {
    // A configured severity replaces the demotion, so VTN004 is a plain warning without the mark.
    // VTN006 has a table but no severity and is demoted as usual. VTN005 and VTN010 vanish, and
    // the codes that match no record here change nothing.
    dir_.write("pyproject.toml",
               "[tool.vantel]\nignore = ['vtn010', 'VTN999', 'E501']\n"
               "[tool.vantel.per-rule.vtn004]\nseverity = 'warning'\n"
               "[tool.vantel.per-rule.VTN005]\nseverity = 'off'\n"
               "[tool.vantel.per-rule.VTN006]\nnote = 'no severity here'\n"
               "[tool.vantel.per-rule.VTN042]\nseverity = 'error'\n");
    EXPECT_EQ(evaluate_all("tests/m.py", dir_.path().string()),
              (std::vector<std::string>{R"(VTN001@1 "warning")", R"(VTN002@7 "error")", R"(VTN004@7 "warning")",
                                        R"(VTN006@8 "hint" tagged)", R"(VTN008@7 "hint" tagged)"}));
}

TEST_F(EveryCheckTest, CommentOnAMethodLineLeavesClassLineRecords) {
    EXPECT_EQ(evaluate_all("pkg/m.py", dir_.path().string(), "  # noqa: VTN005, VTN004"),
              (std::vector<std::string>{R"(VTN001@1 "warning")", R"(VTN002@7 "error")", R"(VTN004@7 "info")",
                                        R"(VTN006@8 "info")", R"(VTN008@7 "info")", R"(VTN010@7 "info")"}));
}

// A configured severity of any other kind is reported as written; only the
// string "off" silences a rule.
TEST_F(RuleEvaluationTest, ConfiguredSeverityOfAnyKindIsEchoed) {
    const std::string root = dir_.path().string();
    const std::string file = dir_.write("m.py", "import x\nclass C(B, A): pass\n").string();
    // Each pair is a TOML value and the JSON expected for it. The list holding 'off' is not the
    // string itself, so the record survives; a TOML date comes out as a string.
    const std::pair<const char*, const char*> cases[] = {
        {"1.5", "1.5"},
        {"7", "7"},
        {"false", "false"},
        {"['off']", R"(["off"])"},
        {"{ level = 1e20, name = 'x' }", R"({"level":1e+20,"name":"x"})"},
        {"1979-05-27", R"("1979-05-27")"},
    };
    for (const auto& [toml, wire] : cases) {
        SCOPED_TRACE(toml);
        dir_.write("pyproject.toml", std::string("[tool.vantel.per-rule.VTN002]\nseverity = ") + toml + "\n");
        // Severity is the last field of the record, so the expected JSON can be closed right after
        // the inserted value.
        EXPECT_EQ(texts(evaluate(file, root, std::string("bad"), false)),
                  R"({"rule":"VTN002","method":"","line":2,"message":"MRO computation failed for C: bad","severity":)" +
                      std::string(wire) + "}");
    }
}

}  // namespace
}  // namespace vantel::rules
