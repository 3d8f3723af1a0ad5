// Class records of each walk language, read from small fixtures that hold the
// cases where grammars differ: which declarations count as classes, which
// base forms are recorded, which members are methods, overloads and nesting.
#include <gtest/gtest.h>

#include "source_models/tree_sitter_test_support.h"

namespace vantel::source_models {
namespace {

using testing::describe_file;
using testing::fixture;

struct FixtureCase {
    const char* file;
    std::vector<std::string> classes;  // as testing::describe writes them
};

void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.file; }

class ExtractorFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ExtractorFixture, ListsClassesBasesAndMethods) {
    EXPECT_EQ(describe_file(fixture(GetParam().file)), GetParam().classes);
}

const FixtureCase fixture_cases[] = {
    // extends and implements in order; a generic or qualified base is another
    // node type and not recorded; the annotation belongs to the method;
    // overloads repeat the name with the last one's lines; constructors,
    // fields, interfaces, enums, records and anonymous classes are no class
    // or method; nested and local classes follow their enclosing class.
    {"java/Shapes.java",
     {"Shape 3-22 (Base, Drawable, Comparable) {draw, resize, resize} [draw 4-8, resize 12-13]",
      "LocalHelper 6-7 (Helper) {} []",
      "Nested 19-21 () {area} [area 20-20]",
      "Anonymous 30-34 () {make} [make 31-33]",
      "Qualified 36-36 (Cloneable) {} []"}},
    // implemented interfaces, abstract classes, class expressions and
    // member-expression bases are not read; a generic base keeps its name.
    {"typescript/widgets.ts",
     {"Widget 3-14 (Base) {constructor, render, label, dispose} [constructor 6-6, render 8-8, label 10-10, dispose 13-13]",
      "Generic 20-24 (Container) {method} [method 21-23]",
      "Local 22-22 (Inner) {} []",
      "Qualified 26-26 () {} []"}},
    // A repeated name keeps the position of its first definition.
    {"javascript/views.js",
     {"ListView 3-14 (View) {constructor, render, create, render} [constructor 4-4, render 13-13, create 8-11]",
      "Row 9-9 (Base) {} []",
      "Mixed 16-18 () {run} [run 17-17]",
      "Member 20-20 () {} []"}},
    // Destructors, declared-only members and definitions whose declarator is
    // wrapped (pointer or reference return) are not methods; structs are not
    // classes; template and qualified bases are not recorded.
    {"cpp/shapes.hpp",
     {"Shape 3-20 (Base, Named) {draw, area, count} [draw 6-7, area 8-8, count 12-12]",
      "Inner 14-16 (Base) {run} [run 15-15]",
      "Box 27-30 () {get} [get 28-28]",
      "Qualified 32-32 () {} []"}},
    // A base through a constructor invocation and a plain one; every part of
    // a dotted user type; the grammar declares interfaces as classes;
    // objects and delegation by expression are not read.
    {"kotlin/Shapes.kt",
     {"Shape 3-14 (Base, Drawable, Comparable) {draw, resize, resize} [draw 4-4, resize 8-9]",
      "Nested 11-13 (Outer, Inner) {area} [area 12-12]",
      "Drawable 16-18 () {draw} [draw 17-17]",
      "Point 24-24 () {} []",
      "Delegating 26-26 () {} []"}},
    // The method's first identifier child names it, so a method returning a
    // class type is listed under that type's name (Clone as Shape).
    {"csharp/Shapes.cs",
     {"Shape 5-24 (Base, IDrawable) {Draw, Resize, Resize, Shape} [Draw 7-8, Resize 12-14, Shape 16-16]",
      "Nested 20-23 () {Run} [Run 22-22]"}},
    // Modules, scoped class names, singleton classes and singleton methods
    // are passed over; an endless method counts.
    {"ruby/classes.rb",
     {"Shape 2-18 (Base) {draw, resize, draw} [draw 11-13, resize 9-9]",
      "Nested 15-17 () {area} [area 16-16]",
      "Plain 29-30 () {} []"}},
    // Traits and objects are not classes; case and abstract classes are;
    // declarations without a body are not methods.
    {"scala/Shapes.scala",
     {"Shape 3-16 (Base, Drawable) {draw, resize, resize} [draw 4-4, resize 8-9]",
      "Nested 13-15 () {area} [area 14-14]",
      "Point 26-26 (Base) {} []",
      "Abstract 28-30 () {} []"}},
};

INSTANTIATE_TEST_SUITE_P(Languages, ExtractorFixture, ::testing::ValuesIn(fixture_cases),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('/'));
                         });

TEST(Extractor, TsxFilesUseTheTypeScriptGrammar) {
    // A type assertion (<number>x) is TypeScript, and markup under the TSX
    // grammar; the same text gives the same classes as .tsx and as .ts.
    const auto tsx = describe_file(fixture("typescript/page.tsx"));
    EXPECT_EQ(tsx, (std::vector<std::string>{"Page 1-6 (Component) {render} [render 2-5]", "Other 8-8 () {} []"}));
    EXPECT_EQ(tsx, describe_file(fixture("typescript/page_as_ts.ts")));
}

TEST(Extractor, FilesWithoutExtractorGiveNothing) {
    testing::ScratchDir dir;
    for (const char* name : {"model.py", "notes.txt", "Makefile"}) {
        const auto path = dir.write(name, "class A(B):\n    def f(self): pass\n");
        EXPECT_TRUE(extract_classes_from_file(path).empty()) << name;
        EXPECT_FALSE(find_cursor_context(path, 2, 0).has_value()) << name;
    }
}

TEST(Extractor, NamesKeepTheirUtf8AndNamelessClassesAreListed) {
    testing::ScratchDir dir;
    const auto named = dir.write("names.ts", "class Caf\u00e9 extends \u00c9tat { \u00fcber() {} }\n");
    EXPECT_EQ(describe_file(named),
              (std::vector<std::string>{"Caf\u00e9 1-1 (\u00c9tat) {\u00fcber} [\u00fcber 1-1]"}));
    const auto nameless = dir.write("anonymous.cpp", "class : public Base {\n    void run() {}\n} instance;\n");
    EXPECT_EQ(describe_file(nameless), (std::vector<std::string>{" 1-3 (Base) {run} [run 2-2]"}));
}

TEST(Extractor, RecordsAreBuiltAfreshOnEveryCall) {
    const auto path = fixture("java/Shapes.java");
    auto first = extract_classes_from_file(path);
    first.front().methods.clear();
    EXPECT_EQ(extract_classes_from_file(path).front().methods.size(), 3u);
}

}  // namespace
}  // namespace vantel::source_models
