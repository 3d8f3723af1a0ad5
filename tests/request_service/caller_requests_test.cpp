// The callers and caller_counts requests through the real executable.
#include <gtest/gtest.h>

#include "support/subprocess.h"

namespace vantel {
namespace {

// Sends five requests to one process and compares the answer lines in request order, for a run
// whose caller index holds no callers. Valid requests get empty lists or zero counts, and a faulty
// request gets an error line without stopping the ones after it.
TEST(CallerRequests, AnswerFromTheCallerIndexInItsCurrentState) {
    const auto result = testing::run_vantel(
        R"({"type": "callers", "target_method": "save", "workspace_root": "/w", "request_id": 1})" "\n"
        R"({"type": "callers", "target_class": "A"})" "\n"
        R"({"type": "caller_counts", "targets": [{"class_name": "A", "method_name": "save"}, {"method_name": "load"}]})" "\n"
        R"({"type": "caller_counts"})" "\n"
        R"({"type": "caller_counts", "targets": [{"method_name": "save"}, {"class_name": "A"}]})" "\n");
    const auto lines = testing::lines_of(result.out);
    ASSERT_EQ(lines.size(), 5u) << result.out;
    EXPECT_EQ(lines[0], R"({"type":"callers","callers":[],"error":null,"request_id":1})");
    EXPECT_EQ(lines[1],
              R"({"cursor_class":null,"cursor_method":null,"cursor_status":null,"effective_class":null,"mro_chain":[],"methods":[],"error":"missing request member 'target_method'","error_type":"MissingMember","error_category":"internal","type":"callers"})");
    // A target with a class is keyed "A.save", one without by its bare method name.
    EXPECT_EQ(lines[2], R"({"type":"caller_counts","counts":{"A.save":0,"load":0},"error":null})");
    EXPECT_EQ(lines[3], R"({"type":"caller_counts","counts":{},"error":null})");
    // The first target is valid, yet the one without a method name empties the whole result.
    EXPECT_EQ(lines[4], R"({"type":"caller_counts","counts":{},"error":"a target has no 'method_name'"})");
}

}  // namespace
}  // namespace vantel
