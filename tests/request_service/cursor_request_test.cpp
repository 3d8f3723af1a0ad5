// The cursor request end to end on a small Java workspace (read through
// tree-sitter), through the real executable.
#include <gtest/gtest.h>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace vantel {
namespace {

// Builds a small Java class tree in a temporary workspace, sends one cursor request per call to a
// fresh process and returns the response without its timings. The tests then compare single
// members as JSON text, so member order and formatting count too. The expected line numbers follow
// from the exact file texts written in SetUp, so editing those texts moves the expectations.
class CursorRequest : public ::testing::Test {
protected:
    void SetUp() override {
        ws_.write("Base.java", "class Base {\n  void run() {}\n  void stop() {}\n}\n");
        ws_.write("Child.java", "class Child extends Base {\n  void run() {}\n}\n");
        ws_.write("Grand.java", "class Grand extends Child {\n  void run() {}\n}\n");
        // Helper is defined in no file here, which gives the tests a base that cannot be resolved.
        ws_.write("Mixed.java", "class Mixed extends Base implements Helper {\n}\n");
        ws_.write("tests/TestChild.java", "class TestChild extends Base {\n  void stop() {}\n}\n");
        root_ = ws_.path().string();
    }
    // The response without its timings, which vary from run to run.
    json::Value cursor(const std::string& file, int line) {
        const std::string request = R"({"file_path": ")" + root_ + "/" + file + R"(", "cursor_line": )" +
                                    std::to_string(line) + R"(, "cursor_col": 4, "workspace_root": ")" + root_ + "\"}\n";
        // The cache directory belongs to this test instance, so no index from another run can
        // shape the answer. Python is pointed at a path that should not exist, so the Java answers
        // cannot lean on an interpreter.
        const auto result = testing::run_process({VANTEL_EXECUTABLE}, request,
                                                 {"VANTEL_INDEX_CACHE_DIR=" + cache_.path().string(), "VANTEL_PYTHON=/nonexistent"});
        EXPECT_EQ(result.err, "");
        json::Value response = json::parse(testing::lines_of(result.out).at(0));
        json::Object kept;
        // Copies the members in their order except "timings", which is checked only for having at
        // least four entries. The else belongs to the inner if.
        for (auto& [k, v] : response.as_object())
            if (k != "timings") kept.emplace_back(k, v);
            else EXPECT_GE(v.as_object().size(), 4u);  // "rules" only in a class response
        return kept;
    }
    // Returns JSON text, so a string compares with its quotes and a null as the bare word null.
    std::string member(const json::Value& v, const char* name) { return json::to_string(*v.find(name)); }

    testing::TempDir ws_, cache_;
    std::string root_;
};

TEST_F(CursorRequest, MethodOverriddenBelowAndShadowedAbove) {
    const auto r = cursor("Child.java", 2);
    EXPECT_EQ(member(r, "cursor_class"), R"("Child")");
    EXPECT_EQ(member(r, "cursor_method"), R"("run")");
    EXPECT_EQ(member(r, "cursor_status"), R"("overridden")");
    EXPECT_EQ(member(r, "effective_class"), R"("Child")");
    EXPECT_EQ(member(r, "mro_chain"),
              R"([{"name":"Child","file":")" + root_ + R"(/Child.java","line":1,"docstring":"","method_count":1,"source":"workspace"},)"
              R"({"name":"Base","file":")" + root_ + R"(/Base.java","line":1,"docstring":"","method_count":2,"source":"workspace"}])");
    const auto& methods = r.find("methods")->as_array();
    // Child contributes run, and Base contributes run and stop.
    ASSERT_EQ(methods.size(), 3u);
    // This is Base's run as seen from Child: Child's definition wins, so the record is shadowed
    // and names Child as the effective class.
    EXPECT_EQ(json::to_string(methods[0]),
              R"({"name":"run","defined_in":"Base","effective_class":"Child","status":"shadowed","file":")" + root_ +
                  R"(/Base.java","line":2,"docstring":"","overridden_by":[],"overriders_with_super":[],"overriders_without_super":[],"has_downstream_overrides":false})");
    EXPECT_EQ(json::to_string(*methods[1].find("overriders_without_super")), R"(["Grand"])");
    EXPECT_EQ(json::to_string(*methods[2].find("name")), R"("stop")");
    EXPECT_EQ(member(r, "child_override"), "null");
    // TestChild extends Base directly, so it is no descendant of Child.
    EXPECT_EQ(member(r, "test_descendants"), "[]");
    // Records read through tree-sitter carry no super() calls, so every override breaks the chain.
    EXPECT_EQ(member(r, "rule_violations"),
              R"([{"rule":"VTN005","method":"run","line":2,"message":"Child.run() does not call super().run() but is not the last class in the MRO to define it","severity":"info"}])");
    EXPECT_EQ(member(r, "error"), "null");
}

TEST_F(CursorRequest, TestDescendantsAndChildOverrides) {
    const auto r = cursor("Base.java", 3);
    EXPECT_EQ(member(r, "cursor_method"), R"("stop")");
    EXPECT_EQ(member(r, "cursor_status"), R"("owns")");
    EXPECT_EQ(member(r, "child_override"), R"({"shadowing_class":"TestChild","child_class":"TestChild"})");
    EXPECT_EQ(member(r, "test_descendants"), R"([{"class_name":"TestChild","file":")" + root_ + R"(/tests/TestChild.java","line":1}])");
}

TEST_F(CursorRequest, OutsideAnyClassAndUnresolvedBases) {
    const auto outside = cursor("Base.java", 5);
    EXPECT_EQ(member(outside, "cursor_class"), "null");
    EXPECT_EQ(member(outside, "cursor_function"), "null");
    const auto mixed = cursor("Mixed.java", 1);
    EXPECT_EQ(member(mixed, "cursor_method"), "null");
    EXPECT_EQ(json::to_string(mixed.find("mro_chain")->as_array().at(2)),
              R"({"name":"Helper","file":"","line":0,"docstring":"","method_count":0,"source":"not_found"})");
}

}  // namespace
}  // namespace vantel
