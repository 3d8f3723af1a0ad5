// The protocol layer of `vantel lsp`: framing, positions in UTF-16 units,
// incremental edits, file URIs, and the lifecycle through the executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "lsp/documents.h"
#include "lsp/transport.h"
#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "platform/path_text.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace vantel::lsp {
namespace {

// The frames read from `bytes` until the end.
std::vector<Frame> frames_of(const std::string& bytes) {
    // Mode "r" does not write to the buffer, so the const_cast only satisfies the signature. The
    // stream reads from the memory of bytes, which must stay alive until fclose.
    std::FILE* in = ::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    std::vector<Frame> frames;
    // Only End stops the loop. BadHeader and TooLong frames are collected like messages, so a case
    // can check that reading picks up again at the next good frame.
    for (Frame f; (f = read_frame(in)).status != Frame::Status::End;) frames.push_back(std::move(f));
    std::fclose(in);
    return frames;
}

TEST(LspFraming, ReadsWhatTheHeaderSaysAndPassesOverTheRest) {
    using S = Frame::Status;
    // The absurd length is 64 MiB plus one byte, and the body is really supplied: the {} after it
    // is found only if exactly that many bytes are passed over. Where the input ends inside an
    // announced body, as with the ten gigabytes, the result is End and so no frame at all, not
    // TooLong.
    const struct {
        std::string name, bytes;
        std::vector<std::pair<S, std::string>> frames;
    } cases[] = {
        {"two messages", frame("{}") + frame("[1]"), {{S::Message, "{}"}, {S::Message, "[1]"}}},
        {"other headers, any case, bare line feeds",
         "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\ncontent-length:  3\nX-Other: 1\r\n\r\n[2]",
         {{S::Message, "[2]"}}},
        {"a body with line breaks and non-ASCII", frame("{\"a\":\r\n\"\xC3\xA9\"}"), {{S::Message, "{\"a\":\r\n\"\xC3\xA9\"}"}}},
        {"no Content-Length", "Content-Type: x\r\n\r\n" + frame("{}"), {{S::BadHeader, ""}, {S::Message, "{}"}}},
        {"a length that is no number", "Content-Length: 1e3\r\n\r\n" + frame("{}"), {{S::BadHeader, ""}, {S::Message, "{}"}}},
        {"an absurd length is read past",
         "Content-Length: 67108865\r\n\r\n" + std::string(67108865, 'x') + frame("{}"),
         {{S::TooLong, ""}, {S::Message, "{}"}}},
        {"cut short in the body", "Content-Length: 10\r\n\r\n{}", {}},
        {"ten gigabytes announced, the input ending first", "Content-Length: 10737418240\r\n\r\n" + frame("{}"), {}},
        {"empty body", frame(""), {{S::Message, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frames = frames_of(c.bytes);
        // The loop below indexes both lists with one counter, so a difference in length has to end
        // the test here.
        ASSERT_EQ(frames.size(), c.frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].status, c.frames[i].first);
            EXPECT_EQ(frames[i].body, c.frames[i].second);
        }
    }
}

TEST(LspDocuments, PositionsCountUtf16UnitsAndEditsApplyInPlace) {
    // "é" is one unit in two bytes, "😀" two units in four bytes.
    const std::string text = "a\xC3\xA9" "b\n\xF0\x9F\x98\x80x\r\nlast";
    const struct {
        Position at;
        std::size_t offset;
    } cases[] = {
        {{0, 0}, 0}, {{0, 1}, 1}, {{0, 2}, 3}, {{0, 3}, 4}, {{0, 99}, 4},  // past the line's end: its end
        {{1, 0}, 5}, {{1, 1}, 5},  // inside the surrogate pair: before it
        {{1, 2}, 9}, {{1, 3}, 10}, {{2, 0}, 12}, {{2, 4}, 16}, {{7, 0}, 16},
    };
    for (const auto& c : cases) EXPECT_EQ(byte_offset(text, c.at), c.offset) << c.at.line << ":" << c.at.character;
    EXPECT_EQ(apply_change(text, {1, 2}, {1, 3}, "yz"), "a\xC3\xA9" "b\n\xF0\x9F\x98\x80yz\r\nlast");
    // A deletion across lines: bytes 4 to 12 go, both line breaks with them, which joins "aéb" to
    // "last".
    EXPECT_EQ(apply_change(text, {0, 3}, {2, 0}, ""), "a\xC3\xA9" "blast");
    EXPECT_EQ(apply_change("", {0, 0}, {0, 0}, "class A:\n    pass\n"), "class A:\n    pass\n");
}

TEST(LspDocuments, FileUrisRoundTrip) {
    // These paths hold characters with a meaning of their own in a URI: an unescaped # or ? would
    // cut the path short, and a bare % would be read as the start of an escape.
    for (const std::string path : {"/ws/pkg/a.py", "/a b/c%d/\xC3\xA9.py", "/x#y/z?.py"}) {
        EXPECT_EQ(path_of_file_uri(file_uri(path)), path) << file_uri(path);
    }
    // The host localhost means this machine, so it is accepted like an empty host; the named
    // server further down is not.
    EXPECT_EQ(path_of_file_uri("file://localhost/a/b.py"), "/a/b.py");
    // The scheme is matched without regard to case, and %2E decodes to a dot.
    EXPECT_EQ(path_of_file_uri("FILE:///a/b%2Ec.py"), "/a/b.c.py");
    EXPECT_EQ(path_of_file_uri("untitled:Untitled-1"), std::nullopt);
    EXPECT_EQ(path_of_file_uri("file://server/share/a.py"), std::nullopt);
    // A decoded NUL would end the path early in C file calls, so such a URI gives no path.
    EXPECT_EQ(path_of_file_uri("file:///a%00b.py"), std::nullopt);
}

// One session of the server, messages in and out through the executable.
class LspSession : public ::testing::Test {
protected:
    // Frames the messages, appends tail unframed, runs the server to its end on that input and
    // returns what it wrote, in order. Responses, notifications and the server's own requests
    // share the one list, so the indices in the tests count them all. Every call starts a new
    // process: only the files in ws_ and cache_ carry over. As the whole input is fixed
    // beforehand, a test cannot react to an answer within one exchange.
    std::vector<json::Value> exchange(const std::vector<json::Value>& messages, const std::string& tail = "") {
        std::string input;
        for (const auto& m : messages) input += frame(json::to_string(m));
        input += tail;
        // The index cache goes to the fixture's own directory, apart from that of the user running
        // the tests. VANTEL_PYTHON names a path that is not expected to exist, so no interpreter
        // can be started from it.
        result_ = testing::run_process({VANTEL_EXECUTABLE, "lsp"}, input,
                                       {"VANTEL_INDEX_CACHE_DIR=" + cache_.path().string(), "VANTEL_PYTHON=/nonexistent"});
        std::vector<json::Value> out;
        const std::string bytes = result_.out;
        std::FILE* in = ::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
        // Stops at the first frame that is not a message, so stray output from the server shows up
        // as a list that is too short. The tests therefore assert the size first and print
        // result_.out. The stream may be null, since fmemopen is allowed to refuse an empty buffer
        // when the server wrote nothing.
        for (Frame f; in && (f = read_frame(in)).status == Frame::Status::Message;) out.push_back(json::parse(f.body));
        if (in) std::fclose(in);
        return out;
    }
    static json::Value request(int id, const std::string& method, json::Value params = json::Object{}) {
        return json::Object{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
    }
    // Without an id a message gets no response, which is why notifications add nothing to the
    // expected answer counts unless the server sends something of its own accord.
    static json::Value notification(const std::string& method, json::Value params = json::Object{}) {
        return json::Object{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
    }
    // Takes id 1, so the tests number their further requests from 2. With pull set, the client
    // declares textDocument.diagnostic; its presence decides, as the object is empty. The order of
    // the entries matters: one test reaches capabilities by position, as entry 1 of params, which
    // is entry 3 of the request.
    json::Value initialize(bool pull) const {
        json::Object capabilities;
        if (pull) capabilities.emplace_back("textDocument", json::Object{{"diagnostic", json::Object{}}});
        return request(1, "initialize",
                       json::Object{{"processId", nullptr},
                                    {"capabilities", std::move(capabilities)},
                                    {"workspaceFolders", json::Array{json::Object{{"uri", file_uri(ws_.path().string())},
                                                                                   {"name", "ws"}}}}});
    }
    // Gives 0 for a response without an error, which none of the expected codes equals. An error
    // object must carry a code, as the lookup is not checked.
    static int error_code(const json::Value& response) {
        const json::Value* error = response.find("error");
        return error ? static_cast<int>(error->find("code")->as_int()) : 0;
    }

    // GoogleTest builds a new fixture for each test, so workspace and cache start out new there
    // but are shared by the exchanges within one test.
    testing::TempDir ws_, cache_;
    // Overwritten by each exchange, so the exit status has to be checked before the next one.
    testing::ProcessResult result_;
};

TEST_F(LspSession, LifecycleAndErrorsAsTheProtocolSays) {
    // Seven answers come from these messages: didOpen, initialized and exit are notifications and
    // stay silent, the first of them even though it arrives before initialize. The tail is a valid
    // shutdown request placed after exit; an answer to it would make eight.
    const auto out = exchange({request(0, "shutdown"), notification("textDocument/didOpen"), initialize(true),
                               initialize(true), notification("initialized"), request(2, "textDocument/hover"),
                               json::Value(json::Array{1}), request(3, "shutdown"), request(4, "shutdown"),
                               notification("exit")},
                              frame("{\"jsonrpc\": \"2.0\", \"id\": 9, \"method\": \"shutdown\"}"));
    ASSERT_EQ(out.size(), 7u) << result_.out;
    EXPECT_EQ(error_code(out[0]), -32002);  // before initialize
    EXPECT_NE(out[1].find("result")->find("capabilities"), nullptr);
    EXPECT_EQ(error_code(out[2]), -32600);  // a second initialize
    EXPECT_EQ(error_code(out[3]), -32601);  // unknown method
    EXPECT_EQ(error_code(out[4]), -32600);  // not an object
    // A successful shutdown still has a result entry, holding null, as JSON-RPC wants either a
    // result or an error.
    EXPECT_TRUE(out[5].find("result")->is_null());
    EXPECT_EQ(error_code(out[6]), -32600);  // after shutdown
    EXPECT_EQ(result_.exit_status, 0);       // exit after shutdown; nothing read after it

    // The answers are of no interest here, only the exit status.
    exchange({initialize(true), notification("exit")});
    EXPECT_EQ(result_.exit_status, 1);  // exit without shutdown

    // Documents the server never saw, or outside every folder: answered, no failure.
    testing::TempDir elsewhere;
    elsewhere.write("lone.py", "class Lone(Missing):\n    pass\n");
    const std::string lone = file_uri((elsewhere.path() / "lone.py").string());
    // The client changes and closes a document it did not open, then asks about it. Answers are
    // initialize and ids 2 to 6, so the answer to id n is at index n - 1.
    const auto strays = exchange(
        {initialize(true),
         notification("textDocument/didChange",
                      json::Object{{"textDocument", json::Object{{"uri", lone}, {"version", 3}}},
                                   {"contentChanges", json::Array{json::Object{{"text", "x = 1\n"}}}}}),
         notification("textDocument/didClose", json::Object{{"textDocument", json::Object{{"uri", lone}}}}),
         request(2, "textDocument/diagnostic", json::Object{{"textDocument", json::Object{{"uri", lone}}}}),
         request(3, "textDocument/prepareTypeHierarchy",
                 json::Object{{"textDocument", json::Object{{"uri", lone}}},
                              {"position", json::Object{{"line", 0}, {"character", 6}}}}),
         request(4, "textDocument/diagnostic", json::Object{{"textDocument", json::Object{{"uri", "untitled:1"}}}}),
         request(5, "textDocument/diagnostic", json::Object{}), request(6, "shutdown"), notification("exit")});
    ASSERT_EQ(strays.size(), 6u) << result_.out;
    // Lone has an unresolved base, yet a document outside the workspace folders gets an empty list
    // of findings, not an error.
    EXPECT_TRUE(strays[1].find("result")->find("items")->as_array().empty());
    // Character 6 is the L of Lone. The class is found although the stray change had the text "x =
    // 1", which holds no class: the file on disk is what counts.
    EXPECT_EQ(strays[2].find("result")->as_array().at(0).find("name")->as_string(), "Lone");
    EXPECT_TRUE(strays[3].find("result")->find("items")->as_array().empty());
    EXPECT_EQ(error_code(strays[4]), -32602);  // no textDocument
    EXPECT_EQ(result_.exit_status, 0);
    // Two kinds of bad input: a well-framed body of five bytes that is not JSON, then a header
    // block without a length. Both are answered, so the first does not end the session.
    const auto garbled = exchange({}, "Content-Length: 5\r\n\r\n{bad}Content-Type: x\r\n\r\n");
    ASSERT_EQ(garbled.size(), 2u);
    EXPECT_EQ(error_code(garbled[0]), -32700);
    // No id can be read from a body that does not parse, so the response carries null in its
    // place.
    EXPECT_TRUE(garbled[0].find("id")->is_null());
    EXPECT_EQ(error_code(garbled[1]), -32700);
    EXPECT_EQ(result_.exit_status, 1);  // input ended without exit
}

TEST_F(LspSession, DiagnosticsComeFromTheEditorsTextPulledOrPushed) {
    const std::string text =
        "from abc import ABC, abstractmethod\n\n\nclass Shape(ABC):\n    @abstractmethod\n    def area(self):\n"
        "        ...\n\n\nclass Square(Shape):\n    pass\n";
    ws_.write("shapes.py", text);
    // Does not parse, and is not opened by the client, so its finding has to come from the file on
    // disk.
    ws_.write("broken.py", "def f(:\n    pass\n");
    const std::string shapes = file_uri((ws_.path() / "shapes.py").string());
    const std::string broken = file_uri((ws_.path() / "broken.py").string());
    const auto document = [](const std::string& uri) { return json::Object{{"textDocument", json::Object{{"uri", uri}}}}; };
    const auto open = [](const std::string& uri, const std::string& text) {
        return notification("textDocument/didOpen",
                            json::Object{{"textDocument", json::Object{{"uri", uri}, {"languageId", "python"},
                                                                      {"version", 1}, {"text", text}}}});
    };
    // Unsaved: Square gets its area (line 10, after "    pass").
    const auto implement = notification(
        "textDocument/didChange",
        json::Object{{"textDocument", json::Object{{"uri", shapes}, {"version", 2}}},
                     {"contentChanges",
                      json::Array{json::Object{
                          {"range", json::Object{{"start", json::Object{{"line", 10}, {"character", 8}}},
                                                 {"end", json::Object{{"line", 10}, {"character", 8}}}}},
                          {"text", "\n\n    def area(self):\n        return 1"}}}}});
    const auto pull = [&](int id, const std::string& uri) {
        return request(id, "textDocument/diagnostic", document(uri));
    };
    // Reads the shape of a pull response, result.items. Pushed diagnostics sit under
    // params.diagnostics and are read separately below.
    const auto codes = [](const json::Value& response) {
        std::vector<std::string> found;
        for (const auto& item : response.find("result")->find("items")->as_array())
            found.push_back(item.find("code")->as_string());
        return found;
    };
    // The order is the test: the same file is pulled as opened, after the unsaved edit and after
    // closing. Nothing is written to disk in between, so a change in the findings can only come
    // from the editor's text. The answer to id n is at index n - 1.
    const auto pulled = exchange({initialize(true), open(shapes, text), pull(2, shapes), implement, pull(3, shapes),
                                  notification("textDocument/didClose", document(shapes)), pull(4, shapes),
                                  pull(5, broken), request(6, "shutdown"), notification("exit")});
    ASSERT_EQ(pulled.size(), 6u) << result_.out;
    const auto& items = pulled[1].find("result")->find("items")->as_array();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].find("code")->as_string(), "VTN004");
    // Severity 3 is information in the protocol; the parse error further down has 1, an error.
    EXPECT_EQ(items[0].find("severity")->as_int(), 3);
    // The finding is placed on class Square, which lacks the method, not on Shape, which declares
    // it abstract.
    EXPECT_EQ(items[0].find("range")->find("start")->find("line")->as_int(), 9);
    // The rule's documentation, beside the executable, at the rule's own section.
    const std::string href = items[0].find("codeDescription")->find("href")->as_string();
    EXPECT_EQ(href, file_uri(std::string(VANTEL_SOURCE_DIR) + "/docs/rules.md") + "#vtn004-missing-abstract");
    // The unsaved edit counts: area is implemented (without calling super(), which is another finding).
    EXPECT_EQ(codes(pulled[2]), (std::vector<std::string>{"VTN005"}));
    EXPECT_EQ(codes(pulled[3]), (std::vector<std::string>{"VTN004"}));     // closed: the file on disk again
    // The parse error stands alone, with no rule findings beside it.
    EXPECT_EQ(codes(pulled[4]), (std::vector<std::string>{"parse-error"}));
    EXPECT_EQ(pulled[4].find("result")->find("items")->as_array()[0].find("severity")->as_int(), 1);

    // A client without pull diagnostics gets them pushed on open and change, and cleared on close.
    const auto pushed = exchange({initialize(false), open(shapes, text), implement,
                                  notification("textDocument/didClose", document(shapes)), request(4, "shutdown"),
                                  notification("exit")});
    // The initialize answer, one push each for open, change and close, then the shutdown answer.
    ASSERT_EQ(pushed.size(), 5u) << result_.out;
    for (std::size_t i : {1u, 2u, 3u}) EXPECT_EQ(pushed[i].find("method")->as_string(), "textDocument/publishDiagnostics");
    EXPECT_EQ(pushed[1].find("params")->find("diagnostics")->as_array().size(), 1u);
    // The push repeats the version sent with the change, by which a client can tell which state of
    // the text the findings belong to.
    EXPECT_EQ(pushed[2].find("params")->find("version")->as_int(), 2);
    EXPECT_EQ(pushed[2].find("params")->find("diagnostics")->as_array().at(0).find("code")->as_string(), "VTN005");
    // An empty list replaces what the editor shows. The file on disk still lacks the method, so
    // closing clears the findings here, where the pull above reports them again.
    EXPECT_TRUE(pushed[3].find("params")->find("diagnostics")->as_array().empty());
}

TEST_F(LspSession, TypeHierarchyGoesUpInC3OrderAndDownThroughTheChildIndex) {
    // Ring names Shape directly and also inherits it through Round. C3 gives Ring, Round, Shape,
    // with Shape once and after its subclass. The class lines, from 0, are 0, 4 and 8.
    ws_.write("shapes.py", "class Shape:\n    pass\n\n\nclass Round(Shape):\n    pass\n\n\nclass Ring(Round, Shape):\n"
                           "    pass\n");
    ws_.write("Other.java", "class Base {}\nclass Derived extends Base {}\n");
    const auto at = [](const std::string& uri, int line, int character) {
        return json::Object{{"textDocument", json::Object{{"uri", uri}}},
                            {"position", json::Object{{"line", line}, {"character", character}}}};
    };
    const std::string shapes = file_uri((ws_.path() / "shapes.py").string());
    const std::string java = file_uri((ws_.path() / "Other.java").string());
    // Position 9, 4 is in the body of Ring, not on its name, and still has to give the class
    // around it. Position 2, 0 is a blank line after Shape.
    auto out = exchange({initialize(true), request(2, "textDocument/prepareTypeHierarchy", at(shapes, 9, 4)),
                         request(3, "textDocument/prepareTypeHierarchy", at(shapes, 2, 0)),
                         request(4, "textDocument/prepareTypeHierarchy", at(java, 1, 8))});
    ASSERT_EQ(out.size(), 4u) << result_.out;
    // A copy, as out is assigned anew below and a reference into it would dangle.
    const json::Value ring = out[1].find("result")->as_array().at(0);
    EXPECT_EQ(ring.find("name")->as_string(), "Ring");
    EXPECT_EQ(ring.find("kind")->as_int(), 5);
    EXPECT_EQ(ring.find("range")->find("start")->find("line")->as_int(), 8);
    EXPECT_TRUE(out[2].find("result")->is_null());  // between classes
    const json::Value derived = out[3].find("result")->as_array().at(0);
    EXPECT_EQ(derived.find("name")->as_string(), "Derived");

    const auto names = [](const json::Value& response) {
        std::vector<std::string> found;
        for (const auto& item : response.find("result")->as_array()) found.push_back(item.find("name")->as_string());
        return found;
    };
    // The items go to a new server process that did not issue them, so whatever it needs to find
    // the class again must be in the item itself.
    out = exchange({initialize(true), request(2, "typeHierarchy/supertypes", json::Object{{"item", ring}}),
                    request(3, "typeHierarchy/subtypes", json::Object{{"item", ring}}),
                    request(4, "typeHierarchy/supertypes", json::Object{{"item", derived}})});
    ASSERT_EQ(out.size(), 4u) << result_.out;
    EXPECT_EQ(names(out[1]), (std::vector<std::string>{"Round", "Shape"}));
    EXPECT_TRUE(names(out[2]).empty());
    EXPECT_EQ(names(out[3]), (std::vector<std::string>{"Base"}));
    const json::Value shape = json::Object{
        {"name", "Shape"},
        {"data", json::Object{{"name", "Shape"}, {"file", (ws_.path() / "shapes.py").string()}, {"line", 1},
                              {"bases", json::Array{}}}}};
    out = exchange({initialize(true), request(2, "typeHierarchy/subtypes", json::Object{{"item", shape}})});
    ASSERT_EQ(out.size(), 2u) << result_.out;
    auto below = names(out[1]);
    // Sorted because the order of the subtypes is not part of what is checked.
    std::sort(below.begin(), below.end());
    EXPECT_EQ(below, (std::vector<std::string>{"Ring", "Round"}));
}

TEST_F(LspSession, GoToSuperImplementationsSymbolsAndIndexingProgress) {
    // The def lines, counted from 0, are 1 for Base.run, 6 for Child.run and 11 for
    // GrandChild.run; the classes start at 0, 5 and 10.
    ws_.write("app.py", "class Base:\n    def run(self):\n        return 1\n\n\nclass Child(Base):\n    def run(self):\n"
                        "        return 2\n\n\nclass GrandChild(Child):\n    def run(self):\n        return 3\n");
    const std::string app = file_uri((ws_.path() / "app.py").string());
    const auto at = [&](int line, int character) {
        return json::Object{{"textDocument", json::Object{{"uri", app}}},
                            {"position", json::Object{{"line", line}, {"character", character}}}};
    };
    const auto lines = [](const json::Value& response) {
        std::vector<std::int64_t> found;
        for (const auto& place : response.find("result")->as_array())
            found.push_back(place.find("range")->find("start")->find("line")->as_int());
        std::sort(found.begin(), found.end());
        return found;
    };
    // Entry 3 of the request is params and entry 1 of that is capabilities, so a new entry placed
    // ahead of either in the helpers would break this. Progress is reported to a client that
    // declares window.workDoneProgress.
    json::Value init = initialize(false);
    init.as_object()[3].second.as_object()[1].second.as_object().emplace_back(
        "window", json::Object{{"workDoneProgress", true}});
    // The reply with id "vantel-1" is written before the server has asked, since the input is
    // fixed beforehand, and so it must repeat the id the server gives its create request. Eleven
    // messages come back: initialize, the create request, three progress notifications and the
    // answers to ids 2 to 7, so the answer to id n is at index n + 3.
    const auto out = exchange(
        {init, notification("initialized"),
         json::Object{{"jsonrpc", "2.0"}, {"id", "vantel-1"}, {"result", nullptr}},  // the client grants the token
         request(2, "textDocument/declaration", at(6, 8)), request(3, "textDocument/declaration", at(1, 8)),
         request(4, "textDocument/implementation", at(1, 8)), request(5, "textDocument/implementation", at(5, 8)),
         request(6, "workspace/symbol", json::Object{{"query", "child"}}), request(7, "shutdown"),
         notification("exit")});
    ASSERT_EQ(out.size(), 11u) << result_.out;
    EXPECT_EQ(out[1].find("method")->as_string(), "window/workDoneProgress/create");
    std::vector<std::string> kinds;
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(out[i].find("method")->as_string(), "$/progress");
        kinds.push_back(out[i].find("params")->find("value")->find("kind")->as_string());
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"begin", "report", "end"}));
    EXPECT_EQ(lines(out[5]), (std::vector<std::int64_t>{1}));  // Child.run overrides Base.run
    EXPECT_TRUE(out[6].find("result")->is_null());              // Base.run overrides nothing
    EXPECT_EQ(lines(out[7]), (std::vector<std::int64_t>{6, 11}));
    EXPECT_EQ(lines(out[8]), (std::vector<std::int64_t>{10}));  // on the class: its subclasses
    std::vector<std::string> symbols;
    for (const auto& symbol : out[9].find("result")->as_array()) symbols.push_back(symbol.find("name")->as_string());
    std::sort(symbols.begin(), symbols.end());
    // The lower-case query "child" finds both names, so the search ignores case and matches inside
    // a name; Base is left out.
    EXPECT_EQ(symbols, (std::vector<std::string>{"Child", "GrandChild"}));
}

TEST_F(LspSession, CodeLensesSayWhatEachMethodOverridesAndOpenIt) {
    ws_.write("app.py", "class Base:\n    def run(self):\n        return 1\n\n\nclass Child(Base):\n    def run(self):\n"
                        "        return super().run()\n\n\nclass GrandChild(Child):\n    def run(self):\n        return 3\n");
    const std::string app = file_uri((ws_.path() / "app.py").string());
    const json::Value base_run = json::Object{
        {"uri", app},
        {"range", json::Object{{"start", json::Object{{"line", 1}, {"character", 0}}},
                               {"end", json::Object{{"line", 2}, {"character", 0}}}}}};
    // Five messages for four requests: the first executeCommand makes the server send
    // window/showDocument before its own answer. The client does not reply to that request, and
    // the answer arrives all the same.
    const auto out = exchange(
        {initialize(true), request(2, "textDocument/codeLens", json::Object{{"textDocument", json::Object{{"uri", app}}}}),
         request(3, "workspace/executeCommand",
                 json::Object{{"command", "vantel.openLocation"}, {"arguments", json::Array{base_run}}}),
         request(4, "workspace/executeCommand", json::Object{{"command", "rm -rf"}})});
    ASSERT_EQ(out.size(), 5u) << result_.out;
    std::vector<std::string> lenses;
    for (const auto& lens : out[1].find("result")->as_array())
        lenses.push_back(std::to_string(lens.find("range")->find("start")->find("line")->as_int()) + " " +
                         lens.find("command")->find("title")->as_string());
    EXPECT_EQ(lenses, (std::vector<std::string>{"1 overridden in 2 classes", "6 overrides Base.run",
                                                "6 super() \xE2\x86\x92 Base.run", "6 overridden in 1 class",
                                                "11 overrides Child.run"}));
    // The same in a tree-sitter language, whose classes carry no super() calls.
    ws_.write("Shapes.java", "class Shape {\n  void draw() {}\n}\nclass Circle extends Shape {\n  void draw() {}\n}\n");
    const auto java = exchange({initialize(true), request(2, "textDocument/codeLens",
                                                          json::Object{{"textDocument", json::Object{{"uri", file_uri((ws_.path() / "Shapes.java").string())}}}})});
    ASSERT_EQ(java.size(), 2u) << result_.out;
    std::vector<std::string> java_lenses;
    for (const auto& lens : java[1].find("result")->as_array())
        java_lenses.push_back(std::to_string(lens.find("range")->find("start")->find("line")->as_int()) + " " +
                              lens.find("command")->find("title")->as_string());
    EXPECT_EQ(java_lenses, (std::vector<std::string>{"1 overridden in 1 class", "4 overrides Shape.draw"}));
    // Entry 1 of the lenses is "6 overrides Base.run", whose argument is the place to open. The
    // reference stays valid because the Java answers went into a list of their own and out was not
    // reassigned.
    const json::Value& open = out[1].find("result")->as_array()[1].find("command")->find("arguments")->as_array()[0];
    EXPECT_EQ(open.find("range")->find("start")->find("line")->as_int(), 1);  // Base.run
    EXPECT_EQ(out[2].find("method")->as_string(), "window/showDocument");
    EXPECT_EQ(out[2].find("params")->find("uri")->as_string(), app);
    EXPECT_TRUE(out[3].find("result")->is_null());
    // An unknown command name is reported as invalid parameters, not as an unknown method, since
    // workspace/executeCommand itself is known.
    EXPECT_EQ(error_code(out[4]), -32602);
}

TEST_F(LspSession, CallHierarchyFromTheCallerIndexAndTheCallChain) {
    // Lines from 0: run is on 1 and calls step on 2, step is on 4, main is on 8 and calls helper
    // on 9 and 10, and helper is on 13.
    ws_.write("app.py", "class Base:\n    def run(self):\n        return self.step()\n\n    def step(self):\n        return 1\n"
                        "\n\ndef main():\n    helper()\n    return helper()\n\n\ndef helper():\n    return 2\n");
    const std::string app = file_uri((ws_.path() / "app.py").string());
    const auto at = [&](int line, int character) {
        return json::Object{{"textDocument", json::Object{{"uri", app}}},
                            {"position", json::Object{{"line", line}, {"character", character}}}};
    };
    // The positions are in the body of step, in the body of helper, on the name run, and on the
    // helper call inside main. The last one has to give main, the function around the call, as the
    // outgoing calls below show.
    auto out = exchange({initialize(true), request(2, "textDocument/prepareCallHierarchy", at(5, 8)),
                         request(3, "textDocument/prepareCallHierarchy", at(14, 4)),
                         request(4, "textDocument/prepareCallHierarchy", at(1, 8)),
                         request(5, "textDocument/prepareCallHierarchy", at(9, 4))});
    ASSERT_EQ(out.size(), 5u) << result_.out;
    std::vector<json::Value> items;
    for (std::size_t i = 1; i < 5; ++i) items.push_back(out[i].find("result")->as_array().at(0));
    EXPECT_EQ(items[0].find("name")->as_string(), "step");
    // Kind 6 is a method and kind 12, below, a function, so step and helper are told apart by the
    // class around step.
    EXPECT_EQ(items[0].find("kind")->as_int(), 6);
    EXPECT_EQ(items[0].find("range")->find("start")->find("line")->as_int(), 4);  // the def line
    EXPECT_EQ(items[1].find("name")->as_string(), "helper");
    EXPECT_EQ(items[1].find("kind")->as_int(), 12);

    out = exchange({initialize(true), request(2, "callHierarchy/incomingCalls", json::Object{{"item", items[0]}}),
                    request(3, "callHierarchy/incomingCalls", json::Object{{"item", items[1]}}),
                    request(4, "callHierarchy/outgoingCalls", json::Object{{"item", items[2]}}),
                    request(5, "callHierarchy/outgoingCalls", json::Object{{"item", items[3]}})});
    ASSERT_EQ(out.size(), 5u) << result_.out;
    const auto summary = [](const json::Value& response, const char* side) {
        std::vector<std::string> found;
        for (const auto& call : response.find("result")->as_array()) {
            std::string text = call.find(side)->find("name")->as_string() + "@" +
                               std::to_string(call.find(side)->find("range")->find("start")->find("line")->as_int()) + " from";
            for (const auto& range : call.find("fromRanges")->as_array())
                text += " " + std::to_string(range.find("start")->find("line")->as_int());
            found.push_back(text);
        }
        return found;
    };
    EXPECT_EQ(summary(out[1], "from"), (std::vector<std::string>{"run@1 from 2"}));
    // Two calls from the same function make one entry with two ranges, not two entries.
    EXPECT_EQ(summary(out[2], "from"), (std::vector<std::string>{"main@8 from 9 10"}));
    EXPECT_EQ(summary(out[3], "to"), (std::vector<std::string>{"step@4 from 2"}));
    EXPECT_EQ(summary(out[4], "to"), (std::vector<std::string>{"helper@13 from 9 10"}));
}

// Each workspace folder is a workspace of its own: a class of one folder
// does not see the other's, and symbols come from both.
TEST_F(LspSession, EachFolderIsItsOwnWorkspace) {
    testing::TempDir second;
    // Base exists in this folder alone, while FromB in the other folder names it as its base too.
    // If the folders shared an index, FromB would find it.
    ws_.write("a.py", "class Base:\n    pass\n\n\nclass FromA(Base):\n    pass\n");
    second.write("b.py", "class FromB(Base):\n    pass\n");
    json::Value init = initialize(true);
    // Adds the second folder by looking up the keys, so this does not depend on the order of the
    // entries.
    for (auto& [key, value] : init.as_object())
        if (key == "params")
            for (auto& [name, folders] : value.as_object())
                if (name == "workspaceFolders")
                    folders.as_array().push_back(json::Object{{"uri", file_uri(second.path().string())}, {"name", "b"}});
    const auto out = exchange(
        {init, request(2, "workspace/symbol", json::Object{{"query", "from"}}),
         request(3, "textDocument/prepareTypeHierarchy",
                 json::Object{{"textDocument", json::Object{{"uri", file_uri((second.path() / "b.py").string())}}},
                              {"position", json::Object{{"line", 0}, {"character", 6}}}})});
    ASSERT_EQ(out.size(), 3u) << result_.out;
    std::vector<std::string> symbols;
    for (const auto& symbol : out[1].find("result")->as_array()) symbols.push_back(symbol.find("name")->as_string());
    std::sort(symbols.begin(), symbols.end());
    EXPECT_EQ(symbols, (std::vector<std::string>{"FromA", "FromB"}));
    const json::Value item = out[2].find("result")->as_array().at(0);
    // The same init opens both folders again, so an empty answer cannot come from the first folder
    // being absent.
    const auto up = exchange({init, request(2, "typeHierarchy/supertypes", json::Object{{"item", item}})});
    ASSERT_EQ(up.size(), 2u) << result_.out;
    EXPECT_TRUE(up[1].find("result")->as_array().empty());  // Base is the other folder's
}

}  // namespace
}  // namespace vantel::lsp
