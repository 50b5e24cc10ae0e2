#include "avatar/avatar_picks.h"

// splitmix64: a well-mixed 64-bit value from any 64-bit input
static uint64_t Mix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30))*0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27))*0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// A uniform value below n from the stream state, without modulo bias; -1 for n = 0
static int UniformBelow(uint64_t &state, int n)
{
    if (n <= 0) return -1;
    uint64_t limit = UINT64_MAX - UINT64_MAX%(uint64_t)n;
    uint64_t value = 0;
    do {
        state = Mix(state);
        value = state;
    } while (value >= limit);
    return (int)(value%(uint64_t)n);
}

static uint64_t AtLeastOne(int count)
{
    return (count > 0)? (uint64_t)count : 1;
}

uint64_t CountCombinations(PickCounts counts)
{
    return AtLeastOne(counts.body)*AtLeastOne(counts.eyes)*AtLeastOne(counts.nose)*AtLeastOne(counts.palettes);
}

AvatarPicks PickSeededAvatar(uint64_t seed, uint64_t index, PickCounts counts)
{
    uint64_t state = Mix(Mix(seed) ^ index);
    // The tool's order: nose, eyes, body, then the palette
    AvatarPicks picks = {};
    picks.nose = UniformBelow(state, counts.nose);
    picks.eyes = UniformBelow(state, counts.eyes);
    picks.body = UniformBelow(state, counts.body);
    picks.palette = UniformBelow(state, counts.palettes);
    return picks;
}

// A keyed permutation of [0, 2^(2*half)) (a four-round Feistel network)
static uint64_t Permute(uint64_t value, int half, uint64_t key)
{
    uint64_t mask = (1ull << half) - 1;
    uint64_t left = value >> half;
    uint64_t right = value & mask;
    for (uint64_t round = 0; round < 4; round++) {
        uint64_t next = left ^ (Mix(key ^ (round << 56) ^ right) & mask);
        left = right;
        right = next;
    }
    return (left << half) | right;
}

static int Digit(uint64_t &combination, int count)
{
    if (count <= 0) return -1;
    int digit = (int)(combination%(uint64_t)count);
    combination /= (uint64_t)count;
    return digit;
}

AvatarPicks PicksOfCombination(uint64_t combination, PickCounts counts)
{
    AvatarPicks picks = {};
    picks.body = Digit(combination, counts.body);
    picks.eyes = Digit(combination, counts.eyes);
    picks.nose = Digit(combination, counts.nose);
    picks.palette = Digit(combination, counts.palettes);
    return picks;
}

AvatarPicks PickUniqueAvatar(uint64_t seed, uint64_t index, PickCounts counts)
{
    uint64_t total = CountCombinations(counts);
    int half = 1;
    while ((1ull << (2*half)) < total) half++;
    // Walk the cycle until it lands inside the combinations: still one to one
    uint64_t key = Mix(seed);
    uint64_t combination = Permute(index, half, key);
    while (combination >= total) combination = Permute(combination, half, key);

    return PicksOfCombination(combination, counts);
}
