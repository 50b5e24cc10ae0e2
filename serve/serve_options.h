// The command line of vormikx64-serve.
#pragma once
#include <string>
#include <vector>
#include "serve/http_server.h"

struct ServeOptions {
    ServerSettings server;
    std::string resources;      // Art pack folder (ends with "/"), the style "classic"
    std::vector<std::string> styleNames;    // The styles served, the default first
    std::vector<std::string> styleFolders;  // Their art pack folders (each ends with "/")
    long long cacheMegabytes;   // Render cache bound; 0 turns it off
    bool checkHealth;           // Only ask the server at the listen address for /healthz
};

// Fills options from the command line. Returns -1 to go on, or the exit code to
// end with now (0 after --help or --version, 2 after a usage error).
int ParseServeOptions(int argc, char **argv, ServeOptions &options);
