// A starter pack for artists: a few of our layers and palettes and notes on
// how to draw more.
#pragma once
#include <string>

#define STARTER_LAYERS 3        // Layers of each kind taken from our pack
#define STARTER_PALETTES 2

// Makes folder (which must not hold anything yet) from the pack in from.
// Returns the exit code: 0 made, 1 a file could not be copied or written,
// 2 folder is not empty or from holds no pack; the reason goes to stderr.
// layered: a pack of many layers (a description file and colour groups) instead of palettes.
int MakeStarterPack(const std::string &folder, const std::string &from, bool layered = false);

// The artists' notes put in the pack as README.txt.
std::string StarterNotes(void);
