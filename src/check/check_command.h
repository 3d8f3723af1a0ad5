// `vantel check [PATH...]`: the inheritance rules over a whole workspace, for
// CI, in the output formats and with the exit codes linters use.
#pragma once

#include <string_view>
#include <vector>

namespace vantel::check {

// Runs the command; returns its exit status (0 nothing at or above the
// threshold, 1 something, 2 a usage error or a run that cannot be done).
int run_check(const std::vector<std::string_view>& args);

}  // namespace vantel::check
