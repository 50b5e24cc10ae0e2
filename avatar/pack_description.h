// A pack's description file (PACK_DESCRIPTION_FILE at its root): its layers in
// drawing order, the colour groups that recolour them and its own rules file.
// Read from text alone, so that every fault is named with its line before any
// folder is looked at.
#pragma once
#include <string>
#include <vector>

#define PACK_DESCRIPTION_FILE "layers.txt"
#define PACK_INDICES 16                 // Index greys a layer pixel can name
#define MAX_NONE_WEIGHT 1000000         // As for a trait's weight

struct DescribedLayer {
    std::string name;                   // As rules, pins and metadata name it
    std::string folder;                 // Its traits, "name/" unless folder= says otherwise
    int none;                           // Weight of "left out" (0: always drawn)
    int line;
};

struct DescribedGroup {
    std::string name;
    std::string folder;                 // Its colour sets
    int first;                          // The indices it colours: first .. last
    int last;
    std::vector<std::string> layers;    // Only these layers take it (for=); empty: every layer
    int line;
};

struct PackDescription {
    std::vector<DescribedLayer> layers;
    std::vector<DescribedGroup> groups;
    std::string rules;                  // Its rules file, relative to the pack; "" for none
    int rulesLine;
};

// A fault of a description file, with its line (0 for the file as a whole).
struct DescriptionProblem {
    int line;
    std::string message;
};

// Reads a description's text. Every fault found is added to problems; the
// description is usable only when there is none.
PackDescription ParsePackDescription(const std::string &text, std::vector<DescriptionProblem> &problems);

// For each layer, which group colours each index (-1: none does, drawn opaque
// black): a group named for the layer before a group for every layer.
void ResolveLayerColours(const PackDescription &description, std::vector<std::vector<int>> &groupOf);
