/*
 * Passes the process arguments on and returns the resulting exit status.
 */
#include "cli/command_line.h"

int main(int argc, char** argv) { return vantel::cli::run_command_line(argc, argv); }
