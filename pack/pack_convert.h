// Turning layers drawn in a palette's colours into our index greys (import)
// and back (paint), so artists can draw and edit in their own tools.
#pragma once
#include <string>
#include <vector>

enum ConvertDirection {
    CONVERT_IMPORT = 0,     // Palette colours to index greys
    CONVERT_PAINT           // Index greys to palette colours
};

struct ConvertOptions {
    ConvertDirection direction;
    std::string palette;            // Palette image: colour i is index i, in the tool's order
    std::string pack;               // Or a pack with a description file, its layer and sets (GROUP=SET)
    std::string layer;
    std::vector<std::string> sets;
    std::vector<bool> covered;      // From the pack: the indices its groups colour (empty: every index)
    std::string out;                // Folder the layers go to, created if missing
    std::vector<std::string> files;
    bool nearest;                   // Import: map a foreign colour to the closest palette colour
    bool force;                     // Replace files already in out
};

// Converts every file; problems go to stderr, one line per file written to
// stdout. Returns the exit code: 0 all written, 1 a file failed, 2 the palette
// or the output folder is unusable.
int ConvertLayers(const ConvertOptions &options);
