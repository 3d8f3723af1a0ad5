/*
 * Checks how the names of a class's methods and bases are stored and looked up. NameList is built
 * in several ways and at several lengths, then asked for its order and membership; ClassInfo is
 * asked about a very large class; SharedBaseNames is checked for sharing one list between copies
 * while comparing by content.
 */
#include "hierarchy_resolution/class_info.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hierarchy_resolution/index_records.h"

namespace vantel::hierarchy_resolution {
namespace {

// numbered(3) gives m0, m1 and m2, so "m" followed by the count is the first name not in the list.
// The tests use it as their miss.
std::vector<std::string> numbered(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("m" + std::to_string(i));
    return names;
}

// However a list was made or handed on, it keeps its names in order, repeats
// included, and knows which it holds: on both sides of the length where it
// starts to hash, and after the moves that relocate short strings.
TEST(NameList, KeepsOrderAndAnswersMembershipHoweverItWasMade) {
    using Make = std::function<NameList(const std::vector<std::string>&)>;
    const std::pair<const char*, Make> ways[] = {
        {"from a vector", [](const std::vector<std::string>& names) { return NameList(names); }},
        {"pushed one by one",
         [](const std::vector<std::string>& names) {
             NameList list;
             for (const auto& name : names) list.push_back(name);
             return list;
         }},
        {"reserved, then pushed",
         [](const std::vector<std::string>& names) {
             NameList list;
             list.reserve(names.size());
             for (const auto& name : names) list.push_back(name);
             return list;
         }},
        {"copied",
         [](const std::vector<std::string>& names) {
             // The original is destroyed on return, so a copy that still referred to its strings
             // would fail in the checks below.
             const NameList original(names);
             NameList copy(original);
             return copy;
         }},
        {"copy-assigned over a longer list",
         [](const std::vector<std::string>& names) {
             // For a count of 1 the old list held m1 and the new one must not, so lookup data left
             // over from before the assignment is caught.
             NameList list(numbered(100));
             const NameList original(names);
             list = original;
             return list;
         }},
        {"moved through a vector of lists",
         [](const std::vector<std::string>& names) {
             std::vector<NameList> lists;
             lists.emplace_back(names);
             for (int i = 0; i < 40; ++i) lists.emplace_back(numbered(i));  // regrowth moves the first
             // front() is an lvalue: without std::move the return would copy the list instead of
             // moving it.
             return std::move(lists.front());
         }},
    };
    for (const int count : {0, 1, 12, 13, 14, 1000}) {
        std::vector<std::string> names = numbered(count);
        // The repeat makes each non-empty list one longer than its count: 12, 13 and 14 give 13,
        // 14 and 15 names, and 1 gives m0 twice.
        if (count > 0) names.push_back(names.front());  // overloads repeat a name
        for (const auto& [label, make] : ways) {
            SCOPED_TRACE(std::string(label) + ", " + std::to_string(count) + " names");
            const NameList list = make(names);
            EXPECT_EQ(list.names(), names);
            for (const auto& name : names) ASSERT_TRUE(list.contains(name)) << name;
            EXPECT_FALSE(list.contains("m" + std::to_string(count)));
            EXPECT_FALSE(list.contains(""));
        }
    }
    NameList moved_from(numbered(50));
    const NameList taken(std::move(moved_from));
    EXPECT_EQ(taken.size(), 50u);
    moved_from.push_back("again");  // a moved-from list is empty and usable
    EXPECT_EQ(moved_from.names(), std::vector<std::string>{"again"});
    // Lookup data left behind by the move would still find m1 here.
    EXPECT_FALSE(moved_from.contains("m1"));
}

TEST(ClassInfo, DefinesAndCallsSuperAnswerForEveryMethodOfALargeClass) {
    ClassInfo info;
    // At this size a linear scan for each name would need about 45 billion comparisons for defines
    // alone, so the test is only practical with fast lookup. No time limit is asserted.
    const auto names = numbered(300000);
    for (const auto& name : names) info.methods.push_back(name);
    // Every second name is added, starting with m0, so exactly half of the 300000 should be
    // reported as calling super.
    for (std::size_t i = 0; i < names.size(); i += 2) info.methods_calling_super_same_name.push_back(names[i]);
    std::size_t defined = 0, calling = 0;
    for (const auto& name : names) {
        defined += info.defines(name);
        calling += info.calls_super_same_name(name);
    }
    EXPECT_EQ(defined, names.size());
    EXPECT_EQ(calling, names.size() / 2);
    EXPECT_FALSE(info.defines("m300000"));
}

TEST(SharedBaseNames, CopiesShareOneListAndCompareByNames) {
    const SharedBaseNames bases(std::vector<std::string>{"A", "B"});
    const SharedBaseNames copy = bases;
    const SharedBaseNames equal{"A", "B"};
    EXPECT_TRUE(copy.shares_with(bases));
    // Built separately from the same names: equal in content, yet a different list. Sharing is
    // about identity, equality about names.
    EXPECT_FALSE(equal.shares_with(bases));
    EXPECT_EQ(equal, bases);
    EXPECT_NE(SharedBaseNames{"A"}, bases);
    EXPECT_FALSE(SharedBaseNames().shares_with(SharedBaseNames()));  // nothing to share
    EXPECT_TRUE(SharedBaseNames().empty());
    // Binding this reference checks that the type converts to a plain vector without a cast.
    const std::vector<std::string>& names = bases;
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace vantel::hierarchy_resolution
