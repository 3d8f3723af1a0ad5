#include "rules/inheritance_rules.h"

#include <gtest/gtest.h>

#include <map>

namespace vantel::rules {
namespace {

using hierarchy_resolution::BodyShape;
using hierarchy_resolution::ClassInfo;
using hierarchy_resolution::HierarchyMap;

// A scenario: classes given as "Name(Base1,Base2): member:shape member:shape super=member"
// where shape is one of c (concrete), a (abstract_decorated), r (raises), p (pass), e (ellipsis).
struct Scenario {
    HierarchyMap hierarchy;
    std::vector<std::string> chain;
    std::vector<method_analysis::MethodStatus> methods;
    std::vector<hierarchy_resolution::NameCollision> collisions;
    std::optional<std::string> no_error;
    RuleConfig config;
    std::string empty;

    explicit Scenario(std::vector<std::string> mro) : chain(std::move(mro)) {}

    Scenario& cls(const std::string& name, std::vector<std::string> bases, std::vector<std::string> members,
                  std::vector<std::string> calling_super = {}, std::string source = "workspace") {
        static const std::map<char, BodyShape> shapes = {{'c', BodyShape::Concrete},
                                                         {'a', BodyShape::AbstractDecorated},
                                                         {'r', BodyShape::RaisesNotImplemented},
                                                         {'p', BodyShape::Pass},
                                                         {'e', BodyShape::Ellipsis}};
        ClassInfo info;
        info.line = 5;
        info.bases = std::move(bases);
        for (const auto& m : members) {
            const std::string member = m.substr(0, m.size() - 2);
            info.methods.push_back(member);
            info.method_lines.set(member, 7);
            info.method_body_shapes.set(member, shapes.at(m.back()));
        }
        info.methods_calling_super_same_name = std::move(calling_super);
        info.source = std::move(source);
        hierarchy.set(name, std::move(info));
        return *this;
    }
    RuleInputs inputs() {
        methods = method_analysis::compute_method_statuses(chain, hierarchy, std::nullopt);
        return RuleInputs{chain.front(), empty, methods, hierarchy, chain, collisions, no_error, false, empty, config};
    }
};

std::vector<std::string> messages(const std::vector<Diagnostic>& ds) {
    std::vector<std::string> out;
    for (const auto& d : ds) out.push_back(d.rule + " " + d.method + "@" + std::to_string(d.line) + " " + d.message);
    return out;
}

using Strings = std::vector<std::string>;

TEST(InheritanceRules, ShadowedOwnMethods) {
    // Statuses computed along [D, C, B], judged for C: D's go wins over C's.
    Scenario s({"D", "C", "B"});
    s.cls("D", {"C"}, {"go:c"}).cls("C", {"B"}, {"go:c", "own:c"}).cls("B", {}, {"go:c"});
    const auto in = s.inputs();
    const std::string c = "C";
    const RuleInputs as_c{c, in.file_path, in.methods, in.hierarchy, in.mro_chain, in.name_collisions, in.mro_error,
                          false, in.workspace_root, in.config};
    EXPECT_EQ(messages(check_vtn001_shadow(as_c)),
              Strings{"VTN001 go@7 C.go() is shadowed \xE2\x80\x94 D.go() runs instead"});
    EXPECT_EQ(messages(check_vtn001_shadow(in)), Strings{});  // the root's own methods are never shadowed
}

TEST(InheritanceRules, MissingAbstractImplementations) {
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
    };
    for (auto [name, scenario, expected] : cases)
        EXPECT_EQ(messages(check_vtn004_missing_abstract(scenario.inputs())), expected) << name;
}

TEST(InheritanceRules, BrokenSuperChains) {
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
    };
    for (auto [name, scenario, expected] : cases)
        EXPECT_EQ(messages(check_vtn005_super_chain(scenario.inputs())), expected) << name;
}

TEST(InheritanceRules, ProtocolCompliance) {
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
    };
    for (auto [name, scenario, expected] : cases)
        EXPECT_EQ(messages(check_vtn010_protocol_compliance(scenario.inputs())), expected) << name;
}

TEST(InheritanceRules, NameCollisionsOnePerRecord) {
    Scenario s({"C"});
    s.cls("C", {}, {});
    s.collisions = {{"Provider", "/w/p.py", 3, "/site/base.py", "external", "BaseProvider"}};
    EXPECT_EQ(messages(check_vtn008_name_collision(s.inputs())),
              Strings{"VTN008 @3 Class 'Provider' also exists in /site/base.py"});
}

}  // namespace
}  // namespace vantel::rules

#include "hierarchy_resolution/file_catalogue.h"
#include "support/temp_dir.h"

namespace vantel::rules {
namespace {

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
    const std::string missing = (dir.path() / "absent.py").string();
    EXPECT_TRUE(check_vtn006_signature_mismatch({name, missing, methods, hierarchy, chain, none, no_error, false, root, config}).empty());
}

}  // namespace
}  // namespace vantel::rules
