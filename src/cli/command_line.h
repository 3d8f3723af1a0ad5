// The executable's arguments: none runs the backend loop; a first argument
// names a developer subcommand.
#pragma once

namespace vantel::cli {

int run_command_line(int argc, char** argv);

}  // namespace vantel::cli
