/*
 * Feeds hand-made call entries to a CallerIndex, without parsing, and checks which come back for a
 * method name and a target class. The fixture fills an index with three files; the tests then
 * query it, remove and add files, or rebuild it from a snapshot. Expected values also fix the
 * order of entries, names and files, so storage that loses this order fails here.
 */
#include "call_graph/caller_index.h"

#include <gtest/gtest.h>


namespace vantel::call_graph {
namespace {

// The braces fill CallerEntry by position. Type and name are neighbouring strings, so swapping
// them would still compile and only show up as failed matches.
CallerEntry call(std::optional<std::string> cls, std::string method, std::vector<std::string> bases, std::string file,
                 int line, std::string type, std::string name, std::optional<std::string> target) {
    return {std::move(cls), std::move(method), std::move(bases), std::move(file), line, std::move(type),
            std::move(name), std::move(target)};
}

// Reduces entries to file:line but keeps their order and repeats, so two calls on one line appear
// twice.
std::vector<std::string> where(const std::vector<CallerEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.file + ":" + std::to_string(e.line));
    return out;
}

class CallerIndexTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so a test may remove files without
    // affecting the others.
    void SetUp() override {
        index_.add_file("a.py", std::vector<CallerEntry>{
            call("Child", "run", {"Base", "mod.Mixin"}, "a.py", 3, "self_call", "save", "self"),
            call("Child", "run", {"Base", "mod.Mixin"}, "a.py", 4, "super_call", "save", "super"),
            call(std::nullopt, "main", {}, "a.py", 9, "function_call", "save", std::nullopt),
            call(std::nullopt, "main", {}, "a.py", 10, "class_call", "save", "Store"),
            call(std::nullopt, "main", {}, "a.py", 10, "class_call", "save", "Store"),
        });
        index_.add_file("b.py", std::vector<CallerEntry>{call("Other", "go", {}, "b.py", 2, "self_call", "load", "self")});
        // A file without calls is still recorded: the re-indexing test expects it among the
        // snapshot's contributions.
        index_.add_file("empty.py", std::vector<CallerEntry>{});
    }
    std::vector<CallerEntry> get_callers(const std::optional<std::string>& target_class, std::string_view name) const {
        return index_.get_callers(target_class, name);
    }
    CallerIndex index_;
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
    index_.remove_file("a.py");
    index_.add_file("c.py", std::vector<CallerEntry>{call("Base", "x", {}, "c.py", 1, "self_call", "save", "self")});
    index_.add_file("a.py", std::vector<CallerEntry>{call("Child", "run", {"Base"}, "a.py", 7, "self_call", "save", "self")});
    // c.py:1 matches as a self call in Base itself, a.py:7 as one in its subclass Child. a.py
    // comes second because removal gave up its old place.
    EXPECT_EQ(where(get_callers(std::string("Base"), "save")), (std::vector<std::string>{"c.py:1", "a.py:7"}));
    const auto snap = index_.snapshot();
    std::vector<std::string> names;
    for (const auto& [name, entries] : snap.callers) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"load", "save"}));  // save emptied and came back last
    std::vector<std::string> files;
    for (const auto& [file, called] : snap.contributions) files.push_back(file);
    EXPECT_EQ(files, (std::vector<std::string>{"b.py", "empty.py", "c.py", "a.py"}));
    // Removing a file that was never added must change nothing, neither entries nor order.
    index_.remove_file("never-indexed.py");
    EXPECT_EQ(index_.snapshot(), snap);
}

TEST_F(CallerIndexTest, SnapshotRoundTripsThroughARestoredIndex) {
    const auto before = index_.snapshot();
    ASSERT_EQ(before.contributions.at(0).first, "a.py");
    EXPECT_EQ(before.contributions.at(0).second, std::vector<std::string>{"save"});  // sorted, once
    const CallerIndex restored = CallerIndex::from_snapshot(before);
    // Equal snapshots alone would not show that lookups work after a restore, so a query follows.
    EXPECT_EQ(restored.snapshot(), before);
    EXPECT_EQ(restored.get_callers(std::string("Base"), "save").size(), 2u);
    EXPECT_TRUE(CallerIndex().get_callers(std::nullopt, "save").empty());
}

TEST_F(CallerIndexTest, CountsPerTargetInTargetOrder) {
    // Keys are Class.method, or the bare method name without a class. Base.save counts a.py:3 and
    // a.py:4, hence 2; asking for it twice gives one key, and the empty class name gives none.
    const auto counts = index_.get_caller_counts({{std::string("Base"), "save"},
                                                  {std::nullopt, "save"},
                                                  {std::nullopt, "load"},
                                                  {std::string(""), "save"},
                                                  {std::string("Base"), "save"}});
    // Copying into a vector makes the iteration order of the counts part of the comparison.
    std::vector<std::pair<std::string, std::int64_t>> got(counts.begin(), counts.end());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int64_t>>{{"Base.save", 2}, {"save", 0}, {"load", 0}}));
}

}  // namespace
}  // namespace vantel::call_graph
