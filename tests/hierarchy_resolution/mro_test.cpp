/*
 * Checks compute_mro and merge, which order a class and its ancestors by Python's C3 rule, against
 * fixed tables, very deep, stacked and wide hierarchies, and random ones. A hierarchy maps a class
 * name to its direct bases in order; a name without an entry counts as having none. run() turns
 * either ending, a chain or one of two exceptions, into a value, and TextbookC3 returns the same
 * kind of value, so the two can be compared whole. Failure texts are compared exactly, including
 * Python's quoting.
 */
#include "hierarchy_resolution/mro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <variant>

#include "platform/python_repr.h"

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
    // Its single quotes make Python's repr switch to double quotes, which the quoting case below
    // depends on.
    const std::string generic_dump = "Subscript(value=Name(id='Generic', ctx=Load()), slice=Name(id='T', ctx=Load()), ctx=Load())";
    // For the diamond, the sequences to merge are B A, C A and B C. B is taken, then A is passed
    // over because it is still behind C, then C and A follow. In the inconsistent case Z, X and Y
    // come out, and what is left is A B against B A, where each head stands in the other's tail.
    // The duplicate base fails the same way, since the base list A A has A in its own tail.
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
        // std::get throws when the variant holds the other alternative, so the value is read only
        // when both sides ended alike; the check above has already reported a mismatch.
        if (c.outcome == Outcome::Chain && outcome == Outcome::Chain) {
            EXPECT_EQ(std::get<MroChain>(result), c.chain);
        }
        if (c.outcome != Outcome::Chain && outcome != Outcome::Chain) {
            EXPECT_EQ(std::get<std::string>(result), c.message);
        }
    }
}

// Caught as Failure rather than as CircularInheritance, so the test covers code that knows just
// the common type and sorts failures by kind().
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
    // The last class, C9999, gets no entry and ends the chain as a name without bases.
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
        // L0 derives from A1 and B1, which both derive from L1, and so on down. L1 has to wait
        // until B1 is taken, so every level adds A, B and L in that order, and the chain has 1 + 3
        // * 40 = 121 names.
        hierarchy["L" + std::to_string(i - 1)] = {"A" + n, "B" + n};
        hierarchy["A" + n] = {"L" + n};
        hierarchy["B" + n] = {"L" + n};
        expected.insert(expected.end(), {"A" + n, "B" + n, "L" + n});
    }
    EXPECT_EQ(compute_mro("L0", hierarchy), expected);
}

// Classes with very many bases: each merge step used to pass over every
// base's sequence, so these took hours; they must stay quick and exact.
TEST(ComputeMro, WideClassesLinearizeInOrder) {
    constexpr int kWidth = 200000;
    struct Shape {
        const char* label;
        std::function<void(BasesMap&, const std::string& base)> add_base;  // records for one base
        MroChain tail;                                                     // after C and the bases
    };
    const Shape shapes[] = {
        {"bases without records", [](BasesMap&, const std::string&) {}, {}},
        {"bases deriving from object", [](BasesMap& h, const std::string& b) { h[b] = {"object"}; }, {"object"}},
        {"bases sharing one ancestor", [](BasesMap& h, const std::string& b) { h[b] = {"Mid"}; }, {"Mid", "object"}},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.label);
        BasesMap hierarchy{{"Mid", {"object"}}};
        // This reference is used while add_base inserts further records, so BasesMap has to keep
        // references to its values valid as it grows.
        auto& bases = hierarchy["C"];
        MroChain expected{"C"};
        for (int i = 0; i < kWidth; ++i) {
            const std::string base = "B" + std::to_string(i);
            bases.push_back(base);
            expected.push_back(base);
            shape.add_base(hierarchy, base);
        }
        expected.insert(expected.end(), shape.tail.begin(), shape.tail.end());
        // A shared ancestor stands in the tail of every base chain not yet taken, so it can only
        // follow the last base.
        EXPECT_EQ(compute_mro("C", hierarchy), expected);
    }
}

// C3 as textbooks write it, for comparing with: recursion, copied lists and
// a search of every tail at each step.
class TextbookC3 {
public:
    // Keeps a reference, so the hierarchy must outlive the object.
    explicit TextbookC3(const BasesMap& hierarchy) : hierarchy_(hierarchy) {}

    std::pair<Outcome, std::variant<MroChain, std::string>> run(const std::string& cls) {
        try {
            return {Outcome::Chain, linearize(cls)};
        } catch (const CircularInheritance& e) {
            return {Outcome::Circular, std::string(e.what())};
        } catch (const InconsistentMro& e) {
            return {Outcome::Inconsistent, std::string(e.what())};
        }
    }

private:
    MroChain linearize(const std::string& cls) {
        // path_ holds the classes whose linearization is under way. With A from B and B from A,
        // the walk from A meets A again and names it.
        if (std::find(path_.begin(), path_.end(), cls) != path_.end())
            throw CircularInheritance("Circular inheritance detected: " + cls);
        if (auto done = done_.find(cls); done != done_.end()) return done->second;
        const auto record = hierarchy_.find(cls);
        if (record == hierarchy_.end() || record->second.empty()) return {cls};
        path_.push_back(cls);
        std::vector<MroChain> sequences;
        // Bases are worked out left to right, so the failure of an earlier base is thrown before a
        // later base is looked at.
        for (const auto& base : record->second) sequences.push_back(linearize(base));
        // The base list itself joins the merge, which is what holds the direct bases to their
        // written order.
        sequences.push_back(record->second);
        // A throw above skips this pop and leaves path_ filled, so a new object is needed after a
        // failure. The random test makes one per hierarchy.
        path_.pop_back();
        MroChain chain{cls};
        for (;;) {
            // Empty sequences have to go first: front() and begin() + 1 below need at least one
            // name.
            std::erase_if(sequences, [](const MroChain& s) { return s.empty(); });
            if (sequences.empty()) break;
            const std::string* head = nullptr;
            for (const auto& candidate : sequences) {
                // The candidate's own sequence is searched too, so a name repeated within one
                // sequence cannot be taken.
                const bool in_a_tail = std::any_of(sequences.begin(), sequences.end(), [&](const MroChain& s) {
                    return std::find(s.begin() + 1, s.end(), candidate.front()) != s.end();
                });
                if (!in_a_tail) {
                    head = &candidate.front();
                    break;
                }
            }
            if (!head) {
                std::vector<std::string> left;
                // Left-over names are listed once, in the order met: A B and B A give {'A', 'B'}.
                for (const auto& s : sequences)
                    for (const auto& name : s)
                        if (std::find(left.begin(), left.end(), name) == left.end()) left.push_back(name);
                std::string listed;
                for (const auto& name : left) listed += (listed.empty() ? "" : ", ") + python_str_repr(name);
                throw InconsistentMro("Inconsistent MRO: cannot linearize {" + listed + "}");
            }
            // head points into one of the sequences, and the erase below would change the string
            // under it, hence the copy.
            const std::string taken = *head;
            chain.push_back(taken);
            for (auto& s : sequences)
                if (s.front() == taken) s.erase(s.begin());
        }
        return done_[cls] = chain;
    }

    const BasesMap& hierarchy_;
    std::vector<std::string> path_;
    std::map<std::string, MroChain> done_;
};

// Small random hierarchies, mostly consistent, some with repeated bases,
// names without records and cycles: the chain or the failure must be the
// textbook's, text included.
TEST(ComputeMro, AgreesWithTextbookC3OnRandomHierarchies) {
    // A fixed seed, and plain remainders instead of the library's distributions, give the same
    // hierarchies on every platform, so a failing round can be repeated.
    std::mt19937 random(20260101);
    int chains = 0, failures = 0;
    for (int round = 0; round < 3000; ++round) {
        const int classes = 2 + static_cast<int>(random() % 9);
        BasesMap hierarchy;
        for (int k = 0; k < classes; ++k) {
            auto& bases = hierarchy["K" + std::to_string(k)];
            const int count = static_cast<int>(random() % 4);
            for (int b = 0; b < count; ++b) {
                // Out of 20 picks, one gives object, one Missing and one an earlier class. The
                // rest point to a later class: with 5 classes and k = 1 the index is 2 plus 0 to
                // 2. Links to later classes cannot form a cycle, so cycles come from pick 2. The
                // last class has no later one, and the guard avoids a remainder by zero.
                const unsigned pick = random() % 20;
                if (pick == 0) bases.push_back("object");
                else if (pick == 1) bases.push_back("Missing");
                else if (pick == 2 && k > 0) bases.push_back("K" + std::to_string(random() % k));  // may close a cycle
                else if (k + 1 < classes) bases.push_back("K" + std::to_string(k + 1 + random() % (classes - k - 1)));
            }
        }
        MroCase c{"random", hierarchy, "K0", Outcome::Chain, {}, ""};
        const auto expected = TextbookC3(hierarchy).run("K0");
        const auto actual = run(c);
        ASSERT_EQ(actual, expected) << "round " << round;
        (expected.first == Outcome::Chain ? chains : failures) += 1;
    }
    // Both ways of ending are exercised.
    EXPECT_GT(chains, 500);
    EXPECT_GT(failures, 100);
}

TEST(ComputeMro, LookupCallbackSeesOnlyReachableNames) {
    // Unrelated derives from D, so it is a subclass of the start and not an ancestor; A has no
    // record.
    const BasesMap records{{"D", {"B", "C"}}, {"B", {"A"}}, {"C", {"A"}}, {"Unrelated", {"D"}}};
    std::vector<std::string> asked;
    // Null stands for no record. The returned pointer leads into records, which outlives the call.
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
    // In the third case B goes first, O is held back by the tail of C O, then C and O follow. In
    // the last, a name with both kinds of quote keeps single quotes and escapes its own, and the
    // backslash is doubled.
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
