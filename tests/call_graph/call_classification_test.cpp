/*
 * Parses short Python sources and compares the JSON text of the calls found in them. The first
 * test goes call by call, from calls_in_function through classify_call; the second runs
 * extract_caller_entries over a whole module. Both compare whole vectors of strings, so the order
 * of the calls, null targets and repeats are checked along with the values.
 */
#include "call_graph/call_classification.h"

#include <gtest/gtest.h>

#include "call_graph/caller_index.h"
#include "request_service/record_serializers.h"
#include "platform/json/json_writer.h"
#include "python_frontend/parser.h"
#include "python_frontend/tree_access.h"

namespace vantel::call_graph {
namespace {

// Takes the module's first statement as the function, so a source must begin with the def or its
// decorator. A call that classify_call gives no record for becomes "-", which keeps its place in
// the order visible.
std::vector<std::string> classified(const std::string& source) {
    const auto tree = python::parse_module_or_throw(source);
    const python::Node* function = python::ast::Module(tree->root).body().front();
    std::vector<std::string> out;
    for (const python::Node* call : calls_in_function(function)) {
        auto record = classify_call(*tree, call);
        out.push_back(record ? json::to_string(request_service::to_json(*record)) : "-");
    }
    return out;
}

TEST(CallClassification, SortsCallsByTheShapeOfTheCallee) {
    // An outer call is listed before the call inside its callee, so super().save() gives the
    // super_call first. A dotted callee is a class_call whether or not its target names a class:
    // settings.store.save(x) has the target settings.store. A callee taken from a call's result or
    // a subscript has no record: parser.parse().strip() gives "-" for strip, then the record for
    // parse.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        // super() is itself a call of a bare name, one level below.
        {"def f():\n    super().save()\n",
         {R"({"type":"super_call","name":"save","target":"super","line":2})",
          R"({"type":"function_call","name":"super","target":null,"line":2})"}},
        {"def f():\n    super(Model, self).save(commit=False)\n",
         {R"({"type":"super_call","name":"save","target":"super","line":2})",
          R"({"type":"function_call","name":"super","target":null,"line":2})"}},
        {"def f():\n    self.run()\n", {R"({"type":"self_call","name":"run","target":"self","line":2})"}},
        {"def f(cls):\n    cls.build()\n", {R"({"type":"class_call","name":"build","target":"cls","line":2})"}},
        {"def f():\n    settings.store.save(x)\n",
         {R"({"type":"class_call","name":"save","target":"settings.store","line":2})"}},
        {"def f():\n    parser.parse().strip()\n",
         {"-", R"({"type":"class_call","name":"parse","target":"parser","line":2})"}},
        {"def f():\n    handlers[0]()\n    print(x)\n",
         {"-", R"({"type":"function_call","name":"print","target":null,"line":3})"}},
        // Decorators, lambdas and nested functions belong to the walked function.
        {"@deco(1)\ndef f():\n    g = lambda: helper()\n    def inner():\n        self.x()\n",
         {R"({"type":"function_call","name":"deco","target":null,"line":1})",
          R"({"type":"function_call","name":"helper","target":null,"line":3})",
          R"({"type":"self_call","name":"x","target":"self","line":5})"}},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(classified(source), expected) << source;
}

TEST(CallerExtraction, IndexesModuleFunctionsAndMethodsOfModuleClasses) {
    const auto tree = python::parse_module_or_throw(
        "import x\n"
        "x.setup()\n"
        "def main():\n"
        "    run(); run()\n"
        "    class Local:\n"
        "        def m(self): self.local()\n"
        "class Child(Base, pkg.Mixin, Generic[T]):\n"
        "    def save(self):\n"
        "        def helper(): super().save()\n"
        "    class Inner:\n"
        "        def skipped(self): self.nothing()\n");
    std::vector<std::string> got;
    for (const auto& e : extract_caller_entries(*tree, "m.py")) got.push_back(json::to_string(request_service::to_json(e)));
    // Two calls on one line stay two entries, as run(); run() shows. Generic[T] is left out of the
    // bases while the dotted pkg.Mixin is kept as written. The calls inside helper are credited to
    // save, the method around it.
    EXPECT_EQ(got, (std::vector<std::string>{
                       R"({"caller_class":null,"caller_method":"main","caller_class_bases":[],"file":"m.py","line":4,"call_type":"function_call","call_name":"run","call_target":null})",
                       R"({"caller_class":null,"caller_method":"main","caller_class_bases":[],"file":"m.py","line":4,"call_type":"function_call","call_name":"run","call_target":null})",
                       R"({"caller_class":null,"caller_method":"main","caller_class_bases":[],"file":"m.py","line":6,"call_type":"self_call","call_name":"local","call_target":"self"})",
                       R"({"caller_class":"Child","caller_method":"save","caller_class_bases":["Base","pkg.Mixin"],"file":"m.py","line":9,"call_type":"super_call","call_name":"save","call_target":"super"})",
                       R"({"caller_class":"Child","caller_method":"save","caller_class_bases":["Base","pkg.Mixin"],"file":"m.py","line":9,"call_type":"function_call","call_name":"super","call_target":null})",
                   }));
}

}  // namespace
}  // namespace vantel::call_graph
