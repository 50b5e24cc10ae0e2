/*
 * Runs CLI11's parse: help or version returns app.exit's code, and a parse error prints its
 * message and the usage, then returns 2.
 */
#include "headless/command_line.h"
#include <stdio.h>
#include <CLI/CLI.hpp>

int ParseCommandLine(CLI::App &app, int argc, char **argv, const std::string &usage)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &done) {
        return app.exit(done);
    } catch (const CLI::ParseError &error) {
        app.exit(error);
        fputs(usage.c_str(), stderr);
        return 2;
    }
    return -1;
}
