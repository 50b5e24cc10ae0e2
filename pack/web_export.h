// vormikx64-pack export-web: an art pack as one style file for the
// WebAssembly package (loadStyle), its traits decoded once here.
#pragma once
#include <string>

// Writes the pack in folder as the style file out, served as name (the
// folder's own name when empty). 0, or 1 with the reason on stderr.
int ExportWebStyle(const std::string &folder, const std::string &out, const std::string &name);
