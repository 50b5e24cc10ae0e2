// Seeded picks for collections: traits drawn by weight, pinned layers, and
// combinations that must never be made. Like the uniform picks, they depend
// only on (seed, index), so runs repeat and split over processes.
#pragma once
#include <stdint.h>
#include <vector>
#include "avatar/avatar_picks.h"

#define PICK_LAYERS CLASSIC_CHOICES     // The classic pack's choices: the fields of AvatarPicks in order

enum PickLayer { LAYER_BODY = 0, LAYER_EYES, LAYER_NOSE, LAYER_PALETTE };

// "body", "eyes", "nose", "palette": the classic pack's choice names
extern const char *PICK_LAYER_NAMES[PICK_LAYERS];

int CountOfLayer(PickCounts counts, int layer);
int PickOfLayer(AvatarPicks picks, int layer);

// A combination is forbidden when, on every layer, its trait is one the rule names.
struct NeverRule {
    std::vector<bool> traits[MAX_PICK_CHOICES]; // By trait index; empty: the rule names every trait of that choice
};

// Whether a rule forbids the picks: on every choice it names, the pick is one it names.
bool RuleForbids(const NeverRule &rule, int choices, AvatarPicks picks);

// Whether any rule forbids the picks.
bool AnyRuleForbids(const std::vector<NeverRule> &rules, int choices, AvatarPicks picks);

// What seeded picks choose from.
struct PickSpace {
    PickCounts counts;
    std::vector<double> weights[MAX_PICK_CHOICES];  // By trait index; 0 is never drawn unless pinned
    int pinned[MAX_PICK_CHOICES];               // Trait index always taken, or -1 for a drawn one
    std::vector<NeverRule> rules;
};

// Traits of one layer that every rule treats alike, so they are counted and drawn together
struct TraitClass {
    std::vector<int> traits;                    // Trait indices (-1 alone for an empty layer)
    std::vector<double> cumulative;             // Running sums of their weights
    std::vector<uint64_t> rules;                // Bit r: rule r names these traits
};

#define UNIQUE_VISIT_MOST (1ull << 26)     // Allowed combinations a unique run visits one by one at most

// A PickSpace made ready: allowed combinations counted, weighted draws without rejection.
struct WeightedPicker {
    PickCounts counts;
    int words;                                  // 64-bit words of a class's rule bits
    std::vector<TraitClass> classes[MAX_PICK_CHOICES];
    std::vector<double> weights[MAX_PICK_CHOICES];  // By trait index, pinned traits at 1; "none" after the traits
    std::vector<int> tuples;                    // Allowed class combinations, one class a choice each
    std::vector<double> tupleCumulative;        // Running sums of their weight
    uint64_t allowed;                           // Allowed combinations of traits
    std::vector<uint64_t> order;                // Unique runs: combination codes in draw order, or draw numbers
    bool drawnOrder;                            // order holds draw numbers of DrawWeightedAvatar with orderSeed
    uint64_t orderSeed;
};

// Groups the traits and counts the allowed combinations (exactly, and quickly
// even for millions: traits alike under the rules are counted as one class).
WeightedPicker MakeWeightedPicker(const PickSpace &space);

// Makes the tables DrawWeightedAvatar needs (one entry per allowed class combination).
void PrepareWeightedDraws(WeightedPicker &picker);

// Picks for avatar index, each allowed combination with a chance in proportion
// to the product of its traits' weights. Needs PrepareWeightedDraws and allowed > 0.
AvatarPicks DrawWeightedAvatar(const WeightedPicker &picker, uint64_t seed, uint64_t index);

// Orders the first count allowed combinations of a run without repeats: each
// combination gets the seeded key E/w (E exponential from the seed and the
// combination, w its weight) and they are taken in increasing key order, which
// is drawing without replacement in proportion to weight. count <= allowed.
// Where the allowed combinations are too many to visit (over UNIQUE_VISIT_MOST)
// and count is at most a quarter of them, the same drawing is done directly:
// weighted draws, each one already drawn passed over.
void OrderUniqueAvatars(WeightedPicker &picker, uint64_t seed, uint64_t count);

// Picks for avatar index of such a run (index < the count ordered).
AvatarPicks PickOrderedAvatar(const WeightedPicker &picker, uint64_t index);
