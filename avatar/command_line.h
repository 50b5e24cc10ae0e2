// Parsing shared by our command-line programs: --help and --version answer,
// a usage error is reported with the program's usage lines.
#pragma once
#include <string>
#include <vector>

namespace CLI { class App; class Option; }

// Parses argv into app. Returns -1 to go on, or the exit code to end with now:
// 0 after --help or --version, 2 after a usage error (CLI11's message, then
// printUsage's lines on stderr when it is given). On Windows argv is not used:
// the command line is read as wide text and every argument taken as UTF-8.
// "--option=" gives the option an empty value (never the next argument).
int ParseCommandLine(CLI::App &app, int argc, char **argv, void (*printUsage)(void));

// The arguments after the program's name, as UTF-8 text, with "--option=" split
// into "--option" and "" (what ParseCommandLine parses).
std::vector<std::string> CommandLineArguments(int argc, char **argv);

// The art pack a program reads when none is named: resources/ in the working
// folder when there is one (as the tool reads it), else the pack installed
// with the programs (installedPack; Windows has none and keeps resources/).
std::string DefaultResources(const char *installedPack);

// Adds an art pack option (--resources, a positional DIR, --from) set to
// DefaultResources, with help text that names both places.
CLI::Option *AddResourcesOption(CLI::App &app, const char *name, std::string &folder, const char *what);
