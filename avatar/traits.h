// Trait names and weights, read from layer and palette file names: a file
// "NAME#W.png" is trait NAME with relative weight W; "NAME.png" is trait NAME
// with weight 1. The tool itself ignores both and reads every file as a layer.
#pragma once
#include <string>
#include <vector>

// The trait a file stands for: its name before the last '#', or without '#'
// its name without the extension ("wizard#5.png" and "wizard.png" are "wizard").
std::string TraitName(const std::string &fileName);

// The weight after the last '#' (a decimal such as 5, 0.25 or 0; 1 without '#').
// False, with weight untouched, when that text is not such a number.
bool ReadTraitWeight(const std::string &fileName, double &weight);

// TraitName of each file name, in order.
std::vector<std::string> TraitNames(const std::vector<std::string> &fileNames);
