// Runs a program with the given standard input and collects what it writes.
#pragma once

#include <string>
#include <vector>

namespace vantel::testing {

struct ProcessResult {
    std::string out;
    std::string err;
    int exit_status = -1;  // exit code, or -1 when killed by a signal
    int signal = 0;
};

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::vector<std::string>& extra_env = {});

// The backend executable under test.
ProcessResult run_vantel(const std::string& input, const std::vector<std::string>& args = {});

// Splits output into lines (without the line feeds).
std::vector<std::string> lines_of(const std::string& text);

}  // namespace vantel::testing
