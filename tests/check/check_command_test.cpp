// `vantel check` end to end through the real executable, on a fixture
// workspace with a finding of each rule that real code can raise, a
// suppressed one, a configured-off one, a test file and a file that does not
// parse: the report in every format against golden files, exit codes, the
// SARIF log through Microsoft's SARIF validator, and bad input.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "support/cpython.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CheckCommand : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(fs::path(VANTEL_SOURCE_DIR) / "tests/check/fixtures/workspace", root(), fs::copy_options::recursive);
    }
    fs::path root() const { return ws_.path() / "workspace"; }
    // `vantel check ARGS` run in `directory` (the workspace unless given).
    testing::ProcessResult check(const std::vector<std::string>& args, const fs::path& directory = {}) const {
        std::string command = "cd \"$0\" && exec \"$1\" check";
        for (std::size_t i = 0; i < args.size(); ++i) command += " \"${" + std::to_string(i + 2) + "}\"";
        std::vector<std::string> argv = {"/bin/sh", "-c", command, directory.empty() ? root().string() : directory.string(),
                                         VANTEL_EXECUTABLE};
        argv.insert(argv.end(), args.begin(), args.end());
        return testing::run_process(argv, "", {"VANTEL_INDEX_CACHE_DIR=" + cache_.path().string()});
    }
    // The report with this machine's workspace path replaced, for golden files.
    std::string portable(std::string text) const {
        const std::string here = root().string();
        for (std::size_t at; (at = text.find(here)) != std::string::npos;) text.replace(at, here.size(), "/WORKSPACE");
        return text;
    }
    void expect_golden(const std::string& name, const std::string& text) const {
        const fs::path golden = fs::path(VANTEL_SOURCE_DIR) / "tests/check/golden" / name;
        if (std::getenv("VANTEL_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text;
        EXPECT_EQ(text, read_text(golden)) << "golden file " << name << " (VANTEL_UPDATE_GOLDEN=1 rewrites it)";
    }

    testing::TempDir ws_, cache_;
};

TEST_F(CheckCommand, EachFormatGivesItsGoldenReport) {
    const struct {
        std::string format, golden;
    } formats[] = {{"concise", "concise.txt"}, {"json", "report.json"}, {"json-lines", "report.jsonl"},
                   {"github", "github.txt"},   {"sarif", "report.sarif"}};
    for (const auto& [format, golden] : formats) {
        SCOPED_TRACE(format);
        const auto result = check({"--output-format", format});
        EXPECT_EQ(result.exit_status, 1) << result.err;
        expect_golden(golden, portable(result.out));
    }
    // The same report written to a file, and the same again from the cache the first run left.
    const auto to_file = check({"--output-format", "json", "--output-file", "out/report.json"});
    ASSERT_EQ(to_file.exit_status, 2) << "no such directory";  // out/ does not exist
    fs::create_directory(root() / "out");
    const auto written = check({"--output-format", "json", "--output-file", "out/report.json"});
    EXPECT_EQ(written.exit_status, 1);
    EXPECT_EQ(written.out, "");
    EXPECT_NE(written.err.find("(warm)"), std::string::npos) << written.err;
    expect_golden("report.json", portable(read_text(root() / "out/report.json")));
}

TEST_F(CheckCommand, ExitCodesFollowTheThresholdAndTheSelection) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string first_line;  // of the concise report
    } cases[] = {
        {{}, 1, "pkg/broken.py:4:12: parse-error SyntaxError: invalid syntax"},
        {{"--exit-zero"}, 0, "pkg/broken.py:4:12: parse-error SyntaxError: invalid syntax"},
        // Only informational findings: below "warning" they are reported but do not fail the run.
        {{"--select", "VTN004,vtn005", "--ignore", "parse-error", "--severity-threshold", "warning"}, 0,
         "pkg/setup_chain.py:15:5: VTN005 Right.setup() does not call super().setup() but is not the last class "
         "in the MRO to define it"},
        {{"--select", "VTN004,VTN005", "--ignore", "Parse-Error"}, 1,
         "pkg/setup_chain.py:15:5: VTN005 Right.setup() does not call super().setup() but is not the last class "
         "in the MRO to define it"},
        // The test file's finding is a hint: it fails only at the hint threshold.
        {{"tests", "--severity-threshold", "info"}, 0,
         "tests/test_shapes.py:4:1: VTN004 FakeShape does not implement abstract method 'area' from Shape [test file]"},
        {{"tests", "--severity-threshold", "hint"}, 1,
         "tests/test_shapes.py:4:1: VTN004 FakeShape does not implement abstract method 'area' from Shape [test file]"},
        // The configuration switches VTN010 off; the command line turns it on again.
        {{"pkg/more.py", "--select", "VTN010"}, 1, "pkg/more.py:9:1: VTN010 English does not implement protocol member 'greet' from Greeter"},
        {{"pkg/more.py"}, 0, "No findings in 1 file."},
        // A file that does not parse is reported whatever is selected.
        {{"--select", "VTN010", "pkg/broken.py"}, 1, "pkg/broken.py:4:12: parse-error SyntaxError: invalid syntax"},
        {{"--ignore", "VTN002,VTN003,VTN004,VTN005,VTN006,VTN007", "pkg/shapes.py", "pkg/cycles.py"}, 0,
         "No findings in 2 files."},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        SCOPED_TRACE(label);
        const auto result = check(c.args);
        EXPECT_EQ(result.exit_status, c.status) << result.err;
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.first_line);
    }
    // From a subdirectory with the root named: paths are the workspace's, the selection is by path.
    const auto from_below = check({"--root", "..", "."}, root() / "tests");
    EXPECT_EQ(from_below.exit_status, 0);  // a hint only
    EXPECT_EQ(testing::lines_of(from_below.out).size(), 2u) << from_below.out;
}

TEST_F(CheckCommand, BadInputIsAUsageErrorWithAClearMessage) {
    fs::create_directory(root() / "readonly");
    ::chmod((root() / "readonly").c_str(), 0500);
    const bool root_user = ::geteuid() == 0;  // root writes anywhere
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--root", "no/such/dir"}, "is not a directory"},
        {{"no_such_file.py"}, "'no_such_file.py' does not exist"},
        {{"/"}, "is outside the workspace root"},
        {{"--select", "VTN001,VTN099"}, "unknown rule code 'VTN099'"},
        {{"--output-format", "xml"}, "unknown output format 'xml'"},
        {{"--severity-threshold", "fatal"}, "unknown severity 'fatal'"},
        {{"--select"}, "option --select needs a value"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--output-file", "no/such/dir/out.txt"}, "cannot write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto result = check(c.args);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    if (!root_user) {
        const auto result = check({"--output-file", "readonly/out.txt"});
        EXPECT_EQ(result.exit_status, 2);
    }
    std::ofstream(root() / "pyproject.toml", std::ios::app) << "[tool.vantel\nignore = 3\n";
    const auto bad_config = check({});
    EXPECT_EQ(bad_config.exit_status, 2);
    EXPECT_NE(bad_config.err.find("the configuration cannot be read: pyproject.toml:"), std::string::npos)
        << bad_config.err;
    const auto help = check({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.out.find("--severity-threshold"), std::string::npos);
}

// The name-collision rule needs a class of an installed package that names a
// workspace class as its base: a virtual environment with such a package.
TEST_F(CheckCommand, AnInstalledClassNamingAWorkspaceClassIsANameCollision) {
    const auto python = testing::find_cpython312();
    if (!python) GTEST_SKIP() << "no CPython 3.12 to make a virtual environment with";
    const fs::path env = ws_.path() / "env";
    ASSERT_EQ(testing::run_process({*python, "-m", "venv", "--without-pip", env.string()}, "").exit_status, 0);
    const auto site = testing::run_process(
        {(env / "bin/python").string(), "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])"}, "");
    const fs::path package = fs::path(testing::lines_of(site.out).at(0)) / "extpkg";
    fs::create_directories(package);
    std::ofstream(package / "__init__.py") << "from pkg.providers import Provider\n\n\nclass BaseProvider(Provider):\n"
                                              "    def provide(self):\n        return 1\n";
    std::ofstream(root() / "pkg/providers.py") << "from extpkg import BaseProvider\n\n\nclass Provider(BaseProvider):\n"
                                                  "    pass\n";
    const auto result = testing::run_process(
        {VANTEL_EXECUTABLE, "check", "--root", root().string(), "--select", "VTN008", "--ignore", "parse-error"}, "",
        {"VANTEL_INDEX_CACHE_DIR=" + cache_.path().string(), "VANTEL_PYTHON=" + (env / "bin/python").string()});
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_EQ(testing::lines_of(result.out).at(0),
              "pkg/providers.py:4:1: VTN008 Class 'Provider' also exists in " + (package / "__init__.py").string());
}

// On a terminal, standard error gets a progress line that rewrites itself
// (files done of the total); through a pipe it does not.
TEST_F(CheckCommand, ProgressIsShownOnATerminalOnly) {
    if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no script(1) to give the run a terminal";
    const std::string command = "cd '" + root().string() + "' && VANTEL_INDEX_CACHE_DIR='" + cache_.path().string() +
                                "' '" + VANTEL_EXECUTABLE + "' check --exit-zero pkg";
    const auto on_terminal = testing::run_process({"/usr/bin/script", "-qec", command, "/dev/null"}, "");
    EXPECT_NE(on_terminal.out.find("\r\x1b[Kvantel check: 0/7 files, "), std::string::npos) << on_terminal.out;
    EXPECT_NE(on_terminal.out.find("vantel check: 7/7 files, "), std::string::npos);
    const auto piped = check({"--exit-zero", "pkg"});
    EXPECT_EQ(piped.err.find("\x1b[K"), std::string::npos) << piped.err;
}

// Each annotation line as GitHub's workflow commands define it: a command,
// its properties with ',' and ':' escaped, then '::' and the message.
TEST_F(CheckCommand, GithubLinesAreWorkflowAnnotations) {
    std::ofstream(root() / "pkg" / "odd, name: here.py") << "class A(Missing):\n    pass\nclass B(A):\n    pass\n"
                                                         << "class C(B, A, B):\n    pass\n";
    const auto result = check({"--output-format", "github", "--exit-zero"});
    EXPECT_EQ(result.exit_status, 0);
    const std::regex annotation(
        R"(::(error|warning|notice) file=([^,:%]|%2C|%3A|%25|%0D|%0A)+,line=[1-9][0-9]*,col=[1-9][0-9]*,)"
        R"(title=([^,:%]|%2C|%3A|%25|%0D|%0A)+::([^\r\n%]|%25|%0D|%0A)*)");
    const auto lines = testing::lines_of(result.out);
    ASSERT_GE(lines.size(), 10u);
    bool escaped = false;
    for (const auto& line : lines) {
        EXPECT_TRUE(std::regex_match(line, annotation)) << line;
        escaped = escaped || line.find("file=pkg/odd%2C name%3A here.py,") != std::string::npos;
    }
    EXPECT_TRUE(escaped) << result.out;
}

// The SARIF log through Microsoft's SARIF Multitool, which reports schema
// violations and broken rules of the standard as results of its own (and
// exits 0 even then): any result of level "error" fails the test.
TEST_F(CheckCommand, SarifPassesTheSarifValidator) {
    const fs::path validator = fs::path(VANTEL_SOURCE_DIR) / "third_party/npm/sarif-multitool-linux/Sarif.Multitool";
    if (!fs::exists(validator)) GTEST_SKIP() << "the SARIF validator is not installed (./test installs it)";
    const auto result = check({"--output-format", "sarif", "--output-file", "report.sarif"});
    ASSERT_EQ(result.exit_status, 1) << result.err;
    const fs::path log = ws_.path() / "validation.sarif";
    const auto validation = testing::run_process(
        {validator.string(), "validate", (root() / "report.sarif").string(), "--output", log.string(), "--log",
         "ForceOverwrite"},
        "", {"DOTNET_SYSTEM_GLOBALIZATION_INVARIANT=1", "HOME=" + ws_.path().string()});
    ASSERT_EQ(validation.exit_status, 0) << validation.out << validation.err;
    const json::Value findings = json::parse(read_text(log));
    const auto& results = findings.find("runs")->as_array().at(0).find("results")->as_array();
    for (const auto& r : results) {
        const auto* level = r.find("level");
        EXPECT_FALSE(level && level->as_string() == "error") << json::to_string(r);
    }
    // Suppressed findings stay in the log, marked as suppressed in the source.
    const json::Value sarif = json::parse(read_text(root() / "report.sarif"));
    std::size_t suppressed = 0;
    for (const auto& r : sarif.find("runs")->as_array().at(0).find("results")->as_array())
        suppressed += r.find("suppressions") != nullptr;
    EXPECT_EQ(suppressed, 1u);
    // Fingerprints do not move with the line: the same finding one line lower keeps its own.
    const std::string before = read_text(root() / "report.sarif");
    const std::string shapes = read_text(root() / "pkg/shapes.py");
    std::ofstream(root() / "pkg/shapes.py", std::ios::trunc) << "# moved down\n" << shapes;
    ASSERT_EQ(check({"--output-format", "sarif", "--output-file", "report.sarif"}).exit_status, 1);
    const std::string after = read_text(root() / "report.sarif");
    const std::regex print("\"vantelFinding/v1\": \"([0-9a-f:]+)\"");
    std::vector<std::string> prints_before, prints_after;
    for (auto it = std::sregex_iterator(before.begin(), before.end(), print); it != std::sregex_iterator(); ++it)
        prints_before.push_back((*it)[1]);
    for (auto it = std::sregex_iterator(after.begin(), after.end(), print); it != std::sregex_iterator(); ++it)
        prints_after.push_back((*it)[1]);
    std::sort(prints_before.begin(), prints_before.end());
    std::sort(prints_after.begin(), prints_after.end());
    EXPECT_EQ(prints_before, prints_after);
    EXPECT_NE(before, after);
}

}  // namespace
}  // namespace vantel
