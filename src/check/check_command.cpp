/*
 * Turns the parsed command line into one check run and an exit status. run_check finds the current
 * directory, has the arguments parsed and answers help and usage errors itself; otherwise run
 * opens a session on the root, collects the findings, formats them and writes the report. Timings
 * and progress go to standard error, so standard output carries the report alone. Once run has
 * opened the session it ends the process itself, so control comes back to run_check only through
 * an exception.
 */
#include "check/check_command.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "check/check_options.h"
#include "check/findings.h"
#include "check/report.h"
#include "hierarchy_resolution/python_environment.h"
#include "rules/rule_config.h"
#include "source_models/language_registry.h"
#include "workspace/workspace_session.h"

namespace vantel::check {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "vantel check: %s\nRun 'vantel check --help' for the options.\n", message.c_str());
    return 2;
}

// A line on standard error that rewrites itself, only when that is a terminal.
class Progress {
public:
    explicit Progress(Clock::time_point start) : start_(start), shown_(::isatty(STDERR_FILENO) == 1) {}
    void operator()(std::size_t done, std::size_t total) {
        if (!shown_) return;
        const auto now = Clock::now();
        // The closing call skips the 100 ms interval, because it is the one that erases the line.
        // Calls at 0, 40 and 120 ms draw the first and the third.
        if (done != total && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        std::fprintf(stderr, "\r\x1b[Kvantel check: %zu/%zu files, %.1f s", done, total, seconds_since(start_));
        if (done == total) std::fputs("\r\x1b[K", stderr);
    }

private:
    Clock::time_point start_;
    Clock::time_point last_{};
    bool shown_;
};

int run(const CheckOptions& options) {
    if (const auto problem = rules::config_problem(options.root))
        return usage_error("the configuration cannot be read: " + *problem);

    std::FILE* out = stdout;
    if (options.output_file) {
        // Mode "w" empties an existing file, so the configuration is checked first and a bad one
        // leaves the old report intact. Opening before the indexing makes an unwritable path fail
        // at once.
        out = std::fopen(options.output_file->c_str(), "w");
        if (!out) return usage_error("cannot write '" + *options.output_file + "': " + std::strerror(errno));
    }

    const auto start = Clock::now();
    workspace::WorkspaceSessions sessions;
    workspace::WorkspaceSession& session = sessions.session(options.root);
    const auto& index = session.index();
    std::fprintf(stderr, "vantel check: %s: %zu files indexed (%s) in %.2f s\n", options.root.c_str(),
                 index.file_times.size(), session.build_info().cache.c_str(), seconds_since(start));
    Progress progress(start);
    const CheckResults results =
        collect_findings(session, options, [&](std::size_t done, std::size_t total) { progress(done, total); });
    const std::string report = format_report(results, options);

    int status = 0;
    for (const auto& finding : results.findings)
        if (fails_run(finding, options.threshold)) status = 1;
    // Clears only the status the findings gave; a failed write or close below still ends in 2.
    if (options.exit_zero) status = 0;
    // fwrite may merely fill the stdio buffer, so a full disk can first show in the flush.
    const bool written = std::fwrite(report.data(), 1, report.size(), out) == report.size() && std::fflush(out) == 0;
    if (out != stdout && std::fclose(out) != 0) status = 2;
    if (!written) {
        std::fprintf(stderr, "vantel check: cannot write the report: %s\n", std::strerror(errno));
        status = 2;
    }
    std::fprintf(stderr, "vantel check: %zu Python files checked in %.2f s\n", results.files_checked,
                 seconds_since(start));
    // The cache file of a cold build is written before leaving, so that the next run starts warm.
    sessions.wait_for_saves();
    hierarchy_resolution::python_environment().stop();
    // _Exit flushes no stdio buffers and runs no destructors or atexit handlers, so the buffered
    // messages must be pushed out here, and any new cleanup has to be called explicitly before
    // this point.
    std::fflush(nullptr);
    // The system reclaims the indexes faster than their destructors would.
    std::_Exit(status);
}

}  // namespace

int run_check(const std::vector<std::string_view>& args) {
    try {
        std::error_code ec;
        const std::string current = std::filesystem::current_path(ec).string();
        if (ec) return usage_error("the current directory cannot be read: " + ec.message());
        const ParsedOptions parsed = parse_check_options(args, current);
        if (!parsed.options) return usage_error(parsed.error);
        if (parsed.options->help) {
            std::fputs(std::string(check_usage()).c_str(), stdout);
            return 0;
        }
        return run(*parsed.options);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "vantel check: internal failure: %s\n", failure.what());
        return 2;
    }
}

}  // namespace vantel::check
