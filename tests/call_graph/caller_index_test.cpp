#include "call_graph/caller_index.h"

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "platform/json/json_reader.h"

namespace vantel::call_graph {
namespace {

CallerEntry call(std::optional<std::string> cls, std::string method, std::vector<std::string> bases, std::string file,
                 int line, std::string type, std::string name, std::optional<std::string> target) {
    return {std::move(cls), std::move(method), std::move(bases), std::move(file), line, std::move(type),
            std::move(name), std::move(target)};
}

std::vector<std::string> where(const std::vector<CallerEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.file + ":" + std::to_string(e.line));
    return out;
}

class CallerIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        clear_caller_index();
        add_file_callers("a.py", {
            call("Child", "run", {"Base", "mod.Mixin"}, "a.py", 3, "self_call", "save", "self"),
            call("Child", "run", {"Base", "mod.Mixin"}, "a.py", 4, "super_call", "save", "super"),
            call(std::nullopt, "main", {}, "a.py", 9, "function_call", "save", std::nullopt),
            call(std::nullopt, "main", {}, "a.py", 10, "class_call", "save", "Store"),
            call(std::nullopt, "main", {}, "a.py", 10, "class_call", "save", "Store"),
        });
        add_file_callers("b.py", {call("Other", "go", {}, "b.py", 2, "self_call", "load", "self")});
        add_file_callers("empty.py", std::vector<CallerEntry>{});
    }
    void TearDown() override { clear_caller_index(); }
};

TEST_F(CallerIndexTest, MatchesTargetsByCallKind) {
    const std::pair<std::optional<std::string>, std::vector<std::string>> cases[] = {
        {std::nullopt, {"a.py:9"}},                  // module-level function: only function calls
        {std::string("Child"), {"a.py:3"}},          // self call in the class itself
        {std::string("Base"), {"a.py:3", "a.py:4"}},  // self and super calls in a direct subclass
        {std::string("mod.Mixin"), {"a.py:3", "a.py:4"}},
        {std::string("Store"), {"a.py:10", "a.py:10"}},  // a call on the class name, twice on one line
        {std::string(""), {}},
        {std::string("Nobody"), {}},
    };
    for (const auto& [target, expected] : cases) EXPECT_EQ(where(get_callers(target, "save")), expected) << target.value_or("(none)");
    EXPECT_TRUE(get_callers(std::string("Child"), "missing").empty());
}

TEST_F(CallerIndexTest, ReindexingAFileMovesItsEntriesToTheEnd) {
    invalidate_caller_index_file("a.py");
    add_file_callers("c.py", {call("Base", "x", {}, "c.py", 1, "self_call", "save", "self")});
    add_file_callers("a.py", {call("Child", "run", {"Base"}, "a.py", 7, "self_call", "save", "self")});
    EXPECT_EQ(where(get_callers(std::string("Base"), "save")), (std::vector<std::string>{"c.py:1", "a.py:7"}));
    const auto snap = snapshot();
    std::vector<std::string> names;
    for (const auto& [name, entries] : snap.callers) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"load", "save"}));  // save emptied and came back last
    std::vector<std::string> files;
    for (const auto& [file, called] : snap.contributions) files.push_back(file);
    EXPECT_EQ(files, (std::vector<std::string>{"b.py", "empty.py", "c.py", "a.py"}));
    invalidate_caller_index_file("never-indexed.py");
    EXPECT_EQ(snapshot(), snap);
}

TEST_F(CallerIndexTest, SnapshotRoundTripsThroughRestoreAndTheWriter) {
    const auto before = snapshot();
    std::string text;
    json::Writer writer(text, json::kSpacedSeparators);
    write_snapshot(writer);
    const json::Value parsed = json::parse(text);
    ASSERT_TRUE(parsed.find("callers") && parsed.find("contributions"));
    EXPECT_EQ(parsed.find("contributions")->find("a.py")->as_array().size(), 1u);  // {"save"}, sorted, once
    clear_caller_index();
    EXPECT_TRUE(get_callers(std::nullopt, "save").empty());
    restore(before);
    EXPECT_EQ(snapshot(), before);
    std::string again;
    json::Writer second(again, json::kSpacedSeparators);
    write_snapshot(second);
    EXPECT_EQ(again, text);
}

TEST_F(CallerIndexTest, CountsPerTargetInTargetOrder) {
    const auto counts = get_caller_counts(json::parse(
        R"([{"class_name": "Base", "method_name": "save"}, {"method_name": "save"}, {"class_name": null, "method_name": "load"},
            {"class_name": "", "method_name": "save"}, {"class_name": "Base", "method_name": "save"}])"));
    std::vector<std::pair<std::string, std::int64_t>> got(counts.begin(), counts.end());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int64_t>>{{"Base.save", 2}, {"save", 0}, {"load", 0}}));
    EXPECT_THROW(get_caller_counts(json::parse(R"([{"method_name": "save"}, {"class_name": "A"}])")), vantel::Failure);
}

}  // namespace
}  // namespace vantel::call_graph
