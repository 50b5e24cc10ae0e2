#include "avatar/command_line.h"
#include <CLI/CLI.hpp>

int ParseCommandLine(CLI::App &app, int argc, char **argv, void (*printUsage)(void))
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &done) {
        return app.exit(done);
    } catch (const CLI::ParseError &error) {
        app.exit(error);
        if (printUsage != NULL) printUsage();
        return 2;
    }
    return -1;
}
