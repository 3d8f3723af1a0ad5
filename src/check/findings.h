// The findings of `vantel check`: the rule results of every class of every
// Python file of the workspace, as the decorations give them, each once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "check/check_options.h"
#include "rules/setting_value.h"
#include "workspace/workspace_session.h"

namespace vantel::check {

// The rule a file that does not parse (or cannot be read) is reported under.
inline constexpr std::string_view kParseErrorRule = "parse-error";

// Fields in the order the JSON formats write them.
struct Finding {
    std::string file;  // relative to the workspace root, '/'-separated
    int line = 1;      // 1-based
    int column = 1;    // 1-based, in characters: where the line's text begins, or the syntax error
    std::string rule;  // a VTN code or kParseErrorRule
    rules::SettingValue severity;  // as configured (any TOML value), else the rule's
    std::string message;
    std::string class_name;  // empty for a file that does not parse
    std::string method;      // empty for class- and file-level findings
    bool suppressed = false; // switched off by a comment in the source
    Level level = Level::Info;  // the severity ranked (an unknown text counts as the rule's default)
};

struct CheckResults {
    std::vector<Finding> findings;  // by file, line, rule; suppressed ones included
    std::size_t files_checked = 0;
};

// Evaluates every class of every Python file the root's index holds (under
// options.paths, when given), with the command line's --select and --ignore
// applied over the workspace's configuration. `progress(done, total)` is
// called as files are done.
CheckResults collect_findings(workspace::WorkspaceSession& session, const CheckOptions& options,
                              const std::function<void(std::size_t, std::size_t)>& progress);

}  // namespace vantel::check
