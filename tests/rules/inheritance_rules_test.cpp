/*
 * Feeds small class hierarchies to the inheritance checks and compares the diagnostics, flattened
 * to text, with expected lists in which order counts. Most tests build a hierarchy by hand through
 * Scenario, whose inputs() computes the method statuses along the chain and bundles everything a
 * check takes. The signature tests write Python source to a temporary directory and parse it
 * instead, because that check reads parameter lists from files. Expected lines end up in one form
 * through messages(), so a wrong rule, method, line or wording all fail the same comparison.
 */
#include "rules/inheritance_rules.h"

#include <gtest/gtest.h>

#include <map>

namespace vantel::rules {
namespace {

using hierarchy_resolution::BodyShape;
using hierarchy_resolution::ClassInfo;
using hierarchy_resolution::HierarchyMap;

// A scenario: classes with members given as "name:shape", where shape is one
// of c (concrete), a (abstract_decorated), r (raises), p (pass), e (ellipsis),
// d (docstring_only) or x (no shape recorded, as for classes not read from
// Python source).
struct Scenario {
    HierarchyMap hierarchy;
    // The resolution order, most derived class first. It is given by hand and not worked out from
    // the bases passed to cls(), so the two have to be kept in step.
    std::vector<std::string> chain;
    // Filled by inputs() on every call, unless statuses() has supplied the records.
    std::vector<method_analysis::MethodStatus> methods;
    // A flag of its own, so that an empty list handed to statuses() still counts as given and is
    // not replaced by computed records.
    bool statuses_given = false;
    std::vector<hierarchy_resolution::NameCollision> collisions;
    std::optional<std::string> no_error;
    RuleConfig config;
    // Stands in for both the file path and the workspace root in inputs().
    std::string empty;

    // The chain must not be empty, because inputs() takes its first name as the class to judge.
    explicit Scenario(std::vector<std::string> mro) : chain(std::move(mro)) {}

    // Adds one class and returns the scenario, so calls can be chained. In the case tables the
    // chain starts from a temporary, which is copied into the tuple before it goes away. The
    // calling_super list names methods whose body calls super() under their own name.
    Scenario& cls(const std::string& name, std::vector<std::string> bases, std::vector<std::string> members,
                  std::vector<std::string> calling_super = {}, std::string source = "workspace") {
        static const std::map<char, BodyShape> shapes = {{'c', BodyShape::Concrete},
                                                         {'a', BodyShape::AbstractDecorated},
                                                         {'r', BodyShape::RaisesNotImplemented},
                                                         {'p', BodyShape::Pass},
                                                         {'e', BodyShape::Ellipsis},
                                                         {'d', BodyShape::DocstringOnly}};
        ClassInfo info;
        info.line = 5;
        info.bases = std::move(bases);
        for (const auto& m : members) {
            // Cuts off the colon and the shape letter: "run:a" gives the member "run" and leaves
            // 'a' for the lookup below. Each entry has to end in exactly one such pair.
            const std::string member = m.substr(0, m.size() - 2);
            info.methods.push_back(member);
            info.method_lines.set(member, 7);
            // For 'x' the member is listed with a line but has no shape entry. A letter missing
            // from the table makes at() throw, so a typing error in a scenario cannot pass as a
            // shape.
            if (m.back() != 'x') info.method_body_shapes.set(member, shapes.at(m.back()));
        }
        info.methods_calling_super_same_name = std::move(calling_super);
        info.source = std::move(source);
        hierarchy.set(name, std::move(info));
        return *this;
    }
    // Status records given as they are, instead of computed along the chain.
    Scenario& statuses(std::vector<method_analysis::MethodStatus> given) {
        methods = std::move(given);
        statuses_given = true;
        return *this;
    }
    // Call this after the last cls(), since the statuses are computed from the hierarchy as it
    // stands now. It writes to methods, which is why it is not const.
    RuleInputs inputs() {
        if (!statuses_given) methods = method_analysis::compute_method_statuses(chain, hierarchy, std::nullopt);
        // The fields are filled by position, so their order has to follow the declaration of
        // RuleInputs. The judged class is the front of the chain.
        return RuleInputs{chain.front(), empty, methods, hierarchy, chain, collisions, no_error, false, empty, config};
    }
};

// Gives one string per diagnostic, in the order the check returned them, such as "VTN004 run@5 C
// does not implement ...". When the method is blank, the space before the "@" remains, as in
// "VTN008 @3 ...".
std::vector<std::string> messages(const std::vector<Diagnostic>& ds) {
    std::vector<std::string> out;
    for (const auto& d : ds) out.push_back(d.rule + " " + d.method + "@" + std::to_string(d.line) + " " + d.message);
    return out;
}

using Strings = std::vector<std::string>;
using method_analysis::MethodStatusWord;

// Builds a record by hand. The two class names differ when another class wins: a method of C
// hidden by D has C as defined_in and D as effective.
method_analysis::MethodStatus status(const std::string& name, const std::string& defined_in, const std::string& effective,
                                     MethodStatusWord word, int line) {
    method_analysis::MethodStatus record;
    record.name = name;
    record.defined_in = defined_in;
    record.effective_class = effective;
    record.status = word;
    record.line = line;
    return record;
}

TEST(InheritanceRules, ShadowedOwnMethods) {
    // Statuses computed along [D, C, B], judged for C: D's go wins over C's.
    Scenario s({"D", "C", "B"});
    // All three classes define go, but only C's is expected below: D's wins, and B's belongs to a
    // class that is not being judged. The method own has no rival in D, so it stays out of the
    // result.
    s.cls("D", {"C"}, {"go:c"}).cls("C", {"B"}, {"go:c", "own:c"}).cls("B", {}, {"go:c"});
    const auto in = s.inputs();
    const std::string c = "C";
    // Only the class name changes. The statuses and the chain are still those starting at D, which
    // is how a class in the middle of a chain gets judged.
    const RuleInputs as_c{c, in.file_path, in.methods, in.hierarchy, in.mro_chain, in.name_collisions, in.mro_error,
                          false, in.workspace_root, in.config};
    // The three escaped bytes are a dash in UTF-8. The space after them also ends the last hex
    // escape, which would otherwise swallow the D as one more digit.
    EXPECT_EQ(messages(check_vtn001_shadow(as_c)),
              Strings{"VTN001 go@7 C.go() is shadowed \xE2\x80\x94 D.go() runs instead"});
    EXPECT_EQ(messages(check_vtn001_shadow(in)), Strings{});  // the root's own methods are never shadowed
}

TEST(InheritanceRules, ShadowRecordsFollowTheStatusList) {
    const std::tuple<const char*, std::vector<method_analysis::MethodStatus>, Strings> cases[] = {
        {"list order, not name order",
         {status("zeta", "C", "D", MethodStatusWord::Shadowed, 9), status("alpha", "C", "D", MethodStatusWord::Shadowed, 3)},
         {"VTN001 zeta@9 C.zeta() is shadowed \xE2\x80\x94 D.zeta() runs instead",
          "VTN001 alpha@3 C.alpha() is shadowed \xE2\x80\x94 D.alpha() runs instead"}},
        {"no winner recorded", {status("go", "C", "", MethodStatusWord::Shadowed, 0)},
         {"VTN001 go@0 C.go() is shadowed \xE2\x80\x94 base.go() runs instead"}},
        {"another class's method", {status("go", "B", "C", MethodStatusWord::Shadowed, 4)}, {}},
        {"other statuses",
         {status("go", "C", "C", MethodStatusWord::Owns, 4), status("run", "C", "C", MethodStatusWord::Overrides, 5)}, {}},
    };
    // Each row is copied, so the bindings can be used freely without touching the const table.
    for (auto [name, statuses, expected] : cases) {
        Scenario s({"C", "B"});
        // Neither class has members, so nothing but the given records can lead to a diagnostic.
        s.cls("C", {"B"}, {}).cls("B", {}, {}).statuses(statuses);
        EXPECT_EQ(messages(check_vtn001_shadow(s.inputs())), expected) << name;
    }
}

// Each ancestor is taken in chain order and its abstract or raising members are reported, unless a
// class standing before it in the chain implements them. What counts as implementing differs: in
// the judged class any definition will do, even a raising one, while in an intermediate class an
// abstract or raising one does not. With C, M, B and run abstract in both M and B, M's run is
// reported, and B's as well, since M left it open. A pass body in M settles B's run. A class with
// an abstract member of its own is exempt altogether.
TEST(InheritanceRules, MissingAbstractImplementations) {
    // A row's third field lists the diagnostics in the order they must appear: ancestors by their
    // place in the chain, and members by their place in the class body, so 'b' comes before 'a'
    // where the body has it first.
    const std::tuple<const char*, Scenario, Strings> cases[] = {
        {"abstract base member", Scenario({"C", "B"}).cls("C", {"B"}, {}).cls("B", {}, {"run:a"}),
         {"VTN004 run@5 C does not implement abstract method 'run' from B"}},
        {"required base member", Scenario({"C", "B"}).cls("C", {"B"}, {}).cls("B", {}, {"run:r"}),
         {"VTN004 run@5 C does not implement required method 'run' from B"}},
        {"hooks are optional", Scenario({"C", "B"}).cls("C", {"B"}, {}).cls("B", {}, {"a:p", "b:e"}), {}},
        {"the class itself abstract", Scenario({"C", "B"}).cls("C", {"B"}, {"x:a"}).cls("B", {}, {"run:a"}), {}},
        {"own definition, even raising", Scenario({"C", "B"}).cls("C", {"B"}, {"run:r"}).cls("B", {}, {"run:a"}), {}},
        {"intermediate implementation",
         Scenario({"C", "M", "B"}).cls("C", {"M"}, {}).cls("M", {"B"}, {"run:c"}).cls("B", {}, {"run:a"}), {}},
        {"intermediate redeclaration",
         Scenario({"C", "M", "B"}).cls("C", {"M"}, {}).cls("M", {"B"}, {"run:a"}).cls("B", {}, {"run:a"}),
         {"VTN004 run@5 C does not implement abstract method 'run' from M",
          "VTN004 run@5 C does not implement abstract method 'run' from B"}},
        {"intermediate requirement",
         Scenario({"C", "M", "B"}).cls("C", {"M"}, {}).cls("M", {"B"}, {"run:r"}).cls("B", {}, {"run:a"}),
         {"VTN004 run@5 C does not implement required method 'run' from M",
          "VTN004 run@5 C does not implement abstract method 'run' from B"}},
        {"intermediate hook implements",
         Scenario({"C", "M", "B"}).cls("C", {"M"}, {}).cls("M", {"B"}, {"run:p"}).cls("B", {}, {"run:a"}), {}},
        {"intermediate without recorded shapes implements",
         Scenario({"C", "M", "B"}).cls("C", {"M"}, {}).cls("M", {"B"}, {"run:x"}).cls("B", {}, {"run:a"}), {}},
        {"an implementation after the declaring ancestor does not count",
         Scenario({"C", "B", "M"}).cls("C", {"B", "M"}, {}).cls("B", {}, {"run:a"}).cls("M", {}, {"run:c"}),
         {"VTN004 run@5 C does not implement abstract method 'run' from B"}},
        {"ancestors in chain order, members in body order",
         Scenario({"C", "M", "B"}).cls("C", {"M"}, {}).cls("M", {"B"}, {"z:r"}).cls("B", {}, {"b:a", "a:a", "h:d"}),
         {"VTN004 z@5 C does not implement required method 'z' from M",
          "VTN004 b@5 C does not implement abstract method 'b' from B",
          "VTN004 a@5 C does not implement abstract method 'a' from B"}},
        {"a protocol's listed members fall to VTN010",
         Scenario({"C", "P"}).cls("C", {"P"}, {}).cls("P", {"typing.Protocol"}, {"read:e", "write:d", "seek:p"}), {}},
    };
    // The scenario is copied out of the const table because inputs() modifies it.
    for (auto [name, scenario, expected] : cases)
        EXPECT_EQ(messages(check_vtn004_missing_abstract(scenario.inputs())), expected) << name;
}

// The next class in the chain that defines the same name decides whether a missing super() call
// matters. Pass, ellipsis and docstring-only bodies there make the omission harmless, while
// concrete, abstract and raising ones, and members with no recorded shape, get it reported.
// Classes further along are not consulted: with C, M, B, a pass body in M silences the rule even
// though B's body is concrete, and swapping the two shapes brings the report back.
TEST(InheritanceRules, BrokenSuperChains) {
    // The optional third argument of cls() lists the super() calls. It is matched by method name,
    // so a call recorded under "stop" does nothing for run.
    const std::tuple<const char*, Scenario, Strings> cases[] = {
        {"override of a real body", Scenario({"C", "B"}).cls("C", {"B"}, {"run:c"}).cls("B", {}, {"run:c"}),
         {"VTN005 run@7 C.run() does not call super().run() but is not the last class in the MRO to define it"}},
        {"override of a hook", Scenario({"C", "B"}).cls("C", {"B"}, {"run:c"}).cls("B", {}, {"run:p"}), {}},
        {"calls super", Scenario({"C", "B"}).cls("C", {"B"}, {"run:c"}, {"run"}).cls("B", {}, {"run:c"}), {}},
        {"super of another name", Scenario({"C", "B"}).cls("C", {"B"}, {"run:c"}, {"stop"}).cls("B", {}, {"run:c"}),
         {"VTN005 run@7 C.run() does not call super().run() but is not the last class in the MRO to define it"}},
        {"override of an abstract member", Scenario({"C", "B"}).cls("C", {"B"}, {"run:c"}).cls("B", {}, {"run:a"}),
         {"VTN005 run@7 C.run() does not call super().run() but is not the last class in the MRO to define it"}},
        {"last definer", Scenario({"C", "B"}).cls("C", {"B"}, {"solo:c"}).cls("B", {}, {}), {}},
        {"override of a docstring-only hook", Scenario({"C", "B"}).cls("C", {"B"}, {"run:c"}).cls("B", {}, {"run:d"}), {}},
        {"override of an ellipsis hook", Scenario({"C", "B"}).cls("C", {"B"}, {"run:c"}).cls("B", {}, {"run:e"}), {}},
        {"override of a required member", Scenario({"C", "B"}).cls("C", {"B"}, {"run:c"}).cls("B", {}, {"run:r"}),
         {"VTN005 run@7 C.run() does not call super().run() but is not the last class in the MRO to define it"}},
        {"override of a base read without shapes", Scenario({"C", "B"}).cls("C", {"B"}, {"run:c"}).cls("B", {}, {"run:x"}),
         {"VTN005 run@7 C.run() does not call super().run() but is not the last class in the MRO to define it"}},
        {"the nearest definer decides: a hook before a real body",
         Scenario({"C", "M", "B"}).cls("C", {"M"}, {"run:c"}).cls("M", {"B"}, {"run:p"}).cls("B", {}, {"run:c"}), {}},
        {"the nearest definer decides: a real body before a hook",
         Scenario({"C", "M", "B"}).cls("C", {"M"}, {"run:c"}).cls("M", {"B"}, {"run:c"}).cls("B", {}, {"run:p"}),
         {"VTN005 run@7 C.run() does not call super().run() but is not the last class in the MRO to define it"}},
    };
    for (auto [name, scenario, expected] : cases)
        EXPECT_EQ(messages(check_vtn005_super_chain(scenario.inputs())), expected) << name;
}

// Keeps the hierarchy fixed and varies only the status word. C overrides a concrete body without
// calling super(), which the rule would report, so a count of 0 can come only from the word
// itself.
TEST(InheritanceRules, SuperChainJudgesOnlyOverridingStatuses) {
    const std::pair<MethodStatusWord, std::size_t> cases[] = {
        {MethodStatusWord::Overrides, 1},  {MethodStatusWord::Cooperative, 1}, {MethodStatusWord::Overridden, 1},
        {MethodStatusWord::Owns, 0},       {MethodStatusWord::Abstract, 0},    {MethodStatusWord::Shadowed, 0},
    };
    for (auto [word, count] : cases) {
        Scenario s({"C", "B"});
        s.cls("C", {"B"}, {"run:c"}).cls("B", {}, {"run:c"}).statuses({status("run", "C", "C", word, 3)});
        const auto found = check_vtn005_super_chain(s.inputs());
        // This has to be an ASSERT: if nothing were found where one record is due, an EXPECT would
        // carry on and index an empty vector below. A failure here also ends the test for the
        // remaining words.
        ASSERT_EQ(found.size(), count) << method_analysis::status_word(word);
        if (count) {
            EXPECT_EQ(found[0].line, 3);  // the status record's line
        }
    }
}

// An ancestor counts as a protocol when its bases name Protocol, bare or through typing or
// typing_extensions. A workspace class called Protocol takes that meaning away, whereas an entry
// from the standard library leaves it. Of the protocol's members, those with an ellipsis, pass or
// docstring body are open, and concrete or raising ones are not reported. The judged class is
// exempt if it is a protocol itself or has an abstract member.
TEST(InheritanceRules, ProtocolCompliance) {
    // A member is settled by the judged class or by a plain class standing before the protocol,
    // whatever the body. A protocol in between settles nothing: with C, M, P and M also a
    // protocol, M's concrete read is ignored, so the result is write from M, then read from P.
    const std::tuple<const char*, Scenario, Strings> cases[] = {
        {"open member", Scenario({"C", "P"}).cls("C", {"P"}, {}).cls("P", {"typing.Protocol"}, {"read:e", "close:r"}),
         {"VTN010 read@5 C does not implement protocol member 'read' from P"}},
        {"implemented through a plain intermediate, even by pass",
         Scenario({"C", "M", "P"}).cls("C", {"M"}, {}).cls("M", {"P"}, {"read:p"}).cls("P", {"Protocol"}, {"read:e"}), {}},
        {"the protocol's own subclass protocol",
         Scenario({"C", "P"}).cls("C", {"P", "Protocol"}, {}).cls("P", {"Protocol"}, {"read:e"}), {}},
        {"a workspace class named Protocol is no protocol",
         Scenario({"C", "P", "Protocol"}).cls("C", {"P"}, {}).cls("P", {"Protocol"}, {"read:e"}).cls("Protocol", {}, {}),
         {}},
        {"an external Protocol entry still counts",
         Scenario({"C", "P", "Protocol"})
             .cls("C", {"P"}, {})
             .cls("P", {"Protocol"}, {"read:e"})
             .cls("Protocol", {}, {}, {}, "stdlib"),
         {"VTN010 read@5 C does not implement protocol member 'read' from P"}},
        {"typing_extensions.Protocol",
         Scenario({"C", "P"}).cls("C", {"P"}, {}).cls("P", {"typing_extensions.Protocol"}, {"read:d", "write:p", "run:c"}),
         {"VTN010 read@5 C does not implement protocol member 'read' from P",
          "VTN010 write@5 C does not implement protocol member 'write' from P"}},
        {"a subscripted Protocol base is opaque",
         Scenario({"C", "P"})
             .cls("C", {"P"}, {})
             .cls("P", {"Subscript(value=Name(id='Protocol', ctx=Load()), slice=Name(id='T', ctx=Load()), ctx=Load())"},
                  {"read:e"}),
         {}},
        {"a plain subclass of a protocol is judged",
         Scenario({"C", "M", "P"}).cls("C", {"M"}, {}).cls("M", {"P"}, {}).cls("P", {"Protocol"}, {"read:e"}),
         {"VTN010 read@5 C does not implement protocol member 'read' from P"}},
        {"the class itself abstract",
         Scenario({"C", "P"}).cls("C", {"P"}, {"x:a"}).cls("P", {"typing.Protocol"}, {"read:e"}), {}},
        {"the class itself implements, even by ellipsis",
         Scenario({"C", "P"}).cls("C", {"P"}, {"read:e"}).cls("P", {"typing.Protocol"}, {"read:e"}), {}},
        {"a protocol in between is passed over",
         Scenario({"C", "M", "P"})
             .cls("C", {"M"}, {})
             .cls("M", {"P", "typing.Protocol"}, {"read:c", "write:e"})
             .cls("P", {"Protocol"}, {"read:e"}),
         {"VTN010 write@5 C does not implement protocol member 'write' from M",
          "VTN010 read@5 C does not implement protocol member 'read' from P"}},
        {"an implementation after the protocol does not count",
         Scenario({"C", "P", "M"}).cls("C", {"P", "M"}, {}).cls("P", {"Protocol"}, {"read:e"}).cls("M", {}, {"read:c"}),
         {"VTN010 read@5 C does not implement protocol member 'read' from P"}},
    };
    for (auto [name, scenario, expected] : cases)
        EXPECT_EQ(messages(check_vtn010_protocol_compliance(scenario.inputs())), expected) << name;
}

// Every collision record yields one diagnostic, even though neither class is in the hierarchy or
// the chain. The line comes from the record, 0 included, and a blank path for the other class
// turns into "another file".
TEST(InheritanceRules, NameCollisionsOnePerRecord) {
    Scenario s({"C"});
    s.cls("C", {}, {});
    s.collisions = {{"Provider", "/w/p.py", 3, "/site/base.py", "external", "BaseProvider"},
                    {"Reader", "/w/r.py", 0, "", "stdlib", "BaseReader"}};
    EXPECT_EQ(messages(check_vtn008_name_collision(s.inputs())),
              (Strings{"VTN008 @3 Class 'Provider' also exists in /site/base.py",
                       "VTN008 @0 Class 'Reader' also exists in another file"}));
}

}  // namespace
}  // namespace vantel::rules

#include "hierarchy_resolution/file_catalogue.h"
#include "support/temp_dir.h"

namespace vantel::rules {
namespace {

// Covers the comparison from end to end on parsed source. Of Child's methods, hook is passed over
// because Base's body is only pass, same matches once the collectors are dropped, and mine has no
// counterpart. For only, both lists are empty, since positional-only and keyword-only parameters
// do not count. That leaves save and renamed.
TEST(InheritanceRules, SignatureMismatchesAgainstTheNearestDefiner) {
    testing::TempDir dir;
    const std::string file = dir.write("m.py",
                                       "class Base:\n"
                                       "    def save(self, a, b=1): return 1\n"
                                       "    def hook(self, x): pass\n"
                                       "    def same(self, x, *args, **kw): return 1\n"
                                       "    def renamed(self, x): return 1\n"
                                       "    def only(self, *, key): return 1\n"
                                       "class Child(Base):\n"
                                       "    def save(self, a, b=1, c=2): return 2\n"
                                       "    def hook(self, y): return 2\n"
                                       "    def same(self, x): return 3\n"
                                       "    @property\n"
                                       "    def renamed(self, y): return 4\n"
                                       "    def only(cls, /, *args): return 5\n"
                                       "    def mine(self, q): return 5\n")
                                 .string();
    hierarchy_resolution::HierarchyMap hierarchy;
    // The results are dereferenced at once, so the source above has to contain both classes.
    hierarchy.set("Child", *hierarchy_resolution::parse_class_info(file, "Child"));
    hierarchy.set("Base", *hierarchy_resolution::parse_class_info(file, "Base"));
    const std::vector<std::string> chain = {"Child", "Base"};
    const auto methods = method_analysis::compute_method_statuses(chain, hierarchy, std::nullopt);
    const std::string name = "Child", root;
    const std::vector<hierarchy_resolution::NameCollision> none;
    const std::optional<std::string> no_error;
    const RuleConfig config;
    EXPECT_EQ(messages(check_vtn006_signature_mismatch({name, file, methods, hierarchy, chain, none, no_error, false, root, config})),
              (Strings{"VTN006 save@8 Child.save(a, b, c) differs from Base.save(a, b)",
                       "VTN006 renamed@12 Child.renamed(y) differs from Base.renamed(x)"}));
    // The hierarchy and the statuses still describe the overrides. Only the path of the judged
    // class's file now leads nowhere, and the check answers with no diagnostics instead of
    // failing.
    const std::string missing = (dir.path() / "absent.py").string();
    EXPECT_TRUE(check_vtn006_signature_mismatch({name, missing, methods, hierarchy, chain, none, no_error, false, root, config}).empty());
}

// The signature check on one file whose classes, read by name, make up the
// chain; `base_file` replaces the file recorded for the chain's last class.
Strings signature_records(const testing::TempDir& dir, const std::string& file_name, const std::string& source,
                          const std::vector<std::string>& chain,
                          const std::optional<std::string>& base_file = std::nullopt) {
    // Writes the source first, then parses each class of the chain from it. The chain must not be
    // empty, and each of its names must be a class in that source.
    const std::string file = dir.write(file_name, source).string();
    hierarchy_resolution::HierarchyMap hierarchy;
    for (const auto& cls : chain) hierarchy.set(cls, *hierarchy_resolution::parse_class_info(file, cls));
    // Swaps the path only after parsing. The last class keeps the members, lines and shapes read
    // from the good source, so its methods still count as overridden and only the lookup of their
    // parameters is affected.
    if (base_file) hierarchy.find(chain.back())->file = *base_file;
    const auto methods = method_analysis::compute_method_statuses(chain, hierarchy, std::nullopt);
    const std::string root;
    const std::vector<hierarchy_resolution::NameCollision> none;
    const std::optional<std::string> no_error;
    const RuleConfig config;
    return messages(
        check_vtn006_signature_mismatch({chain.front(), file, methods, hierarchy, chain, none, no_error, false, root, config}));
}

// What is compared is the ordered list of names of ordinary parameters, with self taken out by
// name and cls left in. For f(self, x, y, /, b, *rest, d, e=1, **kw) that list is just b, the same
// as for f(self, a, /, b, *, c). Reports follow the order in which names first appear in the
// class, while list and line come from the last definition, so a@7 precedes b@6.
TEST(InheritanceRules, SignatureParameterLists) {
    testing::TempDir dir;
    const std::vector<std::string> child_base = {"Child", "Base"};
    const std::tuple<const char*, const char*, std::vector<std::string>, Strings> cases[] = {
        {"cls is kept", "class Base:\n    def make(cls, x): return 1\nclass Child(Base):\n    def make(cls, x, y): return 2\n",
         child_base, {"VTN006 make@4 Child.make(cls, x, y) differs from Base.make(cls, x)"}},
        {"self is removed wherever it stands",
         "class Base:\n    def f(a, self): return 1\nclass Child(Base):\n    def f(self, a): return 2\n", child_base, {}},
        {"only collectors against no parameters",
         "class Base:\n    def f(self): return 1\nclass Child(Base):\n    def f(self, *args, **kwargs): return 2\n", child_base, {}},
        {"positional-only and keyword-only parameters are not listed",
         "class Base:\n    def f(self, a, /, b, *, c): return 1\n"
         "class Child(Base):\n    def f(self, x, y, /, b, *rest, d, e=1, **kw): return 2\n",
         child_base, {}},
        {"defaults and annotations play no part",
         "class Base:\n    def f(self, a: int, b=1): return 1\nclass Child(Base):\n    def f(self, a, b: str = 'x'): return 2\n",
         child_base, {}},
        {"order counts", "class Base:\n    def f(self, a, b): return 1\nclass Child(Base):\n    def f(self, b, a): return 2\n",
         child_base, {"VTN006 f@4 Child.f(b, a) differs from Base.f(a, b)"}},
        {"an empty list", "class Base:\n    def f(self, a): return 1\nclass Child(Base):\n    def f(self): return 2\n",
         child_base, {"VTN006 f@4 Child.f() differs from Base.f(a)"}},
        {"async definitions",
         "class Base:\n    async def f(self, a): return 1\nclass Child(Base):\n    async def f(self, a, b): return 2\n",
         child_base, {"VTN006 f@4 Child.f(a, b) differs from Base.f(a)"}},
        {"the line of def, not of its decorators or the comment above it",
         "class Base:\n    def f(self, a): return 1\nclass Child(Base):\n    @decorate(\n        1)\n    # why\n    def f(self, b): return 2\n",
         child_base, {"VTN006 f@7 Child.f(b) differs from Base.f(a)"}},
        {"a name defined twice keeps its first place with the later list and line",
         "class Base:\n    def a(self, x): return 1\n    def b(self, y): return 1\n"
         "class Child(Base):\n    def a(self, x): return 2\n    def b(self, z): return 2\n    def a(self, w): return 3\n",
         child_base, {"VTN006 a@7 Child.a(w) differs from Base.a(x)", "VTN006 b@6 Child.b(z) differs from Base.b(y)"}},
        {"the base's last definition of the name is compared",
         "class Base:\n    def a(self, x): return 1\n    def a(self, y): return 1\nclass Child(Base):\n    def a(self, x): return 2\n",
         child_base, {"VTN006 a@5 Child.a(x) differs from Base.a(y)"}},
        {"a property with its setter matches on both sides",
         "class Base:\n    @property\n    def x(self): return 1\n    @x.setter\n    def x(self, value): self.v = value\n"
         "class Child(Base):\n    @property\n    def x(self): return 2\n    @x.setter\n    def x(self, value): self.v = 2\n",
         child_base, {}},
        {"classes found breadth-first, outer levels first",
         "def factory():\n    class Base:\n        def run(self, a): return 0\n    class Child(Base):\n        def run(self, a): return 0\n"
         "class Base:\n    def run(self, a): return 1\nclass Child(Base):\n    def run(self, b): return 2\n",
         child_base, {"VTN006 run@9 Child.run(b) differs from Base.run(a)"}},
        {"judged against the nearest definer only",
         "class Base:\n    def run(self, z): return 1\n    def go(self, z): return 1\n"
         "class Mid(Base):\n    def run(self, a): return 1\n    def go(self, b): pass\n"
         "class Child(Mid):\n    def run(self, a): return 2\n    def go(self, a): return 2\n",
         {"Child", "Mid", "Base"}, {}},
        {"an own method no ancestor defines", "class Base:\n    pass\nclass Child(Base):\n    def f(self, a): return 2\n",
         child_base, {}},
    };
    // The counter gives each row a file of its own, so no row overwrites the source of another.
    int n = 0;
    for (const auto& [name, source, chain, expected] : cases)
        EXPECT_EQ(signature_records(dir, "case" + std::to_string(n++) + ".py", source, chain), expected) << name;
}

// If the base's parameters cannot be read from its recorded file, the override is left unjudged
// and no mismatch is guessed. In the last row the file parses and has the class, but the method
// sits inside an if block and so is not directly in the class body.
TEST(InheritanceRules, SignatureNotJudgedWithoutTheBaseDefinition) {
    testing::TempDir dir;
    const std::string source = "class Base:\n    def run(self, a): return 1\nclass Child(Base):\n    def run(self, b): return 2\n";
    const std::pair<const char*, std::string> cases[] = {
        {"no file", ""},
        {"a missing file", (dir.path() / "absent.py").string()},
        {"a file that does not parse", dir.write("broken.py", "class Base(:\n").string()},
        {"no class of that name", dir.write("other.py", "class Other:\n    def run(self, a): return 1\n").string()},
        {"no definition directly in the class body",
         dir.write("nested.py", "class Base:\n    if True:\n        def run(self, a): return 1\n").string()},
    };
    // The control: with the base's file left as parsed, this source does give a mismatch, so the
    // empty results below are due to the replaced file.
    EXPECT_EQ(signature_records(dir, "own.py", source, {"Child", "Base"}),
              Strings{"VTN006 run@4 Child.run(b) differs from Base.run(a)"});
    int n = 0;
    for (const auto& [name, base_file] : cases)
        EXPECT_EQ(signature_records(dir, "m" + std::to_string(n++) + ".py", source, {"Child", "Base"}, base_file), Strings{})
            << name;
}

}  // namespace
}  // namespace vantel::rules
