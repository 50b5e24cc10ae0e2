// Which traits an avatar is made of, one pick per choice of its art pack (its
// layers in drawing order, then its colour groups), chosen from a seed, so that
// a run can be repeated, split over processes and checked.
#pragma once
#include <stdint.h>

#define MAX_PICK_CHOICES 32         // Layers and colour groups of one art pack
#define CLASSIC_CHOICES 4           // body, eyes, nose, palette: a pack without a description file

// Indices into each choice's list of traits (layer images or colour sets);
// -1 where a list is empty or an optional layer is left out.
struct AvatarPicks {
    union {
        int pick[MAX_PICK_CHOICES];
        // The classic pack's four choices by name
        struct { int body, eyes, nose, palette; };
    };
};

// How many entries each choice holds, and how many more places of the name
// mapping and weight "none" has (an optional layer; 0 for a layer always drawn).
struct PickCounts {
    union {
        int count[MAX_PICK_CHOICES];
        struct { int body, eyes, nose, palettes; };
    };
    int choices = CLASSIC_CHOICES;
    int none[MAX_PICK_CHOICES] = {};
    // Seeded picks draw the classic pack's layers in the desktop tool's order (nose, eyes, body)
    bool toolOrder = true;
};

// splitmix64: a well-mixed 64-bit value from any 64-bit input.
uint64_t MixBits(uint64_t x);

// The places of one choice in the name mapping: its entries plus its "none"
// places, and at least one (an empty list is one choice: nothing).
uint64_t RadixOfChoice(PickCounts counts, int choice);

// The pick a digit below RadixOfChoice stands for: an entry, or -1 for "none".
int PickOfDigit(PickCounts counts, int choice, uint64_t digit);

// Distinct choices: the product of every choice's radix. 0 when the product
// passes MAX_COMBINATIONS (such a pack is refused).
#define MAX_COMBINATIONS (1ull << 63)
uint64_t CountCombinations(PickCounts counts);

// Uniform picks for avatar index of a seeded run: they depend on (seed, index) only.
AvatarPicks PickSeededAvatar(uint64_t seed, uint64_t index, PickCounts counts);

// The picks of combination number c (below CountCombinations(counts)), read as
// mixed-radix digits in the choices' order: the first = c mod its radix, then
// the next from what is left.
AvatarPicks PicksOfCombination(uint64_t combination, PickCounts counts);

// The combination number of digits (the inverse of the above, digit by digit).
uint64_t CombinationOfDigits(const uint64_t *digits, PickCounts counts);

// Picks for avatar index of a seeded run in which no two avatars share a
// combination: a seeded permutation of every combination. index must be below
// CountCombinations(counts).
AvatarPicks PickUniqueAvatar(uint64_t seed, uint64_t index, PickCounts counts);
