// Trait names and weights, read from layer and palette file names: a file
// "NAME#W.png" is trait NAME with relative weight W; "NAME.png" is trait NAME
// with weight 1. The tool itself ignores both and reads every file as a layer.
#pragma once
#include <string>
#include <vector>
#include "avatar/weighted_picks.h"

#define MAX_TRAIT_WEIGHT 1000000.0   // Products of four weights stay far from overflowing

// The trait a file stands for: its name before the last '#', or without '#'
// its name without the extension ("wizard#5.png" and "wizard.png" are "wizard").
std::string TraitName(const std::string &fileName);

// The weight after the last '#' (a decimal such as 5, 0.25 or 0, at most
// MAX_TRAIT_WEIGHT; 1 without '#'). False, with weight untouched, when that
// text is not such a number.
bool ReadTraitWeight(const std::string &fileName, double &weight);

// TraitName of each file name, in order.
std::vector<std::string> TraitNames(const std::vector<std::string> &fileNames);

// The folder of each layer in a pack: "body/", "eyes/", "nose/", "palletes/".
extern const char *PICK_LAYER_FOLDERS[PICK_LAYERS];

// A file, or a whole layer, whose weights vormikx64-batch, vormikx64-serve and
// vormikx64-pack check all refuse, with the words all three use.
struct WeightProblem {
    std::string file;       // Relative to the pack: "body/a#x.png", or "body/" for a layer
    std::string kind;       // "bad-weight" or "zero-weights"
    std::string message;
};

// The weight of each trait from its file name (1 where it does not read), by
// layer. Gives each file whose weight does not read, then each layer that has
// traits, all of weight 0, unless pinned (pinned: a trait index or -1 a layer).
// folders: each choice's folder ("body/"), NULL for the classic pack's.
std::vector<WeightProblem> ReadLayerWeights(const std::vector<std::string> *files, const int *pinned, std::vector<double> *weights,
                                            int choices = PICK_LAYERS, const std::vector<std::string> *folders = NULL);
