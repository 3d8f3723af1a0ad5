/*
 * Checks how compute_method_statuses classifies the methods defined along a class's inheritance
 * chain. Small hierarchies are built by hand, run through the function, and the records flattened
 * into short strings, so that a failing case reads as text. A table covers the choice of status,
 * the effect of descendants and the order of the records. A second test covers what the strings
 * leave out, through the JSON form of a record, together with repeated method names and an empty
 * chain.
 */
#include "method_analysis/method_statuses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/json_writer.h"
#include "request_service/record_serializers.h"

namespace vantel::method_analysis {
namespace {

using hierarchy_resolution::BodyShape;
using hierarchy_resolution::ClassInfo;
using hierarchy_resolution::HierarchyMap;

// A class entry: methods given as "name" or "name:shape" (e = ellipsis).
ClassInfo entry(std::vector<std::string> methods, std::string file = "f.py") {
    ClassInfo info;
    info.file = std::move(file);
    int line = 10;
    for (auto m : methods) {
        const auto colon = m.find(':');
        const bool ellipsis = colon != std::string::npos;
        // The text after the colon is dropped unread: a colon alone makes the shape Ellipsis.
        if (ellipsis) m = m.substr(0, colon);
        info.methods.push_back(m);
        info.method_lines.set(m, line++);
        info.method_body_shapes.set(m, ellipsis ? BodyShape::Ellipsis : BodyShape::Concrete);
    }
    return info;
}

// "defined_in.name=status(effective)[with|without]" summaries, in result order.
std::vector<std::string> summary(const std::vector<MethodStatus>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) {
        std::string s = r.defined_in + "." + r.name + "=" + std::string(status_word(r.status)) + "(" +
                        r.effective_class + ")";
        // The brackets appear only for a record with downstream overrides: + marks an overrider
        // that calls super, - one that does not. D1 with super and D2 without give [+D1-D2].
        if (r.has_downstream_overrides) {
            s += "[";
            for (const auto& n : r.overriders_with_super) s += "+" + n;
            for (const auto& n : r.overriders_without_super) s += "-" + n;
            s += "]";
        }
        out.push_back(s);
    }
    return out;
}

// One row of the table: the inputs of a single call and the summaries it must give, in order.
struct StatusCase {
    const char* name;
    // The class being examined comes first, followed by its ancestors, nearest first. A name may
    // lack an entry in classes, as X does in one row.
    std::vector<std::string> chain;
    std::vector<std::pair<std::string, ClassInfo>> classes;
    // Overriders below the chain's first class, keyed by method name. Each record holds a class,
    // its file and whether its override calls super.
    std::vector<std::pair<std::string, std::vector<DescendantRecord>>> descendants;
    // The method whose records are to come first; nullopt leaves the plain name order.
    std::optional<std::string> cursor;
    std::vector<std::string> expected;
};

// The first class in the chain that defines a method wins, and is the effective class of all its
// records. The winner is abstract if its body is an ellipsis, overrides if a later class defines
// the method too, and owns otherwise; the losers are shadowed. Descendants can turn owns into
// cooperative, when all of them call super, or overridden, when one does not. They count only if
// the winner is the chain's first class, and a record naming that class itself is ignored.
TEST(MethodStatuses, ClassifiesEveryDefinitionAlongTheChain) {
    // Records sort by method name, then by defining class, not by chain position. In the last row
    // C and B define a, and C and A define b, so the order is B.a, C.a, A.b, C.b although C heads
    // the chain.
    const std::vector<StatusCase> cases = {
        {"single owner", {"A"}, {{"A", entry({"run"})}}, {}, std::nullopt, {"A.run=owns(A)"}},
        {"override and shadow", {"B", "A"}, {{"B", entry({"run"})}, {"A", entry({"run"})}}, {}, std::nullopt,
         {"A.run=shadowed(B)", "B.run=overrides(B)"}},
        {"root without the method", {"C", "B", "A"}, {{"C", entry({})}, {"B", entry({"run"})}, {"A", entry({"run"})}},
         {}, std::nullopt, {"A.run=shadowed(B)", "B.run=overrides(B)"}},
        {"abstract winner", {"B", "A"}, {{"B", entry({"run:e"})}, {"A", entry({"run"})}}, {}, std::nullopt,
         {"A.run=shadowed(B)", "B.run=abstract(B)"}},
        {"abstract loser stays shadowed", {"B", "A"}, {{"B", entry({"run"})}, {"A", entry({"run:e"})}}, {},
         std::nullopt, {"A.run=shadowed(B)", "B.run=overrides(B)"}},
        {"overridden by a mix", {"A"}, {{"A", entry({"run"})}},
         {{"run", {{"D1", "d.py", true}, {"D2", "d.py", false}}}}, std::nullopt, {"A.run=overridden(A)[+D1-D2]"}},
        {"cooperative", {"A"}, {{"A", entry({"run"})}}, {{"run", {{"D1", "d.py", true}, {"D2", "e.py", true}}}},
         std::nullopt, {"A.run=cooperative(A)[+D1+D2]"}},
        {"one name twice, first record decides the list", {"A"}, {{"A", entry({"run"})}},
         {{"run", {{"D", "x.py", true}, {"D", "y.py", false}}}}, std::nullopt, {"A.run=overridden(A)[+D]"}},
        {"the root itself among descendants", {"A"}, {{"A", entry({"run"})}}, {{"run", {{"A", "a.py", false}}}},
         std::nullopt, {"A.run=owns(A)"}},
        {"abstract root ignores descendants", {"A"}, {{"A", entry({"run:e"})}}, {{"run", {{"D", "d.py", false}}}},
         std::nullopt, {"A.run=abstract(A)"}},
        {"descendants only promote the root", {"B", "A"}, {{"B", entry({})}, {"A", entry({"run"})}},
         {{"run", {{"D", "d.py", false}}}}, std::nullopt, {"A.run=owns(A)"}},
        {"missing chain entry defines nothing", {"B", "X", "A"}, {{"B", entry({"run"})}, {"A", entry({"run"})}}, {},
         std::nullopt, {"A.run=shadowed(B)", "B.run=overrides(B)"}},
        {"cursor method first", {"A"}, {{"A", entry({"alpha", "zeta"})}}, {}, std::string("zeta"),
         {"A.zeta=owns(A)", "A.alpha=owns(A)"}},
        {"by name then class", {"C", "B", "A"},
         {{"C", entry({"b", "a"})}, {"B", entry({"a"})}, {"A", entry({"b"})}}, {}, std::nullopt,
         {"B.a=shadowed(C)", "C.a=overrides(C)", "A.b=shadowed(C)", "C.b=overrides(C)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh map for each row, since rows reuse the names A, B and C with different methods.
        HierarchyMap hierarchy;
        for (const auto& [name, info] : c.classes) hierarchy.set(name, info);
        DescendantMethodMap descendants;
        for (const auto& [method, list] : c.descendants) descendants.set(method, list);
        EXPECT_EQ(summary(compute_method_statuses(c.chain, hierarchy, c.cursor, &descendants)), c.expected);
    }
}

TEST(MethodStatuses, OverloadsGiveOneRecordEachAndRecordsCarryLineFileAndDocstring) {
    HierarchyMap hierarchy;
    ClassInfo base = entry({"save"}, "base.py");
    base.method_docstrings.set("save", "Stores it.");
    ClassInfo overloads;  // read through tree-sitter: no shapes, a name listed twice
    overloads.file = "Widget.java";
    // The two entries share a name and have neither lines nor shapes. Each must still yield its
    // own record, and a missing shape must not be taken for abstract.
    overloads.methods = {"save", "save"};
    hierarchy.set("Widget", overloads);
    hierarchy.set("Base", base);
    const auto records = compute_method_statuses({"Widget", "Base"}, hierarchy, std::nullopt);
    // Base sorts before Widget, which makes records[0] the Base record that the JSON check below
    // relies on.
    EXPECT_EQ(summary(records),
              (std::vector<std::string>{"Base.save=shadowed(Widget)", "Widget.save=overrides(Widget)",
                                        "Widget.save=overrides(Widget)"}));
    EXPECT_EQ(json::to_string(request_service::to_json(records[0])),
              R"({"name":"save","defined_in":"Base","effective_class":"Widget","status":"shadowed","file":"base.py","line":10,"docstring":"Stores it.","overridden_by":[],"overriders_with_super":[],"overriders_without_super":[],"has_downstream_overrides":false})");
    // An empty chain gives no records even though the hierarchy has classes in it.
    EXPECT_TRUE(compute_method_statuses({}, hierarchy, std::nullopt).empty());
}

}  // namespace
}  // namespace vantel::method_analysis
