/*
 * Finds a CPython 3.12 interpreter and runs it, or the project's own executable, over a list of
 * files so that tests can compare the two line by line. Each side builds a command prefix, adds
 * the flag for the dump mode and hands the files to one batching helper, which appends up to 300
 * paths per process and returns the lines in file order. Exit statuses of the batches are not
 * looked at, so a process that fails shows up as missing lines.
 */
#include "support/cpython.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "support/subprocess.h"

namespace vantel::testing {

namespace fs = std::filesystem;

std::optional<std::string> find_cpython312() {
    std::vector<fs::path> roots;
    ProcessResult root = run_process({"/bin/sh", "-c", "pyenv root 2>/dev/null"}, "");
    // The output ends in a line feed that must not become part of the path; without one, find
    // gives npos and substr keeps the whole text.
    if (root.exit_status == 0 && !root.out.empty()) roots.emplace_back(root.out.substr(0, root.out.find('\n')));
    if (const char* home = std::getenv("HOME")) roots.emplace_back(fs::path(home) / ".pyenv");
    for (const auto& r : roots) {
        std::error_code ec;
        std::vector<fs::path> found;
        // With an error_code, a missing versions directory gives an empty loop instead of an
        // exception.
        for (const auto& entry : fs::directory_iterator(r / "versions", ec)) {
            std::string name = entry.path().filename().string();
            fs::path exe = entry.path() / "bin" / "python3.12";
            if (name.rfind("3.12.", 0) == 0 && fs::exists(exe)) found.push_back(exe);
        }
        if (!found.empty()) return std::max(found.begin(), found.end() - 1, [](auto a, auto b) { return *a < *b; })->string();
    }
    ProcessResult which = run_process({"/bin/sh", "-c", "command -v python3.12"}, "");
    if (which.exit_status == 0 && !which.out.empty()) return which.out.substr(0, which.out.find('\n'));
    return std::nullopt;
}

namespace {

// Batches of 300 files, one process each, run two at a time (a loaded
// machine still gets through the standard library well inside the limit);
// the lines come back in file order.
std::vector<std::string> batched(const std::vector<std::string>& prefix, const std::vector<std::string>& files) {
    constexpr std::size_t kBatch = 300, kInFlight = 2;
    std::vector<std::future<std::vector<std::string>>> batches;
    std::vector<std::string> lines;
    // Waits for the front batch even if a later one is done first; this is what keeps the lines in
    // file order.
    const auto take_oldest = [&] {
        auto got = batches.front().get();
        batches.erase(batches.begin());
        lines.insert(lines.end(), got.begin(), got.end());
    };
    // With 650 files the batches start at 0, 300 and 600, the last holding 50; the third starts
    // once the first has been collected.
    for (std::size_t i = 0; i < files.size(); i += kBatch) {
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(), files.begin() + static_cast<long>(i),
                    files.begin() + static_cast<long>(std::min(files.size(), i + kBatch)));
        if (batches.size() == kInFlight) take_oldest();
        // The task owns its argv, as the loop's copy is gone by the time it runs. An exception
        // from run_process comes out of get().
        batches.push_back(std::async(std::launch::async, [argv = std::move(argv)] {
            return lines_of(run_process(argv, "").out);
        }));
    }
    while (!batches.empty()) take_oldest();
    return lines;
}

const char* mode_flag(DumpMode mode) {
    switch (mode) {
        case DumpMode::Attributes: return "--attributes";
        case DumpMode::Status: return "--status";
        case DumpMode::Unparse: return "--unparse";
        case DumpMode::Walk: return "--walk";
        case DumpMode::Docstrings: return "--docstrings";
        // Plain has no flag, and null tells the callers to add none.
        default: return nullptr;
    }
}

}  // namespace

std::vector<std::string> cpython_lines(const std::string& python, const std::vector<std::string>& files, DumpMode mode) {
    std::vector<std::string> prefix = {python, std::string(VANTEL_SOURCE_DIR) + "/scripts/compare-with-cpython.py",
                                       "--oracle", "--python", python};
    if (const char* flag = mode_flag(mode)) prefix.emplace_back(flag);
    return batched(prefix, files);
}

std::vector<std::string> vantel_lines(const std::vector<std::string>& files, DumpMode mode) {
    std::vector<std::string> prefix = {VANTEL_EXECUTABLE, "dump-ast"};
    if (const char* flag = mode_flag(mode)) prefix.emplace_back(flag);
    return batched(prefix, files);
}

std::optional<std::string> cpython_stdlib_dir(const std::string& python) {
    // os.py lies directly in the library directory, so its parent is the answer.
    ProcessResult r = run_process({python, "-c", "import os; print(os.path.dirname(os.__file__))"}, "");
    if (r.exit_status != 0 || r.out.empty()) return std::nullopt;
    return r.out.substr(0, r.out.find('\n'));
}

}  // namespace vantel::testing
