/*
 * Turns a seed and an avatar index into one pick per choice, drawn either independently or with no
 * two avatars alike. Each choice acts as a mixed-radix digit whose radix counts its entries plus
 * its "none" places, so one number names a whole avatar. MixBits is the only source of randomness,
 * so equal seed, index and counts always give equal picks.
 */
#include "avatar/avatar_picks.h"

// splitmix64: a well-mixed 64-bit value from any 64-bit input
uint64_t MixBits(uint64_t x)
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
    // limit is the largest multiple of n not above UINT64_MAX, so accepted values spread evenly
    // over the n remainders; for n = 4 the top four values are redrawn.
    uint64_t limit = UINT64_MAX - UINT64_MAX%(uint64_t)n;
    uint64_t value = 0;
    do {
        state = MixBits(state);
        value = state;
    } while (value >= limit);
    return (int)(value%(uint64_t)n);
}

uint64_t RadixOfChoice(PickCounts counts, int choice)
{
    // E.g. 3 entries and 1 none give radix 4: digits 0 to 2 are entries, digit 3 is none.
    uint64_t radix = (uint64_t)((counts.count[choice] > 0)? counts.count[choice] : 0) + (uint64_t)counts.none[choice];
    return (radix > 0)? radix : 1;
}

int PickOfDigit(PickCounts counts, int choice, uint64_t digit)
{
    return (digit < (uint64_t)((counts.count[choice] > 0)? counts.count[choice] : 0))? (int)digit : -1;
}

uint64_t CountCombinations(PickCounts counts)
{
    uint64_t product = 1;
    for (int choice = 0; choice < counts.choices; choice++) {
        uint64_t radix = RadixOfChoice(counts, choice);
        // Checked before multiplying, so the product never wraps.
        if (product > MAX_COMBINATIONS/radix) return 0;
        product *= radix;
    }
    return product;
}

AvatarPicks PickSeededAvatar(uint64_t seed, uint64_t index, PickCounts counts)
{
    // The stream depends on seed and index only, so avatars can be drawn in any order.
    uint64_t state = MixBits(MixBits(seed) ^ index);
    AvatarPicks picks = {};
    for (int choice = 0; choice < counts.choices; choice++) {
        // The tool's order: nose, eyes, body, then the palette
        int drawn = (counts.toolOrder && (choice < 3))? 2 - choice : choice;
        int radix = (int)RadixOfChoice(counts, drawn);
        int digit = (counts.count[drawn] + counts.none[drawn] > 0)? UniformBelow(state, radix) : -1;
        picks.pick[drawn] = (digit >= 0)? PickOfDigit(counts, drawn, (uint64_t)digit) : -1;
    }
    return picks;
}

// A keyed permutation of [0, 2^(2*half)) (a four-round Feistel network)
static uint64_t Permute(uint64_t value, int half, uint64_t key)
{
    uint64_t mask = (1ull << half) - 1;
    uint64_t left = value >> half;
    uint64_t right = value & mask;
    for (uint64_t round = 0; round < 4; round++) {
        // Each round is invertible, so the whole map is one to one.
        uint64_t next = left ^ (MixBits(key ^ (round << 56) ^ right) & mask);
        left = right;
        right = next;
    }
    return (left << half) | right;
}

AvatarPicks PicksOfCombination(uint64_t combination, PickCounts counts)
{
    AvatarPicks picks = {};
    for (int choice = 0; choice < counts.choices; choice++) {
        uint64_t radix = RadixOfChoice(counts, choice);
        picks.pick[choice] = PickOfDigit(counts, choice, combination%radix);
        combination /= radix;
    }
    return picks;
}

uint64_t CombinationOfDigits(const uint64_t *digits, PickCounts counts)
{
    uint64_t combination = 0;
    // With radices 4 and 3, digits 3 and 1 give 1*4 + 3 = 7.
    for (int choice = counts.choices - 1; choice >= 0; choice--) combination = combination*RadixOfChoice(counts, choice) + digits[choice];
    return combination;
}

AvatarPicks PickUniqueAvatar(uint64_t seed, uint64_t index, PickCounts counts)
{
    uint64_t total = CountCombinations(counts);
    int half = 1;
    while ((1ull << (2*half)) < total) half++;
    // Walk the cycle until it lands inside the combinations: still one to one
    uint64_t key = MixBits(seed);
    uint64_t combination = Permute(index, half, key);
    while (combination >= total) combination = Permute(combination, half, key);

    return PicksOfCombination(combination, counts);
}
