// The descendants, super_analysis, search and call_chain requests through
// the real executable.
#include <gtest/gtest.h>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace vantel {
namespace {

// Sends descendants, super_analysis, search and call_chain requests to the backend and compares
// the answers, mostly as compact text. SetUp writes a small workspace with a diamond, a cycle, an
// impossible base order and a file with a syntax error, and the tests refer to its classes and
// line numbers. Requests are built as JSON text by with_root() and run as a batch by ask(), which
// also keeps the standard error text for the test to inspect. text() strips the temporary root so
// that expected answers can use relative paths.
class Navigation : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = ws_.path().string();
        // The expected answers quote these line numbers, so new lines belong at the end. D over B
        // and C forms a diamond on A. Loop and Loop2 inherit from each other. Odd lists A before
        // A's own subclass B, an order that C3 cannot satisfy.
        ws_.write("shapes.py",
                  "class A:\n"                             // 1
                  "    def run(self): return 1\n"          // 2
                  "    def save(self): return 1\n"         // 3
                  "class B(A):\n"                          // 4
                  "    def run(self):\n"                   // 5
                  "        if True:\n"                     // 6
                  "            super().save()\n"           // 7
                  "        super().missing()\n"            // 8
                  "        super().run\n"                  // 9
                  "        return super(B, self).run()\n"  // 10
                  "class C(A):\n"                          // 11
                  "    def save(self): return 2\n"         // 12
                  "class D(B, C):\n"                       // 13
                  "    def save(self):\n"                  // 14
                  "        return super().save()\n"        // 15
                  "class Loop(Loop2):\n    def run(self): return 0\n"  // 16-17
                  "class Loop2(Loop):\n    pass\n"         // 18-19
                  "class Odd(A, B):\n    def keep(self): return 3\n");  // 20-21
        // SaveTest serves two tests: it is the descendant expected with is_test true, and its name
        // matches the search for "save" although its only method is check.
        ws_.write("tests/test_shapes.py", "from shapes import D\nclass SaveTest(D):\n    def check(self): return 1\n");
        // The open parenthesis makes this file unparsable. The class name would match the search
        // for "save", yet it must not appear among the results.
        ws_.write("broken.py", "class SaveBroken:\n    def f(self):\n        return (\n");
    }
    std::vector<json::Value> ask(const std::vector<std::string>& requests) {
        std::string input;
        for (const auto& r : requests) input += r + "\n";
        const auto result = testing::run_process(
            {VANTEL_EXECUTABLE}, input, {"VANTEL_INDEX_CACHE_DIR=" + cache_.path().string(), "VANTEL_PYTHON=/none"});
        std::vector<json::Value> out;
        for (const auto& line : testing::lines_of(result.out)) out.push_back(json::parse(line));
        // Responses are matched to requests by position, so a missing or extra line would shift
        // the ones after it.
        EXPECT_EQ(out.size(), requests.size());
        // Standard error is stored instead of being required empty, since the search test expects
        // messages about the classes in the cycle.
        err_ = result.err;
        return out;
    }
    // The explicit vector selects the batch overload. With no response line, at(0) throws and the
    // test fails there.
    json::Value ask(const std::string& request) { return ask(std::vector<std::string>{request}).at(0); }
    // Takes members without the outer braces and puts a comma after them, so the text passed in
    // must not be empty.
    std::string with_root(const std::string& members) const {
        return "{" + members + R"(, "workspace_root": ")" + root_ + "\"}";
    }
    std::string path(const std::string& file) const { return root_ + "/" + file; }
    // Removes the workspace root from a response's text.
    std::string text(const json::Value& v) const {
        std::string s = json::to_string(v);
        // Each pass erases one occurrence of the root and its slash, so the loop ends once none is
        // left; "<root>/tests/a.py" becomes "tests/a.py".
        for (std::size_t at; (at = s.find(root_ + "/")) != std::string::npos;) s.erase(at, root_.size() + 1);
        return s;
    }

    testing::TempDir ws_, cache_;
    std::string root_, err_;
};

TEST_F(Navigation, DescendantsBreadthFirstEachNameOnce) {
    const auto answer = ask(with_root(R"("type": "descendants", "class_name": "A")"));
    // Flattens each descendant to name<parent{statuses}, with " test" added for test classes, so
    // that one comparison covers order, parents and statuses.
    std::string walk;
    for (const auto& d : answer.find("descendants")->as_array())
        walk += d.find("name")->as_string() + "<" + d.find("parent")->as_string() + json::to_string(*d.find("method_statuses")) +
                (d.find("is_test")->as_bool() ? " test" : "") + " ";
    // B, C and Odd are direct children of A and come before D, which is one level further down. D
    // is reachable through both B and C but appears once, under B, the first to reach it. Odd
    // likewise stays under A although it also derives from B. C.save has no super() call of its
    // own; it is cooperative because D.save calls super().save().
    EXPECT_EQ(walk,
              R"(B<A{"run":"overrides"} C<A{"save":"cooperative"} Odd<A{} D<B{"save":"overrides"} SaveTest<D{"check":"owns"} test )");
    const auto& b = answer.find("descendants")->as_array().at(0);
    EXPECT_EQ(text(b), R"({"name":"B","file":"shapes.py","line":4,"parent":"A","methods":["run"],"method_lines":{"run":5},)"
                       R"("method_statuses":{"run":"overrides"},"is_test":false})");
    // Odd cannot be linearised: listed, with its methods and no statuses.
    EXPECT_EQ(json::to_string(*answer.find("descendants")->as_array().at(2).find("methods")), R"(["keep"])");
    EXPECT_EQ(text(ask(with_root(R"("type": "descendants", "class_name": "D")"))),
              R"({"type":"descendants","class_name":"D","descendants":[{"name":"SaveTest","file":"tests/test_shapes.py","line":2,)"
              R"("parent":"D","methods":["check"],"method_lines":{"check":3},"method_statuses":{"check":"owns"},"is_test":true}],"error":null})");
}

TEST_F(Navigation, SuperCallsLandOnTheNextDefinitionInTheMro) {
    const auto request = [&](const std::string& cls, const std::string& method, const std::string& file = "shapes.py") {
        return with_root(R"("type": "super_analysis", "file_path": ")" + path(file) + R"(", "class_name": ")" + cls +
                         R"(", "method_name": ")" + method + "\"");
    };
    // The batch covers a method with several super() calls, one whose target depends on the
    // diamond, one with no such call, an unknown class, an unparsable file and a class in a cycle.
    const auto answers = ask({request("B", "run"), request("D", "save"), request("A", "run"), request("X", "run"),
                              request("SaveBroken", "f", "broken.py"), request("Loop", "run")});
    // Top-level calls before nested ones; attribute reads and unknown methods give nothing.
    EXPECT_EQ(text(answers[0]),
              R"({"type":"super_analysis","super_calls":[)"
              R"({"line":10,"method_called":"run","resolves_to_class":"A","resolves_to_file":"shapes.py","resolves_to_line":1},)"
              R"({"line":7,"method_called":"save","resolves_to_class":"A","resolves_to_file":"shapes.py","resolves_to_line":1}],"error":null})");
    // D's MRO is D, B, C, A: save lands in C.
    EXPECT_EQ(answers[1].find("super_calls")->as_array().at(0).find("resolves_to_class")->as_string(), "C");
    EXPECT_EQ(text(answers[2]), R"({"type":"super_analysis","super_calls":[],"error":null})");
    // An unknown class is no failure: the list is empty and the error is null.
    EXPECT_EQ(text(answers[3]), R"({"type":"super_analysis","super_calls":[],"error":null})");
    EXPECT_EQ(json::to_string(*answers[4].find("super_calls")), "[]");
    EXPECT_TRUE(answers[4].find("error")->is_string());
    // A cycle does fail the request, and the response still echoes its type.
    EXPECT_EQ(text(*answers[5].find("error_type")), R"("MroError")");
    EXPECT_EQ(text(*answers[5].find("type")), R"("super_analysis")");
}

TEST_F(Navigation, SearchByNameAndStatus) {
    // Extra members must start with a comma, since they are appended directly after the type.
    const auto search = [&](const std::string& members) { return with_root(R"("type": "search")" + members); };
    // Besides the filters, the batch tries a search with neither query nor filter, one without a
    // workspace root and one whose query is a number.
    const auto answers = ask({search(R"(, "query": "SAVE")"), search(R"(, "status_filter": ["overridden"])"),
                              search(R"(, "status_filter": ["shadowed"])"), search(""),
                              R"({"type": "search", "query": "save"})", search(R"(, "query": 5)")});
    const auto results = [&](const json::Value& v) {
        std::string out;
        for (const auto& r : v.find("results")->as_array())
            out += r.find("class_name")->as_string() + "." + r.find("method")->as_string() + "@" +
                   std::to_string(r.find("line")->as_int()) + "=" + r.find("status")->as_string() + " ";
        return out;
    };
    // Methods named like the query, and every method of classes named like it.
    EXPECT_EQ(results(answers[0]), "A.save@3=overridden C.save@12=cooperative D.save@14=overrides SaveTest.check@3=owns ");
    // C.save replaces A.save without calling super(), which makes A.save overridden.
    EXPECT_EQ(results(answers[1]), "A.save@3=overridden ");
    EXPECT_EQ(results(answers[2]), "");
    // With nothing to search for, the result is empty rather than a list of every method.
    EXPECT_EQ(results(answers[3]), "");
    EXPECT_EQ(results(answers[4]), "");
    EXPECT_EQ(text(*answers[5].find("error_type")), R"("InvalidMember")");
    // Classes whose MRO fails are left out, with one line each on standard error.
    EXPECT_NE(err_.find("[VANTEL] _compute_class_statuses failed for Loop in " + path("shapes.py") + ": MroError: "),
              std::string::npos);
}

TEST_F(Navigation, CallChainsInBothModes) {
    // Written before ask() starts the backend, so these files are part of the workspace it reads.
    // The numbers at the right are those quoted in the expected chains.
    ws_.write("calls.py",
              "class Base:\n"                      // 1
              "    def run(self):\n"               // 2
              "        self.step()\n"              // 3
              "    def step(self):\n"              // 4
              "        util()\n"                   // 5
              "class Kid(Base):\n"                 // 6
              "    def go(self):\n"                // 7
              "        self.run(); self.run()\n"   // 8
              "        self.run()\n"               // 9
              "        super().step()\n"           // 10
              "        Base.step(self)\n"          // 11
              "def helper():\n"                    // 12
              "    helper()\n"                     // 13
              "    util()\n");                     // 14
    ws_.write("util_module.py", "def util():\n    return 2\n");
    const auto chain = [&](const std::string& members) {
        return with_root(R"("type": "call_chain", "file_path": ")" + path("calls.py") + "\", " + members);
    };
    const auto answers = ask({chain(R"("class_name": "Kid", "method_name": "go")"),
                              chain(R"("class_name": "Kid", "method_name": "go", "max_depth": 1)"),
                              chain(R"("function_name": "helper", "class_name": "")"),
                              chain(R"("function_name": "helper", "class_name": "Kid", "method_name": "nothing")"),
                              with_root(R"("type": "call_chain", "file_path": ")" + path("broken.py") +
                                        R"(", "class_name": "SaveBroken", "method_name": "f")")});
    // A std::function captured by reference lets the lambda call itself for the children. A node
    // reads type:name@line, with the type cut to four letters, then ->class:line if it was
    // resolved, then its children in brackets.
    const std::function<std::string(const json::Value&)> nodes = [&](const json::Value& list) {
        std::string out;
        for (const auto& n : list.as_array()) {
            out += n.find("type")->as_string().substr(0, 4) + ":" + n.find("name")->as_string() + "@" +
                   std::to_string(n.find("line")->as_int());
            // An unresolved call has no file and gets no arrow. A resolved module function has a
            // null class, which prints as null.
            if (n.find("resolved_file")->is_string())
                out += "->" + text(*n.find("resolved_class")) + ":" + std::to_string(n.find("resolved_line")->as_int());
            const std::string children = nodes(*n.find("children"));
            out += children.empty() ? " " : "[" + children + "] ";
        }
        return out;
    };
    EXPECT_EQ(nodes(*answers[0].find("calls")),
              R"(self:run@8->"Base":2[self:step@3->"Base":4[func:util@5->null:1 ] ] self:run@9->"Base":2 )"
              R"(supe:step@10->"Base":4 func:super@10 clas:step@11->"Base":4 )");
    // A depth of 1 keeps the direct calls and drops what they call in turn.
    EXPECT_EQ(nodes(*answers[1].find("calls")),
              R"(self:run@8->"Base":2 self:run@9->"Base":2 supe:step@10->"Base":4 func:super@10 clas:step@11->"Base":4 )");
    // An empty class_name does not stop function_name from being used. The recursive call to
    // helper is resolved but not expanded, which ends the recursion, and util is found in the
    // other file although calls.py does not import it.
    EXPECT_EQ(nodes(*answers[2].find("calls")), "func:helper@13->null:12 func:util@14->null:1 ");
    // When a class and method are given they win over function_name; otherwise the calls of helper
    // would appear here.
    EXPECT_EQ(nodes(*answers[3].find("calls")), "");
    // The first 40 characters end right after "error": and so leave the message itself unchecked.
    EXPECT_EQ(text(answers[4]).substr(0, 40), R"({"type":"call_chain","calls":[],"error":)");
}

}  // namespace
}  // namespace vantel
