/*
 * Checks how circular imports between Python files are found and reported, using small workspaces
 * written to a temporary directory. A Workspace holds the files and the fixed rule inputs, and
 * turns the records for one checked file into "line message" strings that a test compares whole.
 * Most tests are tables run through run_cases, which asks without a graph, then with an empty
 * graph, then with that graph again, so kept state must not change an answer. Others read the
 * import edges directly, edit files under a kept graph, or try long cycles and unreadable input.
 */
#include "rules/import_cycle_rule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace vantel::rules {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

// One workspace in a temporary directory, checked through the rule's entry point.
class Workspace {
public:
    // With no files given the workspace starts empty, and a test can fill it through write().
    explicit Workspace(const Files& files = {}) {
        for (const auto& [path, text] : files) write(path, text);
    }
    std::string root() const { return dir_.path().string(); }
    std::string path(const std::string& relative) const { return (dir_.path() / relative).string(); }
    void write(const std::string& relative, const std::string& text) const { dir_.write(relative, text); }
    // Rewrites a file and sets its time `seconds` after the reference time.
    void edit(const std::string& relative, const std::string& text, int seconds) const {
        // The time is set after writing, since writing moves it. Explicit offsets let a test step
        // forward or back in time without waiting, and two edits with the same offset get the same
        // time.
        write(relative, text);
        std::filesystem::last_write_time(path(relative), reference_ + std::chrono::seconds(seconds));
    }

    // "line message" of each record; `graph` null checks with a graph of its own.
    Strings check(const std::string& relative, ImportGraph* graph = nullptr) const {
        // The two paths are named variables, so they stay alive for the whole call even if the
        // inputs only refer to them.
        const std::string file = path(relative);
        const std::string root_text = root();
        const RuleInputs in{name_, file,  methods_,  hierarchy_, chain_, collisions_,
                            error_, false, root_text, config_,    graph};
        Strings out;
        for (const auto& d : check_vtn007_circular_import(in)) {
            // Rule and method are checked here for all tests that use this helper, so the strings
            // need to carry only the line and the message.
            EXPECT_EQ(d.rule, "VTN007");
            EXPECT_EQ(d.method, "");
            out.push_back(std::to_string(d.line) + " " + d.message);
        }
        return out;
    }
    // Goes through the general evaluation instead of the single rule, and returns the records
    // themselves so that the severity can be checked.
    std::vector<Diagnostic> evaluate(const std::string& relative) const {
        const std::string file = path(relative);
        const std::string root_text = root();
        return evaluate_rules(
            {name_, file, methods_, hierarchy_, chain_, collisions_, error_, false, root_text, config_, nullptr});
    }

private:
    testing::TempDir dir_;
    // Taken once for the workspace, so offset 0 means the same moment in all of its edits.
    std::filesystem::file_time_type reference_ = std::filesystem::file_time_type::clock::now();
    // From here down the inputs are the same for all checks; only the file, the root and the graph
    // differ.
    std::string name_ = "C";
    std::vector<method_analysis::MethodStatus> methods_;
    hierarchy_resolution::HierarchyMap hierarchy_;
    std::vector<std::string> chain_{"C"};
    std::vector<hierarchy_resolution::NameCollision> collisions_;
    std::optional<std::string> error_;
    RuleConfig config_;
};

// The expected strings are the full result: an empty list means that no cycle may be reported.
struct Case {
    const char* name;
    Files files;
    std::string checked;
    Strings expected;
};

void run_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps the modules of one case from resolving in another.
        const Workspace ws(c.files);
        EXPECT_EQ(ws.check(c.checked), c.expected);
        // The first call with this graph fills it and the second may answer from what it kept.
        // Both must match the answer given without it.
        ImportGraph graph;  // the same answer from a kept graph, twice
        EXPECT_EQ(ws.check(c.checked, &graph), c.expected);
        EXPECT_EQ(ws.check(c.checked, &graph), c.expected);
    }
}

TEST(ImportCycleRule, CyclesAndWhereImportsRunAtImportTime) {
    // b.py imports a in all of these cases, so the result depends only on whether the import
    // inside a.py counts. The source text doubles as the case name.
    const auto guarded = [](const char* a_text, Strings expected) {
        return Case{a_text, {{"a.py", a_text}, {"b.py", "import a\n"}}, "a.py", std::move(expected)};
    };
    run_cases({
        {"two files", {{"a.py", "import b\n"}, {"b.py", "import a\n"}}, "a.py", {"1 Circular import: a.py -> b.py -> a.py"}},
        {"three files",
         {{"a.py", "import os\nimport b\n"}, {"b.py", "import c\n"}, {"c.py", "from a import x\n"}},
         "a.py",
         {"2 Circular import: a.py -> b.py -> c.py -> a.py"}},
        {"checked from the middle of the cycle",
         {{"a.py", "import b\n"}, {"b.py", "import c\n"}, {"c.py", "import a\n"}},
         "b.py",
         {"1 Circular import: b.py -> c.py -> a.py -> b.py"}},
        guarded("import os\nif os.name:\n    pass\nelse:\n    import b\n", {"5 Circular import: a.py -> b.py -> a.py"}),
        guarded("try:\n    import b\nexcept ImportError:\n    pass\n", {"2 Circular import: a.py -> b.py -> a.py"}),
        guarded("try:\n    pass\nexcept ImportError:\n    import b\n", {"4 Circular import: a.py -> b.py -> a.py"}),
        guarded("try:\n    pass\nfinally:\n    import b\n", {"4 Circular import: a.py -> b.py -> a.py"}),
        guarded("with open('x'):\n    import b\n", {"2 Circular import: a.py -> b.py -> a.py"}),
        guarded("class C:\n    import b\n", {"2 Circular import: a.py -> b.py -> a.py"}),
        guarded("def f():\n    import b\n", {}),
        guarded("async def f():\n    import b\n", {}),
        guarded("for _ in ():\n    import b\n", {}),
        guarded("while False:\n    import b\n", {}),
        guarded("match 1:\n    case _:\n        import b\n", {}),
        guarded("try:\n    import b\nexcept* ImportError:\n    pass\n", {}),
        guarded("if True:\n    def f():\n        import b\n", {}),
    });
}

TEST(ImportCycleRule, ModuleNamesResolveInsideTheWorkspace) {
    // The paths in the messages are relative to the root and keep the source folder: `import
    // pkg.b` resolves to src/pkg/b.py and is shown that way. An import that leads back to the same
    // file, or to no file in the workspace, gives no record.
    run_cases({
        {"dotted plain import",
         {{"a.py", "import pkg.b\n"}, {"pkg/__init__.py", ""}, {"pkg/b.py", "import a\n"}},
         "a.py",
         {"1 Circular import: a.py -> pkg/b.py -> a.py"}},
        // Only the full dotted name counts, not the packages on the way.
        {"dotted import does not reach the package",
         {{"a.py", "import pkg.b\n"}, {"pkg/__init__.py", "import a\n"}, {"pkg/b.py", ""}},
         "a.py",
         {}},
        // Imported names are not tried as submodules: `from . import b` is the package.
        {"bare relative import is the package initialiser",
         {{"pkg/__init__.py", "from .mod import thing\n"}, {"pkg/mod.py", "from . import helper\n"}, {"pkg/helper.py", ""}},
         "pkg/mod.py",
         {"1 Circular import: pkg/mod.py -> pkg/__init__.py -> pkg/mod.py"}},
        {"package-relative import",
         {{"pkg/__init__.py", ""}, {"pkg/sub/__init__.py", ""}, {"pkg/sub/m.py", "from ..x import y\n"},
          {"pkg/x.py", "from .sub.m import z\n"}},
         "pkg/sub/m.py",
         {"1 Circular import: pkg/sub/m.py -> pkg/x.py -> pkg/sub/m.py"}},
        {"source folder",
         {{"src/pkg/__init__.py", ""}, {"src/pkg/a.py", "import pkg.b\n"}, {"src/pkg/b.py", "from pkg.a import f\n"}},
         "src/pkg/a.py",
         {"1 Circular import: src/pkg/a.py -> src/pkg/b.py -> src/pkg/a.py"}},
        {"file importing itself", {{"a.py", "import a\nfrom . import a\n"}}, "a.py", {}},
        {"standard library and installed modules",
         {{"a.py", "import os, sys\nimport json.decoder\nfrom collections import OrderedDict\nimport not_installed\n"}},
         "a.py",
         {}},
    });
}

// Import statements are walked from a stack: a file's later statements come
// first, and within the search the file's first statement is followed first.
TEST(ImportCycleRule, WalkOrderDecidesWhichCycleIsReported) {
    run_cases({
        {"later statement closes its cycle first",
         {{"a.py", "import b\nimport os\nimport c\n"}, {"b.py", "import a\n"}, {"c.py", "import a\n"}},
         "a.py",
         {"3 Circular import: a.py -> c.py -> a.py"}},
        {"later statement leads to a longer cycle",
         {{"a.py", "import b\nimport c\n"}, {"b.py", "import a\n"}, {"c.py", "import d\n"}, {"d.py", "import a\n"}},
         "a.py",
         {"2 Circular import: a.py -> c.py -> d.py -> a.py"}},
        {"a block's statements, last first, before the statements above it",
         {{"a.py", "import b\nif True:\n    import c\n    import d\n"}, {"b.py", "import a\n"}, {"c.py", "import a\n"},
          {"d.py", "import x\n"}},
         "a.py",
         {"3 Circular import: a.py -> c.py -> a.py"}},
        // b's edges are [d, c]: neither leads straight back, so both are
        // stacked and c, stacked last, is searched first.
        {"search follows the first import of a file first",
         {{"a.py", "import b\n"}, {"b.py", "import c\nimport d\n"}, {"c.py", "import e\n"}, {"d.py", "import a\n"},
          {"e.py", "import a\n"}},
         "a.py",
         {"1 Circular import: a.py -> b.py -> c.py -> e.py -> a.py"}},
        // A file's edges are all tried for the origin before any is searched.
        {"a direct way back wins over a deeper one",
         {{"a.py", "import b\n"}, {"b.py", "import a\nimport c\n"}, {"c.py", "import a\n"}},
         "a.py",
         {"1 Circular import: a.py -> b.py -> a.py"}},
    });
}

TEST(ImportCycleRule, ImportEdgesOfOneFile) {
    const Workspace ws({{"a.py", "import os\ntry:\n    import b\nexcept ImportError:\n    from .c import d\nimport b.x, c\n"},
                        {"b/__init__.py", ""},
                        {"b/x.py", ""},
                        {"c.py", ""}});
    ImportGraph graph;
    // Edges hold resolved paths, so the expected ones are resolved too; a temporary directory may
    // be reached through a symbolic link.
    const auto at = [&](const std::string& relative) { return real_path(ws.path(relative)); };
    const std::vector<ImportEdge> expected = {{at("b/x.py"), 6}, {at("c.py"), 6}, {at("c.py"), 5}, {at("b/__init__.py"), 3}};
    EXPECT_EQ(graph.import_edges(ws.path("a.py"), ws.root()), expected);
    // A file that cannot be read gives an empty list, not an error.
    EXPECT_EQ(graph.import_edges(ws.path("missing.py"), ws.root()), std::vector<ImportEdge>{});
    EXPECT_EQ(resolve_import_target(std::nullopt, 1, ws.path("a.py"), ws.root()), std::nullopt);  // no __init__.py
    // Level 2 from b/x.py means the directory above b, which is the root. There is no x there,
    // although b/x.py exists, while the next line finds c.py in the same place.
    EXPECT_EQ(resolve_import_target("x", 2, ws.path("b/x.py"), ws.root()), std::nullopt);
    EXPECT_EQ(resolve_import_target("c", 2, ws.path("b/x.py"), ws.root()), at("c.py"));
}

// Each block of a try or an if that runs at import time is read, the try's
// handlers stacked after its else and finally blocks.
TEST(ImportCycleRule, ImportEdgesFromEveryBlockOfTryAndIf) {
    const Workspace ws({{"a.py",
                         "try:\n    import b\nexcept ImportError:\n    import c\nelse:\n    import d\n"
                         "finally:\n    import e\nif x:\n    import f\nelse:\n    import g\n"},
                        {"b.py", ""}, {"c.py", ""}, {"d.py", ""}, {"e.py", ""}, {"f.py", ""}, {"g.py", ""}});
    ImportGraph graph;
    const auto at = [&](const std::string& relative) { return real_path(ws.path(relative)); };
    // Read from the end, this is the order of stacking: the try body (2), its else (6), its
    // finally (8), the handler (4), then the if body (10) and its else (12).
    const std::vector<ImportEdge> expected = {{at("g.py"), 12}, {at("f.py"), 10}, {at("c.py"), 4},
                                              {at("e.py"), 8},  {at("d.py"), 6},  {at("b.py"), 2}};
    EXPECT_EQ(graph.import_edges(ws.path("a.py"), ws.root()), expected);
}

// A kept graph answers as a fresh one would after each change it has seen.
TEST(ImportCycleRule, KeptAnswersFollowEdits) {
    const Strings cycle = {"1 Circular import: a.py -> b.py -> a.py"};
    const Strings none;
    // One edit of one file, followed by what the kept graph is told or asked before a.py is
    // checked.
    struct Step {
        const char* what;
        std::string file, text;
        // Offset from the workspace's reference time. Going back to 0 repeats a time the graph has
        // already seen.
        int seconds;
        // Set when the graph is to be told of the edit. In the other steps it has to notice the
        // change by checking the edited file.
        bool forget;
        Strings checked_first;  // files the kept graph checks before a.py
        Strings expected;
    };
    // The steps of a scenario share one workspace and one graph, so a later step starts from what
    // the earlier ones left behind. An edit of b.py is followed by forgetting b.py or checking it,
    // because checking a.py is not relied on to notice it.
    const std::vector<std::vector<Step>> scenarios = {
        {{"b edited and forgotten", "b.py", "import c\n", 10, true, {}, none},
         {"b restored and forgotten", "b.py", "import a\n", 20, true, {}, cycle}},
        {{"a edited, seen by its time", "a.py", "import c\n", 10, false, {}, none},
         {"a restored, seen by its time", "a.py", "import b\n", 20, false, {}, cycle}},
        {{"b edited, seen by checking b", "b.py", "import c\n", 10, false, {"b.py"}, none}},
        // Back at a time the graph still holds edges for: the answer of the
        // newer version must not survive.
        {{"a edited", "a.py", "import c\n", 10, false, {}, none},
         {"a back at its first time", "a.py", "import b\n", 0, false, {}, cycle}},
    };
    for (const auto& steps : scenarios) {
        // Edits lead to c.py, so that the file keeps an edge and gets an answer of its own.
        const Workspace ws({{"a.py", "import b\n"}, {"b.py", "import a\n"}, {"c.py", ""}});
        // Pins a.py to offset 0, the time the last scenario returns to. The time left by creating
        // the file would not match it.
        ws.edit("a.py", "import b\n", 0);
        ImportGraph kept;
        // Fills the graph with the cycle before any edit; without this the steps would not test
        // kept answers.
        ASSERT_EQ(ws.check("a.py", &kept), cycle);
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            ws.edit(step.file, step.text, step.seconds);
            if (step.forget) kept.forget_file(ws.path(step.file));
            // The result is ignored. The call is made so that the graph sees the file's new time.
            for (const auto& first : step.checked_first) ws.check(first, &kept);
            // Checks without a graph first, so a wrong expectation is told apart from a stale kept
            // answer.
            EXPECT_EQ(ws.check("a.py"), step.expected);
            EXPECT_EQ(ws.check("a.py", &kept), step.expected);
        }
    }
}

TEST(ImportCycleRule, BadInputFinishesWithTheExpectedRecords) {
    // A search gives up on an edge after 500 files: a cycle through 501
    // modules is found, longer ones are not.
    for (const int length : {501, 502, 1000}) {
        SCOPED_TRACE(length);
        const Workspace ws;
        // The modules form a ring: the remainder sends the last one back to the first, so with 501
        // modules m500 imports m0.
        for (int i = 0; i < length; ++i)
            ws.write("m" + std::to_string(i) + ".py", "import m" + std::to_string((i + 1) % length) + "\n");
        ImportGraph graph;
        const Strings found = ws.check("m0.py", &graph);
        // Giving up must be repeatable too: the kept graph has to return the same result, be it a
        // cycle or nothing.
        EXPECT_EQ(ws.check("m0.py", &graph), found);
        if (length > 501) {
            EXPECT_EQ(found, Strings{});
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        // The message lists all 501 modules, so only its beginning and its end are compared.
        EXPECT_EQ(found[0].rfind("1 Circular import: m0.py -> m1.py -> m2.py -> ", 0), 0u) << found[0];
        EXPECT_TRUE(found[0].ends_with(" -> m499.py -> m500.py -> m0.py")) << found[0];
    }

    std::string nested;
    for (int depth = 0; depth < 60; ++depth) nested += std::string(depth * 4, ' ') + "if True:\n";
    nested += std::string(60 * 4, ' ') + "import b\n";
    // A file that cannot be decoded or parsed contributes no edges, so a cycle through it is not
    // reported, whether it is the file checked or one reached from it. A package importing itself
    // must not keep the search going round.
    run_cases({
        {"package importing itself",
         {{"pkg/__init__.py", "from . import *\nimport pkg\nfrom pkg import mod\n"}, {"pkg/mod.py", "import os\n"}},
         "pkg/__init__.py",
         {}},
        {"module reaching a package that imports itself",
         {{"pkg/__init__.py", "from . import *\n"}, {"pkg/mod.py", "from . import x\n"}},
         "pkg/mod.py",
         {}},
        {"file that is not UTF-8", {{"a.py", "import b\n# \xff\xfe\n"}, {"b.py", "import a\n"}}, "b.py", {}},
        {"file that does not parse", {{"a.py", "import b\ndef (:\n"}, {"b.py", "import a\n"}}, "b.py", {}},
        {"checked file does not parse", {{"a.py", "import b\ndef (:\n"}, {"b.py", "import a\n"}}, "a.py", {}},
        {"missing file", {{"b.py", "import a\n"}}, "a.py", {}},
        {"deeply nested blocks", {{"a.py", nested}, {"b.py", "import a\n"}}, "a.py",
         {"61 Circular import: a.py -> b.py -> a.py"}},
    });
}

TEST(ImportCycleRule, EvaluationReportsTheCycleWithItsSeverity) {
    // The class is named C to match the fixed class name in the inputs.
    const Workspace ws({{"a.py", "import b\nclass C:\n    pass\n"}, {"b.py", "import a\n"}});
    const auto records = ws.evaluate("a.py");
    // The count covers all rules that the evaluation runs, so no other rule may report anything
    // for this file.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].rule, "VTN007");
    EXPECT_EQ(records[0].line, 1);
    EXPECT_EQ(records[0].message, "Circular import: a.py -> b.py -> a.py");
    // The configuration is left at its defaults, so this is the severity the rule has when nothing
    // is set.
    EXPECT_EQ(records[0].severity, SettingValue("info"));
}

}  // namespace
}  // namespace vantel::rules
