#include "serve/serve_options.h"
#include <stdio.h>
#include <thread>
#include <CLI/CLI.hpp>
#include "avatar/avatar_size.h"
#include "avatar/command_line.h"

// "HOST:PORT" or "[IPv6]:PORT" into its parts; "" or why not
static std::string SplitListen(const std::string &text, std::string &host, int &port)
{
    size_t colon = text.find_last_of(':');
    if ((colon == std::string::npos) || (colon == 0)) return "must be HOST:PORT, e.g. 127.0.0.1:8064";
    host = text.substr(0, colon);
    if ((host.size() > 2) && (host.front() == '[') && (host.back() == ']')) host = host.substr(1, host.size() - 2);
    std::string digits = text.substr(colon + 1);
    char rest = 0;
    if ((digits.size() > 5) || (sscanf(digits.c_str(), "%d%c", &port, &rest) != 1) || (port < 0) || (port > 65535)) return "the port must be 0 to 65535";
    return "";
}

int ParseServeOptions(int argc, char **argv, ServeOptions &options)
{
    options = ServeOptions{};
    std::string listen = "127.0.0.1:8064";
    unsigned int cores = std::thread::hardware_concurrency();
    options.server.threads = (cores > 0)? (int)cores : 1;
    options.server.maxSize = 1024;
    options.server.idleSeconds = 10;
    options.cacheMegabytes = 128;

    CLI::App app("Serves VORMIKx64 avatars by name over HTTP: GET /avatar/NAME.png?size=S (or /avatar/NAME?s=S)\n"
                 "gives the same picture for the same name, always.", "vormikx64-serve");
    app.set_version_flag("--version", std::string("vormikx64-serve ") + VORMIK_VERSION);
    app.add_option("--listen", listen, "Address and port to listen on (another address than 127.0.0.1 only when given)")
        ->check([](const std::string &text) { std::string host; int port = 0; return SplitListen(text, host, port); }, "HOST:PORT")
        ->capture_default_str()->envname("VORMIKX64_LISTEN");
    AddResourcesOption(app, "-r,--resources", options.resources, "Art pack folder with body/, eyes/, nose/ and palletes/")
        ->envname("VORMIKX64_RESOURCES");
    app.add_option("--threads", options.server.threads, "Threads answering requests (default: all cores, each then bound to its core)")->check(CLI::Range(1, 256))
        ->envname("VORMIKX64_THREADS");
    app.add_option("--max-size", options.server.maxSize, "Largest picture side in pixels, a multiple of 64 (also the default sizes, 256 and 80, when below them)")
        ->check([](const std::string &text) {
            int size = 0;
            char rest = 0;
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
    int code = ParseCommandLine(app, argc, argv, NULL);
    if (code >= 0) return code;
    SplitListen(listen, options.server.host, options.server.port);
    if (!options.resources.empty() && (options.resources.back() != '/')) options.resources += "/";
    return -1;
}
