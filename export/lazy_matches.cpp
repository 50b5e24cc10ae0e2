#include "export/lazy_matches.h"
#include <string.h>
#include "export/deflate_format.h"
#include "export/match_finder.h"
#include "export/row_words.h"

#define LAZY_HASH_BITS 12
#define LAZY_HASH_SLOTS ((size_t)1 << LAZY_HASH_BITS)
#define LAZY_CHAIN 64               // Earlier places tried for a match (128: 0.2% fewer bytes for 10% more instructions)
#define GOOD_MATCH 32               // Past this, a quarter of the chain is tried for a longer one a byte on
#define FAR_THREE 256               // A three-byte copy from further back takes more bits than its literals (7 extra bits or more)

static uint32_t HashOfThree(const unsigned char *bytes)
{
    uint32_t word = (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16);
    return (word*2654435761u) >> (32 - LAZY_HASH_BITS);
}

struct LazyMatch {
    size_t length;
    size_t distance;
};

// The longest match at at that is longer than better (the chain's places are
// already in links)
static LazyMatch LongestAt(const LazyMatcher &matcher, const unsigned char *bytes, size_t count, size_t at, size_t better, int chain)
{
    if (better < SHORTEST_MATCH - 1) better = SHORTEST_MATCH - 1;
    size_t most = count - at;
    if (most > LONGEST_MATCH) most = LONGEST_MATCH;
    if (most <= better) return { 0, 0 };
    LazyMatch best = { better, 0 };
    int32_t candidate = matcher.links[at];
    for (int tries = 0; (candidate >= 0) && (tries < chain); tries++, candidate = matcher.links[candidate]) {
        const unsigned char *source = bytes + candidate;
        // Only a longer match counts: the byte past the best so far tells first
        if (source[best.length] != bytes[at + best.length]) continue;
        size_t length = SameAtStart(source, bytes + at, most);
        if (length > best.length) {
            best = { length, at - (size_t)candidate };
            if (length == most) break;
        }
    }
    if ((best.distance == 0) || ((best.length == SHORTEST_MATCH) && (best.distance > FAR_THREE))) return { 0, 0 };
    return best;
}

static void Insert(LazyMatcher &matcher, const unsigned char *bytes, size_t count, size_t at)
{
    if (at + SHORTEST_MATCH > count) {
        matcher.links[at] = -1;
        return;
    }
    uint32_t hash = HashOfThree(bytes + at);
    matcher.links[at] = matcher.heads[hash];
    matcher.heads[hash] = (int32_t)at;
}

void ReserveLazyMatcher(LazyMatcher &matcher, size_t count)
{
    matcher.heads.reserve(LAZY_HASH_SLOTS);
    matcher.links.reserve(count);
}

void AddLazyMatches(std::vector<uint32_t> &tokens, const unsigned char *bytes, size_t count, LazyMatcher &matcher)
{
    matcher.heads.assign(LAZY_HASH_SLOTS, -1);
    if (matcher.links.size() < count) matcher.links.resize(count);
    LazyMatch held = { 0, 0 };      // The match at the byte before, put off
    bool holding = false;           // The byte before waits to be sent
    size_t at = 0;
    while (at < count) {
        Insert(matcher, bytes, count, at);
        int chain = (holding && (held.length >= GOOD_MATCH))? LAZY_CHAIN/4 : LAZY_CHAIN;
        LazyMatch match = LongestAt(matcher, bytes, count, at, holding? held.length : 0, chain);
        if (holding && (held.length >= SHORTEST_MATCH) && (match.length <= held.length)) {
            // The match a byte back was the better: it takes this byte and more
            tokens.push_back(COPY_TOKEN | ((uint32_t)held.length << 16) | (uint32_t)(held.distance - 1));
            size_t end = at - 1 + held.length;
            for (size_t i = at + 1; i < end; i++) Insert(matcher, bytes, count, i);
            at = end;
            holding = false;
            held = { 0, 0 };
            continue;
        }
        if (holding) tokens.push_back(bytes[at - 1]);
        holding = true;
        held = match;
        at++;
    }
    if (holding) tokens.push_back(bytes[count - 1]);
}
