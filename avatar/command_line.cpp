#include "avatar/command_line.h"
#include <algorithm>
#include <filesystem>
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#endif
#include <CLI/CLI.hpp>

#if defined(_WIN32)
// The narrow argv holds the arguments in the ANSI code page, which loses every
// character it lacks: the wide command line is the one the user typed
static std::vector<std::string> WideArguments(void)
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == NULL) return arguments;
    for (int i = 1; i < count; i++) {
        int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, NULL, 0, NULL, NULL);
        std::string text((bytes > 0)? (size_t)bytes : 1, '\0');
        if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &text[0], bytes, NULL, NULL);
        text.pop_back();
        arguments.push_back(text);
    }
    LocalFree(wide);
    return arguments;
}
#endif

std::vector<std::string> CommandLineArguments(int argc, char **argv)
{
#if defined(_WIN32)
    (void)argc;
    (void)argv;
    std::vector<std::string> given = WideArguments();
#else
    std::vector<std::string> given(argv + std::min(argc, 1), argv + argc);
#endif
    std::vector<std::string> arguments;
    bool options = true;
    for (const std::string &argument : given) {
        if (argument == "--") options = false;
        // CLI11 would take the next argument as the value of "--option="
        bool emptyValue = options && (argument.size() > 3) && (argument.compare(0, 2, "--") == 0) &&
                          (argument.find('=') == argument.size() - 1);
        if (emptyValue) {
            arguments.push_back(argument.substr(0, argument.size() - 1));
            arguments.push_back("");
        } else arguments.push_back(argument);
    }
    return arguments;
}

// Where the Debian package puts the art pack; the build can name another
#ifndef VORMIK_PACK_DIR
#define VORMIK_PACK_DIR ""
#endif

int ParseCommandLine(CLI::App &app, int argc, char **argv, void (*printUsage)(void))
{
    try {
        // CLI11 takes the arguments last first
        std::vector<std::string> arguments = CommandLineArguments(argc, argv);
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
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
