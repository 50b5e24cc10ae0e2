// The command line of vormikx64-pack.
#pragma once
#include <string>
#include "pack/pack_convert.h"

enum PackCommand {
    PACK_CHECK = 0,
    PACK_CONVERT,       // import or paint
    PACK_NEW,
    PACK_EXPORT_WEB
};

struct PackOptions {
    PackCommand command;
    std::string folder;         // check, export-web: the pack; new: the pack to make
    bool strict;                // check: warnings count as problems
    bool json;                  // check: findings as JSON
    std::string rules;          // check: a rules file for vormikx64-batch --rules, or ""
    ConvertOptions convert;     // import and paint
    std::string from;           // new: the pack whose layers and palettes are copied
    bool layered;               // new: a pack of many layers
    std::string out;            // export-web: the style file to write
    std::string name;           // export-web: the style's name
};

// Fills options from the command line. Returns -1 to go on, or the exit code to
// end with now (0 after --help or --version, 2 after a usage error, reported on
// stderr with a usage line).
int ParsePackOptions(int argc, char **argv, PackOptions &options);
