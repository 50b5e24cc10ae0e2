// Parsing shared by our command-line programs: --help and --version answer,
// a usage error is reported with the program's usage lines.
#pragma once

namespace CLI { class App; }

// Parses argv into app. Returns -1 to go on, or the exit code to end with now:
// 0 after --help or --version, 2 after a usage error (CLI11's message, then
// printUsage's lines on stderr when it is given).
int ParseCommandLine(CLI::App &app, int argc, char **argv, void (*printUsage)(void));
