// Which layers and palette an avatar is made of, chosen from a seed, so that a
// run can be repeated, split over processes and checked.
#pragma once
#include <stdint.h>

// Indices into the layer lists and the palettes; -1 where a list is empty.
struct AvatarPicks {
    int body;
    int eyes;
    int nose;
    int palette;
};

// How many entries each list holds.
struct PickCounts {
    int body;
    int eyes;
    int nose;
    int palettes;
};

// Distinct (body, eyes, nose, palette) choices; an empty list counts as one (nothing).
uint64_t CountCombinations(PickCounts counts);

// Uniform picks for avatar index of a seeded run: they depend on (seed, index) only.
AvatarPicks PickSeededAvatar(uint64_t seed, uint64_t index, PickCounts counts);

// The picks of combination number c (below CountCombinations(counts)), read as
// digits: body = c mod bodies, then eyes, nose and palette from what is left.
AvatarPicks PicksOfCombination(uint64_t combination, PickCounts counts);

// Picks for avatar index of a seeded run in which no two avatars share a
// combination: a seeded permutation of every combination. index must be below
// CountCombinations(counts).
AvatarPicks PickUniqueAvatar(uint64_t seed, uint64_t index, PickCounts counts);
