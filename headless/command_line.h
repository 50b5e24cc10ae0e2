// Parsing shared by our command-line programs: --help and --version answer,
// a usage error is reported with the program's usage lines.
#pragma once
#include <string>

namespace CLI { class App; }

// Parses argv into app. Returns -1 to go on, or the exit code to end with now:
// 0 after --help or --version, 2 after a usage error (CLI11's message, then
// usage, on stderr).
int ParseCommandLine(CLI::App &app, int argc, char **argv, const std::string &usage);
