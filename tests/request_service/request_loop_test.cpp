// The request loop through the real executable: lines in, lines out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "support/subprocess.h"

namespace vantel {
namespace {

using testing::lines_of;
using testing::run_vantel;

// Feeds lines to the backend's request loop and checks which lines get an answer, in what order,
// with which members and in which exact text. This helper lists a response's member names in the
// order they were written, and the tests compare that list directly, so right members in a wrong
// order fail as well. Most tests put several requests into one input, which also shows that a bad
// line does not stop the ones after it.
std::vector<std::string> member_names(const json::Value& v) {
    std::vector<std::string> names;
    for (const auto& [k, _] : v.as_object()) names.push_back(k);
    return names;
}

// A failed request answers with these nine members in this order; an echoed type or request_id
// comes after them.
const std::vector<std::string> kErrorMembers = {"cursor_class", "cursor_method", "cursor_status", "effective_class",
                                                "mro_chain",    "methods",       "error",         "error_type",
                                                "error_category"};

// Both lists are taken by value, so appending leaves kErrorMembers unchanged.
std::vector<std::string> with(std::vector<std::string> base, std::vector<std::string> extra) {
    base.insert(base.end(), extra.begin(), extra.end());
    return base;
}

// One row of the table below. The line is given without its line feed, which the test adds.
struct LoopCase {
    const char* name;
    std::string line;
    std::vector<std::string> members;  // expected member names, in order
    std::string category;              // expected error_category ("" for none)
    std::string tail;                  // expected JSON text of the trailing members, after "error_category"
};

TEST(RequestLoop, AnswersEachRequestLineInOrderWithTheEnvelopeRules) {
    // Falsy ids such as 0, false and "" are echoed, but null counts as no id. A type is echoed
    // only if it is a recognised non-cursor type, and it precedes request_id even when the request
    // has them the other way round. Input that is not an object, or does not parse, has nothing to
    // echo.
    const std::vector<LoopCase> cases = {
        {"cursor without file_path", R"({"request_id": 7})", with(kErrorMembers, {"request_id"}), "internal",
         R"("request_id":7)"},
        {"array", "[1, 2]", kErrorMembers, "internal", ""},
        {"string", R"("text")", kErrorMembers, "internal", ""},
        {"malformed", R"({"type": "index", )", kErrorMembers, "internal", ""},
        {"index without root, padded", "  \t{\"type\": \"index\", \"request_id\": \"a\"}  \r",
         with(kErrorMembers, {"type", "request_id"}), "internal", R"("type":"index","request_id":"a")"},
        {"case-sensitive type is a cursor request", R"({"type": "Search", "request_id": 1})",
         with(kErrorMembers, {"request_id"}), "internal", R"("request_id":1)"},
        {"empty type is a cursor request", R"({"type": "", "request_id": 2})", with(kErrorMembers, {"request_id"}),
         "internal", R"("request_id":2)"},
        {"non-string type is a cursor request", R"({"type": 5, "request_id": 3})",
         with(kErrorMembers, {"request_id"}), "internal", R"("request_id":3)"},
        {"request_id 0", R"({"request_id": 0})", with(kErrorMembers, {"request_id"}), "internal", R"("request_id":0)"},
        {"request_id false", R"({"request_id": false})", with(kErrorMembers, {"request_id"}), "internal",
         R"("request_id":false)"},
        {"request_id empty", R"({"request_id": ""})", with(kErrorMembers, {"request_id"}), "internal",
         R"("request_id":"")"},
        {"request_id structured", R"({"request_id": {"a": [1, 2.5, null]}})", with(kErrorMembers, {"request_id"}),
         "internal", R"("request_id":{"a":[1,2.5,null]})"},
        {"request_id null", R"({"request_id": null})", kErrorMembers, "internal", ""},
        {"failing non-cursor type echoes type before request_id", R"({"request_id": 9, "type": "workspace_scan"})",
         with(kErrorMembers, {"type", "request_id"}), "internal", R"("type":"workspace_scan","request_id":9)"},
        {"not an object but looks like a request", R"([{"type": "index", "request_id": 1}])", kErrorMembers,
         "internal", ""},
        {"directory as file_path",
         R"({"file_path": "/", "cursor_line": 1, "cursor_col": 0, "workspace_root": "/"})", kErrorMembers,
         "file_missing", ""},
    };
    std::string input;
    for (const auto& c : cases) input += c.line + "\n";
    const auto result = run_vantel(input);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    const auto lines = lines_of(result.out);
    // Must be fatal, since the loop below indexes the output by case number.
    ASSERT_EQ(lines.size(), cases.size()) << result.out;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const json::Value response = json::parse(lines[i]);
        EXPECT_EQ(member_names(response), cases[i].members) << lines[i];
        EXPECT_EQ(response.find("error_category")->as_string(), cases[i].category);
        // What follows the error members, as written.
        const std::string marker = R"("error_category":")" + cases[i].category + "\"";
        const auto at = lines[i].find(marker);
        ASSERT_NE(at, std::string::npos) << lines[i];
        std::string tail = lines[i].substr(at + marker.size());
        // The rest is either "}" alone or a comma, the extra members and "}". For ,"request_id":7}
        // it drops the first and last of 16 characters and keeps the 14 between; for "}" it keeps
        // nothing.
        tail = tail.substr(tail.front() == ',' ? 1 : 0, tail.size() - (tail.front() == ',' ? 2 : 1));
        // Comparing the written text, not the parsed value, also shows that the structured id
        // comes back without the spaces it was sent with.
        EXPECT_EQ(tail, cases[i].tail) << lines[i];
    }
}

TEST(RequestLoop, BlankLinesGetNoResponse) {
    // Seven lines go in. The five made up only of spaces, tabs, carriage returns or nothing are
    // skipped, so two answers come out.
    const auto result = run_vantel("\n   \n\r\n\t \r\n{\"request_id\": 1}\n\n{\"request_id\": 2}");
    const auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_NE(lines[0].find(R"("request_id":1})"), std::string::npos);
    EXPECT_NE(lines[1].find(R"("request_id":2})"), std::string::npos);  // last line needs no line feed
    EXPECT_EQ(result.exit_status, 0);
}

TEST(RequestLoop, TheDocumentedTwoLineExample) {
    const auto result = run_vantel("{\"request_id\": 7}\n\n[1,2]\n");
    const auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 2u);
    // Both lines are compared whole, so a change to the error wording or the member order fails
    // here.
    EXPECT_EQ(lines[0],
              R"({"cursor_class":null,"cursor_method":null,"cursor_status":null,"effective_class":null,"mro_chain":[],"methods":[],"error":"missing request member 'file_path'","error_type":"MissingMember","error_category":"internal","request_id":7})");
    EXPECT_EQ(lines[1],
              R"({"cursor_class":null,"cursor_method":null,"cursor_status":null,"effective_class":null,"mro_chain":[],"methods":[],"error":"request is not a JSON object","error_type":"RequestNotObject","error_category":"internal"})");
}

TEST(RequestLoop, NonAsciiPathComesBackAsEscapes) {
    // The string holds UTF-8 bytes: C3 BC is U+00FC, and F0 9F 98 80 is U+1F600. The second lies
    // above U+FFFF, so JSON needs the surrogate pair d83d de00 for it.
    const std::string path = "/nonexistent/\xC3\xBC\xF0\x9F\x98\x80.py";  // ü and an emoji
    const auto result = run_vantel(R"({"file_path": ")" + path +
                                   R"(", "cursor_line": 1, "cursor_col": 0, "workspace_root": "/"})"
                                   "\n");
    const auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"("error":"/nonexistent/\u00fc\ud83d\ude00.py")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(R"("error_category":"file_missing")"), std::string::npos);
    // unsigned char matters: where plain char is signed, a byte of 0x80 or more would be negative
    // and pass the comparison.
    for (unsigned char c : lines[0]) EXPECT_LT(c, 0x80);
}

TEST(RequestLoop, BadBytesAndDeepNestingAreMalformedRequests) {
    // 100000 unclosed brackets would exhaust the stack of a parser that recursed without a limit.
    // The exit status of 0 and the later answers show that the process survives.
    const std::string deep(100000, '[');
    const std::string input = deep + "\n" + "{\"request_id\": \"\xFF\xFE\"}\n" + "{\"request_id\": 3}\n";
    const auto result = run_vantel(input);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    const auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    for (int i = 0; i < 2; ++i) {
        // The closing brace directly after the category shows that no request_id is echoed, not
        // even for the second line, which contains one.
        EXPECT_NE(lines[i].find(R"("error_type":"MalformedJson","error_category":"internal"})"), std::string::npos)
            << lines[i];
    }
    EXPECT_NE(lines[2].find(R"("request_id":3})"), std::string::npos);
}

TEST(RequestLoop, UnsupportedFileGetsTheEmptyResponseWithTimings) {
    // The macro must expand to a string literal, as it is joined to the file name at compile time.
    const std::string file = VANTEL_SOURCE_DIR "/CMakeLists.txt";
    const auto result = run_vantel(R"({"file_path": ")" + file +
                                   R"(", "cursor_line": 1, "cursor_col": 0, "workspace_root": "/", "request_id": 4})"
                                   "\n");
    const json::Value response = json::parse(lines_of(result.out).at(0));
    // This is not the error envelope: error_type and error_category are absent, while
    // cursor_function, file_path and timings are added.
    EXPECT_EQ(member_names(response),
              (std::vector<std::string>{"cursor_class", "cursor_method", "cursor_status", "effective_class",
                                        "mro_chain", "methods", "cursor_function", "file_path", "error", "timings",
                                        "request_id"}));
    EXPECT_EQ(response.find("file_path")->as_string(), file);
    EXPECT_TRUE(response.find("cursor_function")->is_null());
    EXPECT_EQ(member_names(*response.find("timings")),
              (std::vector<std::string>{"parse", "resolve", "mro", "shadow"}));
}

// The script needs bash for PIPESTATUS. Counting from 0, entry 2 of the pipeline is the backend,
// after yes and the first head. The last head exits after one line, so the backend's later writes
// hit a closed pipe; death by SIGPIPE would show as 141 instead of 0.
TEST(RequestLoop, ExitsQuietlyWhenTheReaderClosesItsOutput) {
    // 200,000 requests into a reader that stops after the first response line.
    const std::string script =
        "yes '{\"request_id\": 1}' | head -n 200000 | \"$0\" 2>\"$1\" | head -n 1 >/dev/null; "
        "echo \"${PIPESTATUS[2]}\"; cat \"$1\"";
    // mkstemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char err_path[] = "/tmp/vantel-stderr-XXXXXX";
    const int fd = mkstemp(err_path);
    ASSERT_GE(fd, 0);
    // Only the name is needed from here on, because the shell opens the file itself.
    close(fd);
    // With bash -c, the arguments after the script become $0 and $1, here the backend and the file
    // that collects its standard error.
    const auto result = testing::run_process({"/bin/bash", "-c", script, VANTEL_EXECUTABLE, err_path}, "");
    unlink(err_path);
    // The script prints the status and then the collected standard error, so any message would
    // show up as extra text after the 0.
    EXPECT_EQ(result.out, "0\n");  // exit status 0, nothing on stderr
}

}  // namespace
}  // namespace vantel
