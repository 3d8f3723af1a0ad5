// The request loop fed lines of arbitrary bytes, one long-lived set of
// sessions for the whole run, as the backend lives for an editor window:
// every line gets one JSON answer, nothing crashes. Paths in requests are
// kept inside a small workspace of the fuzzer's own, so that no request walks
// or reads the machine's files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "request_service/request_loop.h"

namespace {

using namespace vantel;

const std::string& workspace_root() {
    static const std::string root = fuzzing::make_workspace(
        {{"base.py", "class Base:\n    def run(self):\n        pass\n"},
         {"pkg/child.py", "from base import Base\n\nclass Child(Base):\n    def run(self):\n        super().run()\n"},
         {"Shapes.java", "class Shape {}\nclass Circle extends Shape { void draw() {} }\n"}});
    return root;
}

// A path member is moved under the workspace, keeping its last name.
void confine(json::Value& request) {
    if (!request.is_object()) return;
    for (const char* name : {"file_path", "workspace_root", "file", "cache_dir"}) {
        auto* member = const_cast<json::Value*>(request.find(name));  // the harness edits its own copy
        if (!member || !member->is_string()) continue;
        std::string path = member->as_string();
        const std::size_t slash = path.find_last_of('/');
        if (slash != std::string::npos) path = path.substr(slash + 1);
        *member = json::Value(std::string(name) == "workspace_root" ? workspace_root() : workspace_root() + "/" + path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static workspace::WorkspaceSessions sessions;
    (void)workspace_root();
    for (std::string_view line : fuzzing::lines_of(std::string_view(reinterpret_cast<const char*>(data), size))) {
        std::string text(line);
        try {
            json::Value request = json::parse(line);
            confine(request);
            text = json::to_string(request);
        } catch (...) {
            // Not JSON: handed over as it is, to be answered as malformed.
        }
        const auto answer = request_service::handle_line(sessions, text);
        if (answer && !json::parse(*answer).is_object()) __builtin_trap();
    }
    return 0;
}
