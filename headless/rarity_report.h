// How often each trait came out in a run: a CSV report and a short table.
#pragma once
#include <string>
#include <vector>
#include "avatar/weighted_picks.h"

struct RarityTally {
    std::vector<long long> counts[MAX_PICK_CHOICES];    // By trait index
    std::vector<std::string> names;                 // Of the choices, in order
    long long avatars;
};

RarityTally MakeRarityTally(PickCounts counts, const std::vector<std::string> &names);
void TallyAvatar(RarityTally &tally, AvatarPicks picks);

// "layer,trait,weight,count,share" and a row for every trait, written or not.
std::string RarityCsv(const RarityTally &tally, const std::vector<std::string> *traits, const std::vector<double> *weights);

// A few lines: for each layer, how many of its traits came out, the rarest and the commonest.
std::string RarityTable(const RarityTally &tally, const std::vector<std::string> *traits);
