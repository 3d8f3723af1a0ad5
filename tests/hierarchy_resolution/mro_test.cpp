#include "hierarchy_resolution/mro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

namespace vantel::hierarchy_resolution {
namespace {

enum class Outcome { Chain, Circular, Inconsistent };

struct MroCase {
    const char* label;
    BasesMap hierarchy;
    std::string cls;
    Outcome outcome;
    MroChain chain;       // expected chain, for Outcome::Chain
    std::string message;  // expected failure text otherwise
};

// Runs compute_mro and reports which way it ended, so cases can compare the
// kind of failure as well as its text.
std::pair<Outcome, std::variant<MroChain, std::string>> run(const MroCase& c) {
    try {
        return {Outcome::Chain, compute_mro(c.cls, c.hierarchy)};
    } catch (const CircularInheritance& e) {
        return {Outcome::Circular, std::string(e.what())};
    } catch (const InconsistentMro& e) {
        return {Outcome::Inconsistent, std::string(e.what())};
    }
}

TEST(ComputeMro, LinearizesOrFailsWithTheRightKindAndText) {
    const std::string generic_dump = "Subscript(value=Name(id='Generic', ctx=Load()), slice=Name(id='T', ctx=Load()), ctx=Load())";
    const MroCase cases[] = {
        {"no record", {}, "Lone", Outcome::Chain, {"Lone"}, ""},
        {"empty bases, no implicit object", {{"A", {}}}, "A", Outcome::Chain, {"A"}, ""},
        {"diamond", {{"D", {"B", "C"}}, {"B", {"A"}}, {"C", {"A"}}, {"A", {}}}, "D", Outcome::Chain, {"D", "B", "C", "A"}, ""},
        {"bases without records merge like any other",
         {{"C", {"A", "object"}}, {"A", {"object"}}}, "C", Outcome::Chain, {"C", "A", "object"}, ""},
        {"unresolvable base text is its own chain",
         {{"A", {generic_dump, "B"}}}, "A", Outcome::Chain, {"A", generic_dump, "B"}, ""},
        {"deeper C3 order",
         {{"Z", {"K1", "K2", "K3"}}, {"K1", {"A", "B", "C"}}, {"K2", {"D", "B", "E"}}, {"K3", {"D", "A"}},
          {"A", {"O"}}, {"B", {"O"}}, {"C", {"O"}}, {"D", {"O"}}, {"E", {"O"}}},
         "Z", Outcome::Chain, {"Z", "K1", "K2", "K3", "D", "A", "B", "C", "E", "O"}, ""},
        {"inconsistent order", {{"X", {"A", "B"}}, {"Y", {"B", "A"}}, {"Z", {"X", "Y"}}}, "Z",
         Outcome::Inconsistent, {}, "Inconsistent MRO: cannot linearize {'A', 'B'}"},
        {"inconsistent order below the class",
         {{"Top", {"Z"}}, {"X", {"A", "B"}}, {"Y", {"B", "A"}}, {"Z", {"X", "Y"}}}, "Top",
         Outcome::Inconsistent, {}, "Inconsistent MRO: cannot linearize {'A', 'B'}"},
        {"names with quotes are written as Python's repr",
         {{"X", {generic_dump, "B"}}, {"Y", {"B", generic_dump}}, {"Z", {"X", "Y"}}}, "Z", Outcome::Inconsistent, {},
         "Inconsistent MRO: cannot linearize {\"" + generic_dump + "\", 'B'}"},
        {"duplicate base", {{"C", {"A", "A"}}}, "C", Outcome::Inconsistent, {}, "Inconsistent MRO: cannot linearize {'A'}"},
        {"self base", {{"A", {"A"}}}, "A", Outcome::Circular, {}, "Circular inheritance detected: A"},
        {"two-class cycle from A", {{"A", {"B"}}, {"B", {"A"}}}, "A", Outcome::Circular, {}, "Circular inheritance detected: A"},
        {"two-class cycle from B", {{"A", {"B"}}, {"B", {"A"}}}, "B", Outcome::Circular, {}, "Circular inheritance detected: B"},
        {"cycle below the class names the first class met again",
         {{"A", {"Ok", "B"}}, {"Ok", {}}, {"B", {"C"}}, {"C", {"D"}}, {"D", {"B"}}}, "A", Outcome::Circular, {},
         "Circular inheritance detected: B"},
        {"cycle wins over a later inconsistency",
         {{"A", {"B", "X"}}, {"B", {"B"}}, {"X", {"P", "P"}}}, "A", Outcome::Circular, {}, "Circular inheritance detected: B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto [outcome, result] = run(c);
        EXPECT_EQ(outcome, c.outcome);
        if (c.outcome == Outcome::Chain && outcome == Outcome::Chain) {
            EXPECT_EQ(std::get<MroChain>(result), c.chain);
        }
        if (c.outcome != Outcome::Chain && outcome != Outcome::Chain) {
            EXPECT_EQ(std::get<std::string>(result), c.message);
        }
    }
}

TEST(ComputeMro, FailuresShareTheMroKind) {
    const BasesMap cyclic{{"A", {"A"}}};
    try {
        compute_mro("A", cyclic);
        FAIL() << "no failure";
    } catch (const Failure& e) {
        EXPECT_EQ(e.kind(), FailureKind::MroFailure);
    }
}

TEST(ComputeMro, TenThousandClassChainNeedsNoDeepStack) {
    constexpr int kDepth = 10000;
    BasesMap hierarchy;
    for (int i = 0; i + 1 < kDepth; ++i) hierarchy["C" + std::to_string(i)] = {"C" + std::to_string(i + 1)};
    const MroChain chain = compute_mro("C0", hierarchy);
    ASSERT_EQ(chain.size(), static_cast<std::size_t>(kDepth));
    for (int i = 0; i < kDepth; ++i) ASSERT_EQ(chain[static_cast<std::size_t>(i)], "C" + std::to_string(i));

    // Closing the chain into a loop is found at the far end, not by overflowing.
    hierarchy["C" + std::to_string(kDepth - 1)] = {"C0"};
    EXPECT_THROW(compute_mro("C0", hierarchy), CircularInheritance);
}

// Forty stacked diamonds: 2^40 paths from the top, so this only finishes if
// every shared ancestor is linearized once.
TEST(ComputeMro, SharedAncestorsAreLinearizedOnce) {
    constexpr int kLevels = 40;
    BasesMap hierarchy;
    MroChain expected{"L0"};
    for (int i = 1; i <= kLevels; ++i) {
        const auto n = std::to_string(i);
        hierarchy["L" + std::to_string(i - 1)] = {"A" + n, "B" + n};
        hierarchy["A" + n] = {"L" + n};
        hierarchy["B" + n] = {"L" + n};
        expected.insert(expected.end(), {"A" + n, "B" + n, "L" + n});
    }
    EXPECT_EQ(compute_mro("L0", hierarchy), expected);
}

TEST(ComputeMro, LookupCallbackSeesOnlyReachableNames) {
    const BasesMap records{{"D", {"B", "C"}}, {"B", {"A"}}, {"C", {"A"}}, {"Unrelated", {"D"}}};
    std::vector<std::string> asked;
    const BasesLookup lookup = [&](std::string_view name) -> const std::vector<std::string>* {
        asked.emplace_back(name);
        const auto it = records.find(std::string(name));
        return it == records.end() ? nullptr : &it->second;
    };
    EXPECT_EQ(compute_mro("D", lookup), (MroChain{"D", "B", "C", "A"}));
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "Unrelated"), 0);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "A"), 1);
}

TEST(Merge, TakesTheFirstHeadInNoTail) {
    struct Case {
        std::vector<std::vector<std::string>> sequences;
        std::optional<MroChain> merged;  // nullopt: inconsistent
        std::string message;
    };
    const Case cases[] = {
        {{}, MroChain{}, ""},
        {{{}, {"A"}, {}}, MroChain{"A"}, ""},
        {{{"B", "O"}, {"C", "O"}, {"B", "C"}}, MroChain{"B", "C", "O"}, ""},
        // A head that is in its own sequence's tail does not qualify.
        {{{"A", "B", "A"}}, std::nullopt, "Inconsistent MRO: cannot linearize {'A', 'B'}"},
        {{{"it's", "x"}, {"x", "it's"}}, std::nullopt, "Inconsistent MRO: cannot linearize {\"it's\", 'x'}"},
        {{{"q'\"", "x"}, {"x", "q'\"", "back\\slash"}}, std::nullopt,
         "Inconsistent MRO: cannot linearize {'q\\'\"', 'x', 'back\\\\slash'}"},
    };
    for (const auto& c : cases) {
        if (c.merged) {
            EXPECT_EQ(merge(c.sequences), *c.merged);
            continue;
        }
        try {
            merge(c.sequences);
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const InconsistentMro& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace vantel::hierarchy_resolution
