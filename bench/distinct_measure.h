// How well a style tells names apart: identical avatars by picks, the chance of
// two names sharing one, and look-alike pairs measured pixel for pixel at 32 px.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <utility>
#include <vector>
#include "avatar/art_pack.h"

#define LOOK_SIDE 32                // Side the pictures are compared at
#define LOOK_JND 2.3                // CIELAB distance (CIE76) a viewer just notices
#define LOOK_ALIKE_SHARE 0.03       // Pairs with fewer differing pixels than this share look alike

#define MAX_COUNTED_SPAN 100000000ull // Combinations up to the last choice a rule names, counted one by one

// The chance that two random names get the same avatar: the sum over distinct
// picks of p squared, the combination c taken as uniform, a forbidden one's
// share moved to the next allowed one as names map, and the places of an
// optional layer's "none" one pick. allowed, when given, receives the number
// of allowed combinations. -1 when the choices up to the last a rule names
// pass MAX_COUNTED_SPAN combinations.
long double SamePictureChance(PickCounts counts, const std::vector<NeverRule> &rules, long double *allowed = NULL);

// Pairs of names (first < second) whose picks are equal.
uint64_t CountIdenticalPairs(const std::vector<AvatarPicks> &picks, int choices);

// Pairs (first < second) whose picks differ in one or two choices, each once, sorted.
std::vector<std::pair<int, int>> NearPairs(const std::vector<AvatarPicks> &picks, int choices);

// A picture as compared: AVATAR_PIXELS colours brought to LOOK_SIDE over mid grey,
// in CIELAB; deutan: through the deuteranopia simulation first.
void LookOfPicture(const Color *pixels, bool deutan, float *lab);

// Whether two looks (LOOK_SIDE*LOOK_SIDE*3 floats each) differ in fewer than
// LOOK_ALIKE_SHARE of their pixels by more than LOOK_JND.
bool LooksAlike(const float *a, const float *b);

// The names of a run: "user1" .. "userN", or the MD5 (lower-case hex) of
// "user1@example.com" .. as apps send e-mail hashes.
std::vector<std::string> BenchNames(int count, bool hashed);
