// The findings of `vantel check` in each output format.
#pragma once

#include <string>

#include "check/check_options.h"
#include "check/findings.h"

namespace vantel::check {

// Whether the finding counts: not suppressed, and at or above the threshold.
bool fails_run(const Finding& finding, Level threshold);

// The whole report in the chosen format. `root` is the absolute workspace
// root (SARIF names it as the base of the relative file URIs).
std::string format_report(const CheckResults& results, const CheckOptions& options);

// The pieces with rules of their own, for tests.
std::string github_escape_property(std::string_view text);
std::string github_escape_data(std::string_view text);

}  // namespace vantel::check
