// The request loop: one JSON request per input line, one response line each.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "workspace/workspace_session.h"

namespace vantel::request_service {

// The response line for one input line (without the line feed), or nothing
// for a blank line. Never throws.
std::optional<std::string> handle_line(workspace::WorkspaceSessions& sessions, std::string_view line);

// Reads requests until end of input, answering each before the next is read.
// Returns the process exit status; also returns when `out` can no longer be
// written (the reader went away).
int run_request_loop(workspace::WorkspaceSessions& sessions, std::FILE* in, std::FILE* out);

}  // namespace vantel::request_service
