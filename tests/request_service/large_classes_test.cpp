// Classes of hostile size, end to end through the real executable: one with
// ten thousand bases, one with twenty thousand methods. Each used to cost
// quadratic time (and, for the bases, quadratic memory and cache file); the
// answers must come whole, and the cache file must grow linearly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

// Drives the backend executable with generated Python sources and checks its JSON answers and the
// size of its cache file. A test writes one source file into ws_, joins request lines into one
// string and hands it to ask(), which starts a process and parses its output lines in order. The
// cache directory belongs to the fixture object, so a second ask() in the same test meets what the
// first one left there, while another test starts with new directories.
class LargeClasses : public ::testing::Test {
protected:
    void SetUp() override { root_ = ws_.path().string(); }

    // The request carries no "type" member, which makes it a cursor request. Paths are pasted into
    // the JSON text without escaping, so root and file names must hold no quotes or backslashes.
    std::string cursor(const std::string& file, int line) const {
        return R"({"file_path": ")" + root_ + "/" + file + R"(", "cursor_line": )" + std::to_string(line) +
               R"(, "cursor_col": 4, "workspace_root": ")" + root_ + "\"}\n";
    }
    // The file_path member is added only when a file is given; an index request goes out with the
    // workspace root alone.
    std::string request(const std::string& type, const std::string& file = "") const {
        std::string text = R"({"type": ")" + type + R"(", "workspace_root": ")" + root_ + "\"";
        if (!file.empty()) text += R"(, "file_path": ")" + root_ + "/" + file + "\"";
        return text + "}\n";
    }
    // One backend process answering every line.
    std::vector<json::Value> ask(const std::string& requests) const {
        // VANTEL_PYTHON names a path that does not exist, so the answers cannot depend on an
        // interpreter installed on the machine.
        const auto result = testing::run_process({VANTEL_EXECUTABLE}, requests,
                                                 {"VANTEL_INDEX_CACHE_DIR=" + cache_.path().string(), "VANTEL_PYTHON=/nonexistent"});
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_status, 0);
        std::vector<json::Value> responses;
        for (const auto& line : testing::lines_of(result.out)) responses.push_back(json::parse(line));
        return responses;
    }
    std::uintmax_t cache_file_size() const {
        std::uintmax_t size = 0;
        // The iterator does not descend, so only .json files lying directly in the cache directory
        // are added up.
        for (const auto& entry : fs::directory_iterator(cache_.path()))
            if (entry.path().extension() == ".json") size += entry.file_size();
        return size;
    }
    static std::vector<std::string> names_in(const json::Value& list, const char* member) {
        std::vector<std::string> names;
        for (const auto& item : list.as_array()) names.push_back(item.find(member)->as_string());
        return names;
    }
    static std::size_t count_rule(const json::Value& response, const std::string& rule) {
        std::size_t n = 0;
        // The comparison yields a bool, which adds 1 for a match and 0 otherwise.
        for (const auto& d : response.find("rule_violations")->as_array()) n += d.find("rule")->as_string() == rule;
        return n;
    }

    testing::TempDir ws_, cache_;
    std::string root_;
};

TEST_F(LargeClasses, TenThousandBasesIndexLinearizeAndRestore) {
    constexpr int kBases = 10000;
    std::string text, header = "class C(";
    std::vector<std::string> expected_chain{"C"};
    for (int i = 0; i < kBases; ++i) {
        const std::string base = "B" + std::to_string(i);
        // Half derive from object, so that every merge step has sequences waiting on it.
        text += "class " + base + (i % 2 ? "(object)" : "") + ": pass\n";
        header += (i ? ", " : "") + base;
        // The bases do not inherit from one another, so C3 keeps them in the order in which C
        // lists them.
        expected_chain.push_back(base);
    }
    // The odd-numbered bases name object explicitly, and linearisation must put it behind the last
    // base that derives from it.
    expected_chain.push_back("object");
    text += header + "):\n    def run(self):\n        return 1\n";
    ws_.write("wide.py", text);
    const std::string requests = request("index") + cursor("wide.py", kBases + 2);

    // The word is both the trace label and the expected "cache" value. The first process finds an
    // empty cache directory; the second must give the same answers from the file the first one
    // wrote.
    for (const char* start : {"cold", "warm"}) {
        SCOPED_TRACE(start);
        const auto responses = ask(requests);
        ASSERT_EQ(responses.size(), 2u);
        // The extra one is C itself: 10001 classes for 10000 bases.
        EXPECT_EQ(json::to_string(*responses[0].find("class_count")), std::to_string(kBases + 1));
        EXPECT_EQ(responses[0].find("cache")->as_string(), start);
        const json::Value& answer = responses[1];
        EXPECT_EQ(json::to_string(*answer.find("error")), "null");
        EXPECT_EQ(names_in(*answer.find("mro_chain"), "name"), expected_chain);
        EXPECT_EQ(json::to_string(*answer.find("methods")),
                  R"([{"name":"run","defined_in":"C","effective_class":"C","status":"owns","file":")" + root_ +
                      R"(/wide.py","line":10002,"docstring":"","overridden_by":[],"overriders_with_super":[],"overriders_without_super":[],"has_downstream_overrides":false}])");
        // Each base's entry in the child index listed all ten thousand bases:
        // a hundred million names. Now the list is written once.
        EXPECT_LT(cache_file_size(), 1000u * kBases);
    }
}

// Three classes in a row define the same method names, so a record is expected for every pairing
// of class and method, and the counts below are multiples of kMethods.
TEST_F(LargeClasses, TwentyThousandMethodsGetEveryStatusAndRule) {
    constexpr int kMethods = 20000;
    std::string base = "class Base:\n", big = "class Big(Base):\n", child = "class Child(Big):\n";
    for (int i = 0; i < kMethods; ++i) {
        const std::string m = "m" + std::to_string(i);
        base += "    def " + m + "(self, a):\n        return a\n";
        big += "    def " + m + "(self, a):\n        return super()." + m + "(a)\n";
        child += "    def " + m + "(self):\n        return 0\n";
    }
    ws_.write("many.py", base + big + child);
    const int big_line = 2 * kMethods + 2, child_line = 4 * kMethods + 3;
    const auto responses =
        ask(cursor("many.py", big_line + 2 * 7 + 1) + cursor("many.py", child_line + 1) + request("decorations", "many.py"));
    ASSERT_EQ(responses.size(), 3u);

    // Big: every method cooperates upwards and is overridden, without super(), by Child.
    const json::Value& on_big = responses[0];
    EXPECT_EQ(on_big.find("cursor_method")->as_string(), "m7");
    EXPECT_EQ(on_big.find("cursor_status")->as_string(), "overridden");
    const auto& big_records = on_big.find("methods")->as_array();
    // Seen from Big, the records cover Big and its ancestor Base, 40000 in all. Child has no
    // records of its own here and shows up only as an overrider.
    ASSERT_EQ(big_records.size(), 2u * kMethods);
    std::size_t overridden = 0, shadowed = 0;
    for (const auto& record : big_records) {
        const std::string status = record.find("status")->as_string();
        overridden += status == "overridden" && record.find("defined_in")->as_string() == "Big" &&
                      json::to_string(*record.find("overriders_without_super")) == R"(["Child"])";
        shadowed += status == "shadowed" && record.find("defined_in")->as_string() == "Base";
    }
    EXPECT_EQ(overridden, static_cast<std::size_t>(kMethods));
    EXPECT_EQ(shadowed, static_cast<std::size_t>(kMethods));
    // Big's methods call super() and keep Base's parameters, so neither rule that fires for Child
    // applies.
    EXPECT_EQ(json::to_string(*on_big.find("rule_violations")), "[]");

    // Child: every method breaks the super() chain and drops Big's parameter.
    const json::Value& on_child = responses[1];
    EXPECT_EQ(on_child.find("cursor_status")->as_string(), "overrides");
    // From the bottom class all three definitions of a name are visible, which makes 60000
    // records.
    EXPECT_EQ(on_child.find("methods")->as_array().size(), 3u * kMethods);
    EXPECT_EQ(count_rule(on_child, "VTN005"), static_cast<std::size_t>(kMethods));
    EXPECT_EQ(count_rule(on_child, "VTN006"), static_cast<std::size_t>(kMethods));
    EXPECT_EQ(json::to_string(on_child.find("rule_violations")->as_array().back()),
              R"({"rule":"VTN006","method":"m19999","line":)" + std::to_string(child_line + 2 * (kMethods - 1) + 1) +
                  R"x(,"message":"Child.m19999() differs from Big.m19999(a)","severity":"info"})x");

    // Decorations: one record per definition, each at its own line.
    const auto& decorated = responses[2].find("methods")->as_array();
    ASSERT_EQ(decorated.size(), 3u * kMethods);
    std::size_t at_their_lines = 0;
    for (const auto& record : decorated) {
        // Dropping the leading "m" turns a name such as "m7" back into its index, from which the
        // expected line is computed.
        const int index = std::stoi(record.find("name")->as_string().substr(1));
        const std::string owner = record.find("class_name")->as_string();
        const int class_line = owner == "Base" ? 1 : owner == "Big" ? big_line : child_line;
        at_their_lines += record.find("line")->as_int() == class_line + 2 * index + 1;
    }
    // Lines are counted and compared once, so a systematic error gives one failure instead of
    // 60000.
    EXPECT_EQ(at_their_lines, decorated.size());
}

}  // namespace
}  // namespace vantel
