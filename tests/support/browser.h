// Debian's Chromium, headless, for the tests that look at what a browser draws.
#pragma once
#include <string>

// Runs Chromium on url with a profile in folder and extra arguments (e.g.
// --screenshot=FILE, --dump-dom); its stdout goes to file, its stderr to
// folder/chromium.log. Returns the shell's status.
int RunChromium(const std::string &folder, const std::string &arguments, const std::string &url, const std::string &file);
