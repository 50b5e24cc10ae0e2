// What a run picks from beyond the art pack's lists: trait names and weights
// from the file names, never-together rules and pinned traits.
#pragma once
#include <string>
#include <vector>
#include "avatar/art_pack.h"
#include "avatar/weighted_picks.h"
#include "headless/batch_options.h"

struct Collection {
    int choices;                                    // The pack's layers and colour groups
    std::vector<std::string> names;                 // Their names, in the name mapping's order
    std::vector<std::string> traits[MAX_PICK_CHOICES];  // Trait names, by trait index
    std::vector<double> weights[MAX_PICK_CHOICES];  // From the file names (1 without '#')
    bool weighted;                                  // Weights, rules or pins: picks come from picker
    WeightedPicker picker;
};

// Reads the weights, the rules file and the pins of a run (and the pack's own rules). False on bad input,
// with error naming the file (and line) or the option.
bool LoadCollection(const BatchOptions &options, const ArtPack &pack, Collection &collection, std::string &error);

// How many avatars the run can make without two alike.
uint64_t CountAllowedAvatars(const Collection &collection, const ArtPack &pack);

// Makes the tables the run's picks need once the seed is known (the order of a
// unique run, which takes a moment for millions of combinations).
void PrepareCollectionPicks(Collection &collection, const BatchOptions &options);

// Picks for avatar index of the run.
AvatarPicks PickRunAvatar(const Collection &collection, const BatchOptions &options, PickCounts counts, uint64_t index);
