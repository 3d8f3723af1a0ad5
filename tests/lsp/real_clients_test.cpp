// `vantel lsp` driven by real editors' own LSP clients, headless: Vim 9's
// channel in "lsp" mode and Neovim's built-in client (both from Debian; the
// scripts are in tests/lsp/clients/). Each opens a document, edits it without
// saving, and asks for diagnostics (before and after the edit), the type
// and call hierarchies, implementations and code lenses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

// The name travels as $0 rather than inside the script text, so the shell never parses it as code.
// An exit status of zero means command -v found the program.
bool on_path(const std::string& program) {
    return testing::run_process({"/bin/sh", "-c", "command -v \"$0\" >/dev/null", program}, "").exit_status == 0;
}

// Diagnostic codes in the order the server sent them. A response without a result or without items
// gives an empty list, so the caller's comparison fails with readable output instead of
// dereferencing null.
std::vector<std::string> codes(const json::Value& response) {
    std::vector<std::string> found;
    const json::Value* result = response.find("result");
    if (!result || !result->find("items")) return found;
    for (const auto& item : result->find("items")->as_array()) found.push_back(item.find("code")->as_string());
    return found;
}

// One editor to drive: program is looked up on the path to decide whether to skip, while argv is
// the full command line, starting with the program again. The name becomes part of the test's
// name, so GoogleTest needs it to be alphanumeric.
struct Client {
    std::string name, program;
    std::vector<std::string> argv;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Client.
void PrintTo(const Client& client, std::ostream* os) { *os << client.name; }

class RealClients : public ::testing::TestWithParam<Client> {};

// The editor's script does the talking and writes the collected responses to one JSON file, keyed
// by request; this body starts the editor, waits for it, then checks that file.
TEST_P(RealClients, SeeUnsavedEditsInEveryFeature) {
    const Client& client = GetParam();
    if (!on_path(client.program)) GTEST_SKIP() << client.program << " is not installed (./test installs it)";
    testing::TempDir ws, cache, home;
    ws.write("shapes.py",
             "from abc import ABC, abstractmethod\n\n\nclass Shape(ABC):\n    @abstractmethod\n    def area(self):\n"
             "        ...\n\n    def double(self):\n        return 2 * self.area()\n\n\nclass Square(Shape):\n"
             "    pass\n");
    const fs::path out = home.path() / "out.json";
    // An editor that waits forever for a response is ended after 120 seconds, so the test fails
    // instead of hanging.
    std::vector<std::string> argv = {"/usr/bin/timeout", "120"};
    argv.insert(argv.end(), client.argv.begin(), client.argv.end());
    // The scripts learn the server, workspace and output file from the environment. HOME and the
    // XDG directories point into a temporary directory, which keeps the user's own editor settings
    // and state out of the run.
    const auto run = testing::run_process(
        argv, "",
        {"VANTEL_EXECUTABLE=" + std::string(VANTEL_EXECUTABLE), "VANTEL_TEST_WS=" + ws.path().string(),
         "VANTEL_TEST_OUT=" + out.string(), "VANTEL_INDEX_CACHE_DIR=" + cache.path().string(),
         "HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + home.path().string(),
         "XDG_DATA_HOME=" + home.path().string(), "XDG_STATE_HOME=" + home.path().string()});
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    // Stops here because empty text is malformed JSON and would make the parse below throw; the
    // editor's own output is the useful clue.
    ASSERT_FALSE(text.str().empty()) << client.name << " wrote nothing; exit " << run.exit_status << "\n"
                                     << run.out << run.err;
    const json::Value results = json::parse(text.str());
    SCOPED_TRACE(text.str());
    // Whole lists are compared, so an extra finding fails as surely as a missing one. On disk
    // Square inherits the abstract area without implementing it.
    EXPECT_EQ(codes(*results.find("before")), std::vector<std::string>{"VTN004"});
    // Unsaved, Square implements area: no longer missing (but it skips super(), another finding).
    EXPECT_EQ(codes(*results.find("after")), std::vector<std::string>{"VTN005"});
    const json::Value& prepared = *results.find("prepared")->find("result");
    ASSERT_TRUE(prepared.is_array() && !prepared.as_array().empty());
    EXPECT_EQ(prepared.as_array()[0].find("name")->as_string(), "Square");
    std::vector<std::string> supertypes;
    for (const auto& item : results.find("supertypes")->find("result")->as_array())
        supertypes.push_back(item.find("name")->as_string());
    // Only the first supertype is compared, so further ones may follow Shape.
    ASSERT_FALSE(supertypes.empty());
    EXPECT_EQ(supertypes[0], "Shape");
    const auto start_line = [](const json::Value& range) { return range.find("start")->find("line")->as_int(); };
    // Square.area exists only in the unsaved text, at line 15.
    const auto& implementations = results.find("implementation")->find("result")->as_array();
    ASSERT_EQ(implementations.size(), 1u);
    EXPECT_EQ(start_line(*implementations[0].find("range")), 15);
    std::vector<std::string> lenses;
    for (const auto& lens : results.find("lenses")->find("result")->as_array())
        lenses.push_back(std::to_string(start_line(*lens.find("range"))) + " " + lens.find("command")->find("title")->as_string());
    // An abstract method counts no overriders (its implementations are asked for above).
    EXPECT_EQ(lenses, (std::vector<std::string>{"15 overrides Shape.area"}));
    const auto& incoming = results.find("incoming")->find("result")->as_array();
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_EQ(incoming[0].find("from")->find("name")->as_string(), "double");
    EXPECT_EQ(start_line(incoming[0].find("fromRanges")->as_array().at(0)), 9);
}

const std::string kClients = std::string(VANTEL_SOURCE_DIR) + "/tests/lsp/clients/";

// With -u NONE and -i NONE neither editor reads a startup file or saved history. Vim also needs
// -N, since -u NONE would otherwise leave it in compatible mode. The last argument names the
// instances, as in Editors/RealClients.SeeUnsavedEditsInEveryFeature/Vim.
INSTANTIATE_TEST_SUITE_P(
    Editors, RealClients,
    ::testing::Values(Client{"Vim", "vim", {"vim", "-N", "-u", "NONE", "-i", "NONE", "-es", "-S", kClients + "vim_client.vim"}},
                      Client{"Neovim", "nvim",
                             {"nvim", "--headless", "-u", "NONE", "-i", "NONE", "-c", "luafile " + kClients + "nvim_client.lua"}}),
    [](const ::testing::TestParamInfo<Client>& info) { return info.param.name; });

}  // namespace
}  // namespace vantel
