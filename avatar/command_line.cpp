#include "avatar/command_line.h"
#include <filesystem>
#include <CLI/CLI.hpp>

// Where the Debian package puts the art pack; the build can name another
#ifndef VORMIK_PACK_DIR
#define VORMIK_PACK_DIR ""
#endif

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

std::string DefaultResources(const char *installedPack)
{
    std::error_code error;
    if ((installedPack[0] == '\0') || std::filesystem::is_directory("resources", error)) return "resources";
    return installedPack;
}

CLI::Option *AddResourcesOption(CLI::App &app, const char *name, std::string &folder, const char *what)
{
    folder = DefaultResources(VORMIK_PACK_DIR);
    std::string help = std::string(what) + " (default: ./resources/";
    help += (VORMIK_PACK_DIR[0] != '\0')? std::string(" when it exists, else ") + VORMIK_PACK_DIR + "/)" : ")";
    return app.add_option(name, folder, help);
}
