// Hexodus: a hex tile puzzle. The command line and the launcher live in src/launch.
#include "launch/CommandLine.h"

int main(int argc, char** argv) { return RunCommandLine(argc, argv); }
