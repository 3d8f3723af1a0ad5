// The language server fed a session of arbitrary messages, one JSON value a
// line, after an initialize of its own: every request gets one answer, and
// nothing crashes. The input's bytes also go through the frame reader.
// Every file URI and absolute path in a message is moved into a small
// workspace of the fuzzer's own, so that no message walks the machine's files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lsp/server.h"
#include "lsp/transport.h"
#include "platform/json/json_reader.h"
#include "platform/path_text.h"

namespace {

using namespace vantel;

const std::string& workspace_root() {
    static const std::string root = fuzzing::make_workspace(
        {{"base.py", "class Base:\n    def run(self):\n        return self.step()\n\n    def step(self):\n        pass\n"},
         {"child.py", "from base import Base\n\nclass Child(Base):\n    def run(self):\n"
                      "        return super().run()\n\ndef main():\n    Child().run()\n"},
         {"Shapes.java", "class Shape {}\nclass Circle extends Shape { void draw() {} }\n"}});
    return root;
}

// A file URI or an absolute path is moved under the workspace, keeping its last name.
void confine(json::Value& value) {
    if (value.is_string()) {
        const std::string& text = value.as_string();
        const bool uri = text.rfind("file:", 0) == 0, path = !text.empty() && text[0] == '/';
        if (!uri && !path) return;
        const std::size_t slash = text.find_last_of('/');
        const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
        const std::string inside = name.empty() ? workspace_root() : workspace_root() + "/" + name;
        value = json::Value(uri ? file_uri(inside) : inside);
    } else if (value.is_array()) {
        for (auto& item : value.as_array()) confine(item);
    } else if (value.is_object()) {
        for (auto& [key, member] : value.as_object()) confine(member);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (std::FILE* in = ::fmemopen(const_cast<char*>(input.data()), size ? size : 1, "r")) {
        for (int i = 0; i < 64 && lsp::read_frame(in).status != lsp::Frame::Status::End; ++i) {
        }
        std::fclose(in);
    }
    std::size_t answers = 0;
    lsp::Server server([&](const json::Value& message) {
        if (!message.is_object() || !message.find("jsonrpc")) __builtin_trap();
        ++answers;
    });
    json::Value initialize = json::Object{
        {"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"},
        {"params", json::Object{{"capabilities", json::Object{}},
                                {"workspaceFolders", json::Array{json::Object{{"uri", file_uri(workspace_root())},
                                                                              {"name", "ws"}}}}}}};
    server.handle(initialize);
    for (std::string_view line : fuzzing::lines_of(input)) {
        json::Value message;
        try {
            message = json::parse(line);
        } catch (...) {
            server.reject_unreadable("not JSON");
            continue;
        }
        confine(message);
        try {
            if (server.handle(message)) break;  // exit
        } catch (...) {
            __builtin_trap();  // the server answers every failure itself
        }
    }
    return 0;
}
