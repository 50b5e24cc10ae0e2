// The colours a layer of a pack with a description file is drawn in, for
// import and paint: one colour set of each of its groups.
#pragma once
#include <string>
#include <vector>
#include "raylib.h"

// Fills palette with the 16 colours of layer's indices, each from the set
// its group takes (the group's first set, or the one "GROUP=SET" in sets names),
// and covered with the indices a group colours. False with error when the pack,
// the layer or a set cannot be used.
bool LayerPaletteOfPack(const std::string &pack, const std::string &layer, const std::vector<std::string> &sets,
                        std::vector<Color> &palette, std::vector<bool> &covered, std::string &error);
