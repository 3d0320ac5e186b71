// The game's command line: each option into LaunchOptions, then Launch. `--help` prints the
// options; a wrong or incomplete option prints them to stderr with the problem and returns 2.
#pragma once

// Returns the process exit status.
int RunCommandLine(int argc, char** argv);
