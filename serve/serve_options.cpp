/*
 * Builds ServeOptions from the command line and the environment. Defaults are set first, CLI11
 * parses and checks each option with its environment variable as a fallback, and then the listen
 * address is split. The style list is then assembled: classic, each --style, then each folder of
 * --styles-dir not already named, with names validated and duplicates refused. The default style
 * is moved to the front. styleNames and styleFolders are parallel vectors kept aligned index for
 * index. The function returns -1 to go on serving, or an exit code: ParseCommandLine's when at or
 * above zero, or 2 for a bad style setting.
 */
#include "serve/serve_options.h"
#include <stdio.h>
#include <stdlib.h>
#include <algorithm>
#include <filesystem>
#include <thread>
#include <CLI/CLI.hpp>
#include "avatar/avatar_size.h"
#include "avatar/command_line.h"

// "HOST:PORT" or "[IPv6]:PORT" into its parts; "" or why not
static std::string SplitListen(const std::string &text, std::string &host, int &port)
{
    // The last colon separates the port, so colons inside an IPv6 address stay in the host:
    // "[::1]:8064" gives host "::1" and port 8064. A colon at the start means an empty host, which
    // is refused.
    size_t colon = text.find_last_of(':');
    if ((colon == std::string::npos) || (colon == 0)) return "must be HOST:PORT, e.g. 127.0.0.1:8064";
    host = text.substr(0, colon);
    // Brackets are removed only when both are present with something between them.
    if ((host.size() > 2) && (host.front() == '[') && (host.back() == ']')) host = host.substr(1, host.size() - 2);
    std::string digits = text.substr(colon + 1);
    char rest = 0;
    // "%d%c" returns 1 only when nothing follows the number. "80x" gives 2, and an empty port
    // gives EOF. Text longer than five characters is refused before scanning.
    if ((digits.size() > 5) || (sscanf(digits.c_str(), "%d%c", &port, &rest) != 1) || (port < 0) || (port > 65535)) return "the port must be 0 to 65535";
    return "";
}

int ParseServeOptions(int argc, char **argv, ServeOptions &options)
{
    options = ServeOptions{};
    std::string listen = "127.0.0.1:8064";
    unsigned int cores = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the core count is unknown, and one thread is used then.
    options.server.threads = (cores > 0)? (int)cores : 1;
    options.server.maxSize = 1024;
    options.server.idleSeconds = 10;
    options.cacheMegabytes = 128;

    CLI::App app("Serves VORMIKx64 avatars by name over HTTP: GET /avatar/NAME.png?size=S (or /avatar/NAME?s=S)\n"
                 "gives the same picture for the same name, always.", "vormikx64-serve");
    app.set_version_flag("--version", std::string("vormikx64-serve ") + VORMIK_VERSION);
    // A check returns an error message, and an empty string accepts the value. The parts split
    // here are thrown away; the value is split again after parsing.
    app.add_option("--listen", listen, "Address and port to listen on (another address than 127.0.0.1 only when given)")
        ->check([](const std::string &text) { std::string host; int port = 0; return SplitListen(text, host, port); }, "HOST:PORT")
        ->capture_default_str()->envname("VORMIKX64_LISTEN");
    CLI::Option *resources = AddResourcesOption(app, "-r,--resources", options.resources,
                                                "Art pack folder with body/, eyes/, nose/ and palletes/, or a pack of many layers with layers.txt; served as the style classic")
        ->envname("VORMIKX64_RESOURCES");
    std::vector<std::string> styles;
    std::string defaultStyle;
    app.add_option("--style", styles, "Another art pack served as ?style=NAME (repeatable; the environment variable takes NAME=DIR,NAME=DIR)")
        ->delimiter(',')->type_name("NAME=DIR")->envname("VORMIKX64_STYLES");
    std::string stylesFolder;
    app.add_option("--styles-dir", stylesFolder, "Every folder in DIR served as a style named after it (after --style; the package's: "
                   "/usr/share/vormikx64/styles)")->type_name("DIR")->envname("VORMIKX64_STYLES_DIR");
    app.add_option("--default-style", defaultStyle, "The style of a request without ?style= (default: classic, or the first --style)")
        ->envname("VORMIKX64_DEFAULT_STYLE");
    app.add_option("--threads", options.server.threads, "Threads answering requests (default: all cores, each then bound to its core)")->check(CLI::Range(1, 256))
        ->envname("VORMIKX64_THREADS");
    app.add_option("--max-size", options.server.maxSize, "Largest picture side in pixels, a multiple of 64 (also the default sizes, 256 and 80, when below them)")
        ->check([](const std::string &text) {
            int size = 0;
            char rest = 0;
            // %c catches trailing text, so "128px" is refused. The size must be a whole multiple
            // of AVATAR_SIZE from AVATAR_SIZE up to 32 times it.
            bool fine = (sscanf(text.c_str(), "%d%c", &size, &rest) == 1) && (size >= AVATAR_SIZE) && (size <= 32*AVATAR_SIZE) && (size%AVATAR_SIZE == 0);
            return std::string(fine? "" : "must be a multiple of 64 from 64 to 2048");
        }, "PIXELS")->capture_default_str();
    app.add_option("--cache-mb", options.cacheMegabytes, "Most megabytes of encoded pictures kept in memory (0: none)")
        ->check(CLI::Range(0LL, 65536LL))->capture_default_str()->envname("VORMIKX64_CACHE_MB");
    app.add_option("--idle-timeout", options.server.idleSeconds, "Seconds a connection may take to send a request, or idle between two")
        ->check(CLI::Range(1, 3600))->capture_default_str();
    app.add_flag("--check-health", options.checkHealth,
                 "Serve nothing: ask the server listening at --listen for /healthz, exit 0 when it answers 200 within 5 s, else 1 (a container's health check)");
    app.add_flag("--access-log", options.server.accessLog, "One line on stderr for every answer (off by default)")->envname("VORMIKX64_ACCESS_LOG");
    // The service unit reads its settings from /etc/default/vormikx64-serve this way
    app.footer("An option left out is taken from the environment variable named after it (Env:), when that is set and not empty.\n"
               "Logs go to stderr: one line when it listens, one when it stops, one for a fault.");
    // A result at or above zero ends the run with that code. -1 means parsing went through.
    int code = ParseCommandLine(app, argc, argv, NULL);
    if (code >= 0) return code;
    // The return value is ignored because the value has either passed the --listen check or is the
    // valid default.
    SplitListen(listen, options.server.host, options.server.port);
    // A trailing slash lets file paths be joined to the folder by plain concatenation. An empty
    // setting is left empty.
    if (!options.resources.empty() && (options.resources.back() != '/')) options.resources += "/";
    // The classic pack is served unless only other styles are asked for
    const char *resourcesSetting = getenv("VORMIKX64_RESOURCES");
    // Classic is served when no --style is given, when -r is given, or when VORMIKX64_RESOURCES is
    // set and not empty. Folders from --styles-dir are not yet in styles at this point, so a
    // styles folder on its own still keeps classic.
    if (styles.empty() || (resources->count() > 0) || ((resourcesSetting != NULL) && (resourcesSetting[0] != '\0'))) {
        options.styleNames.push_back("classic");
        options.styleFolders.push_back(options.resources);
    }
    // Each folder of the styles folder, by name, unless a style of that name is
    // served already; a styles folder that is not there serves none
    std::error_code missing;
    // exists with an error_code does not throw. A missing folder, or one whose state cannot be
    // read, adds no styles.
    if (!stylesFolder.empty() && std::filesystem::exists(std::filesystem::u8path(stylesFolder), missing)) {
        std::vector<std::string> found;
        std::error_code error;
        // If listing the folder fails, error is set, the loop adds nothing more and the run ends
        // with 2 below.
        for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator(std::filesystem::u8path(stylesFolder), error)) {
            if (entry.is_directory(error)) found.push_back(entry.path().filename().u8string());
        }
        if (error) {
            fprintf(stderr, "vormikx64-serve: --styles-dir %s: %s\n", stylesFolder.c_str(), error.message().c_str());
            return 2;
        }
        // Sorting gives the found styles a fixed order whatever order the directory lists them in.
        std::sort(found.begin(), found.end());
        std::string base = (stylesFolder.back() == '/')? stylesFolder : stylesFolder + "/";
        for (const std::string &name : found) {
            bool given = false;
            // The prefix is matched with "=" appended, so --style ab=DIR does not count as giving
            // the style a.
            for (const std::string &style : styles) given = given || (style.compare(0, name.size() + 1, name + "=") == 0);
            given = given || (std::find(options.styleNames.begin(), options.styleNames.end(), name) != options.styleNames.end());
            if (!given) styles.push_back(name + "=" + base + name);
        }
    }
    for (const std::string &style : styles) {
        size_t equals = style.find('=');
        // Without an '=', name is the whole text, which the check below then refuses.
        std::string name = style.substr(0, std::min(equals, style.size()));
        bool plain = !name.empty() && (name.size() <= 64) &&
                     (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") == std::string::npos);
        // This refuses an entry with no '=', an empty folder after the '=', or a name that is
        // empty, longer than 64 characters or has other characters.
        if ((equals == std::string::npos) || (equals + 1 == style.size()) || !plain) {
            fprintf(stderr, "vormikx64-serve: --style %s: must be NAME=DIR, NAME of letters, digits, '_' and '-'\n", style.c_str());
            return 2;
        }
        // A name already served is refused, including classic when the classic pack is served. For
        // example, --style classic=DIR alongside -r ends the run with 2.
        if (std::find(options.styleNames.begin(), options.styleNames.end(), name) != options.styleNames.end()) {
            fprintf(stderr, "vormikx64-serve: --style %s: the style %s is given twice\n", style.c_str(), name.c_str());
            return 2;
        }
        std::string folder = style.substr(equals + 1);
        // folder is not empty here, since the check above refused an '=' at the end.
        if (folder.back() != '/') folder += "/";
        options.styleNames.push_back(name);
        options.styleFolders.push_back(folder);
    }
    if (!defaultStyle.empty()) {
        auto found = std::find(options.styleNames.begin(), options.styleNames.end(), defaultStyle);
        if (found == options.styleNames.end()) {
            fprintf(stderr, "vormikx64-serve: --default-style %s: no such style is served\n", defaultStyle.c_str());
            return 2;
        }
        // The default first: the service takes the first
        size_t at = (size_t)(found - options.styleNames.begin());
        // Rotating the one-element range moves the default to the front and shifts the styles
        // before it up by one, keeping their order. For example, classic, a, b with default b
        // becomes b, classic, a. Both vectors are rotated the same way so names and folders stay
        // paired.
        std::rotate(options.styleNames.begin(), options.styleNames.begin() + at, options.styleNames.begin() + at + 1);
        std::rotate(options.styleFolders.begin(), options.styleFolders.begin() + at, options.styleFolders.begin() + at + 1);
    }
    return -1;
}
