// The class and method under a cursor line.
#include <gtest/gtest.h>

#include <optional>

#include "platform/json/json_writer.h"
#include "request_service/record_serializers.h"
#include "source_models/tree_sitter_cursor.h"
#include "source_models/tree_sitter_test_support.h"

namespace vantel::source_models {
namespace {

using testing::fixture;

struct CursorCase {
    const char* file;
    int line;
    const char* class_name;  // null: no context
    const char* method;      // null: no cursor method
};

std::string show(const std::optional<CursorContext>& context) {
    if (!context) return "none";
    return context->class_name + "." + (context->cursor_method ? *context->cursor_method : "-");
}

TEST(CursorContext, FindsTheInnermostClassAndTheMethodAroundTheLine) {
    const CursorCase cases[] = {
        {"java/Shapes.java", 5, "Shape", "draw"},
        {"java/Shapes.java", 4, "Shape", "draw"},  // an annotation inside the method node
        {"java/Shapes.java", 6, "LocalHelper", nullptr},  // nested: the smaller span wins
        {"java/Shapes.java", 10, "Shape", nullptr},  // an earlier overload: the name has the last one's range
        {"java/Shapes.java", 12, "Shape", "resize"},
        {"java/Shapes.java", 20, "Nested", "area"},
        {"java/Shapes.java", 24, nullptr, nullptr},  // an interface
        {"java/Shapes.java", 1, nullptr, nullptr},
        {"java/SameLine.java", 1, "First", "f"},  // equal spans: the earlier record
        {"csharp/Shapes.cs", 7, "Shape", "Draw"},  // an attribute inside the method node
        {"ruby/classes.rb", 3, "Shape", nullptr},  // draw is defined again below
        {"ruby/classes.rb", 12, "Shape", "draw"},
        {"cpp/shapes.hpp", 15, "Inner", "run"},
        {"kotlin/Shapes.kt", 12, "Nested", "area"},
        {"scala/Shapes.scala", 14, "Nested", "area"},
        {"typescript/page.tsx", 3, "Page", "render"},
        {"javascript/views.js", 9, "Row", nullptr},
        {"javascript/views.js", 10, "ListView", "create"},
        // Go: a type declaration around the line wins, the first listed.
        {"go/server.go", 8, "Server", nullptr},
        {"go/server.go", 19, "A", nullptr},
        // Otherwise the receiver of the method around the line.
        {"go/server.go", 28, "Server", "Start"},
        {"go/server.go", 39, "Client", "Close"},
        // A receiver-only type's record spans its first method, so that
        // method is found as the record itself.
        {"go/server.go", 35, "Client", nullptr},
        {"go/client.go", 4, "Client", nullptr},
        {"go/client.go", 8, "Client", "Recv"},
        {"go/server.go", 33, nullptr, nullptr},  // a generic receiver
        {"go/server.go", 37, nullptr, nullptr},  // a function
        {"go/server.go", 1, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto context = find_cursor_context(fixture(c.file), c.line, 0);
        const std::string expected =
            c.class_name ? std::string(c.class_name) + "." + (c.method ? c.method : "-") : "none";
        EXPECT_EQ(show(context), expected) << c.file << ":" << c.line;
    }
}

TEST(CursorContext, CarriesTheClassMembers) {
    const auto context = find_cursor_context(fixture("java/Shapes.java"), 12, 99);
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(*context, (CursorContext{"Shape", 3, {"Base", "Drawable", "Comparable"}, {"draw", "resize", "resize"},
                                       "resize"}));
    EXPECT_EQ(json::to_string(request_service::to_json(*context)),
              R"({"class_name":"Shape","class_line":3,"base_names":["Base","Drawable","Comparable"],)"
              R"("methods":["draw","resize","resize"],"cursor_method":"resize"})");

    const auto go = find_cursor_context(fixture("go/server.go"), 28, 0);
    ASSERT_TRUE(go.has_value());
    EXPECT_EQ(*go, (CursorContext{"Server", 6, {"Base", "Commented"}, {"Start", "Stop"}, "Start"}));
}

TEST(CursorContext, ContainingClassAndMethodOnRecords) {
    auto record = [](std::string name, int first, int last) {
        TreeSitterClass r;
        r.class_name = std::move(name);
        r.class_line = first;
        r.class_end_line = last;
        return r;
    };
    const std::vector<TreeSitterClass> classes = {record("Outer", 1, 20), record("Wide", 5, 15),
                                                  record("Tight", 6, 8), record("Twin", 6, 8)};
    const std::pair<int, const char*> lines[] = {{1, "Outer"}, {5, "Wide"}, {7, "Tight"}, {20, "Outer"}, {21, nullptr}};
    for (const auto& [line, name] : lines) {
        const TreeSitterClass* found = find_containing_class(classes, line);
        EXPECT_EQ(found ? found->class_name.c_str() : "none", std::string(name ? name : "none")) << line;
    }

    TreeSitterClass methods = record("C", 1, 30);
    methods.method_ranges = {{"late", {20, 25}}, {"early", {2, 4}}, {"overlapping", {21, 22}}};
    EXPECT_EQ(find_cursor_method(methods, 21), "late");  // the first range in table order
    EXPECT_EQ(find_cursor_method(methods, 4), "early");
    EXPECT_EQ(find_cursor_method(methods, 10), std::nullopt);
}

}  // namespace
}  // namespace vantel::source_models
