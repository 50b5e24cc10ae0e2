#include "export/webp_codes.h"
#include <string.h>
#include <vector>
#include "export/huffman_codes.h"

#define LITERAL_SYMBOLS (256 + 24)      // Literals, then the copies' length codes
#define GREEN_SYMBOLS (LITERAL_SYMBOLS + (1 << WEBP_MOST_CACHE_BITS))
#define CHANNEL_SYMBOLS 256
#define DISTANCE_CODES 40
// Decoders may take num_code_lengths past 18 as invalid: code lengths of 15
// would need it
#define MOST_WEBP_CODE_BITS 14
#define NEAR_CODES 120
#define CACHE_HASH 0x1e35a7bdu

static_assert(GREEN_SYMBOLS <= MOST_CODE_SYMBOLS, "the Huffman code maker holds the green alphabet");

// The neighbours the distance codes 1 to 120 name: (columns left, rows up)
static const int8_t NEAR_PLACES[NEAR_CODES][2] = {
    { 0, 1 }, { 1, 0 }, { 1, 1 }, { -1, 1 }, { 0, 2 }, { 2, 0 }, { 1, 2 }, { -1, 2 },
    { 2, 1 }, { -2, 1 }, { 2, 2 }, { -2, 2 }, { 0, 3 }, { 3, 0 }, { 1, 3 }, { -1, 3 },
    { 3, 1 }, { -3, 1 }, { 2, 3 }, { -2, 3 }, { 3, 2 }, { -3, 2 }, { 0, 4 }, { 4, 0 },
    { 1, 4 }, { -1, 4 }, { 4, 1 }, { -4, 1 }, { 3, 3 }, { -3, 3 }, { 2, 4 }, { -2, 4 },
    { 4, 2 }, { -4, 2 }, { 0, 5 }, { 3, 4 }, { -3, 4 }, { 4, 3 }, { -4, 3 }, { 5, 0 },
    { 1, 5 }, { -1, 5 }, { 5, 1 }, { -5, 1 }, { 2, 5 }, { -2, 5 }, { 5, 2 }, { -5, 2 },
    { 4, 4 }, { -4, 4 }, { 3, 5 }, { -3, 5 }, { 5, 3 }, { -5, 3 }, { 0, 6 }, { 6, 0 },
    { 1, 6 }, { -1, 6 }, { 6, 1 }, { -6, 1 }, { 2, 6 }, { -2, 6 }, { 6, 2 }, { -6, 2 },
    { 4, 5 }, { -4, 5 }, { 5, 4 }, { -5, 4 }, { 3, 6 }, { -3, 6 }, { 6, 3 }, { -6, 3 },
    { 0, 7 }, { 7, 0 }, { 1, 7 }, { -1, 7 }, { 5, 5 }, { -5, 5 }, { 7, 1 }, { -7, 1 },
    { 4, 6 }, { -4, 6 }, { 6, 4 }, { -6, 4 }, { 2, 7 }, { -2, 7 }, { 7, 2 }, { -7, 2 },
    { 3, 7 }, { -3, 7 }, { 7, 3 }, { -7, 3 }, { 5, 6 }, { -5, 6 }, { 6, 5 }, { -6, 5 },
    { 8, 0 }, { 4, 7 }, { -4, 7 }, { 7, 4 }, { -7, 4 }, { 8, 1 }, { 8, 2 }, { 6, 6 },
    { -6, 6 }, { 8, 3 }, { 5, 7 }, { -5, 7 }, { 7, 5 }, { -7, 5 }, { 8, 4 }, { 6, 7 },
    { -6, 7 }, { 7, 6 }, { -7, 6 }, { 8, 5 }, { 7, 7 }, { -7, 7 }, { 8, 6 }, { 8, 7 },
};

// The order a normal code's code lengths are sent in
static const int WEBP_CODE_LENGTH_ORDER[CODE_LENGTH_SYMBOLS] = { 17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };

// A prefix code as sent: lengths of 0 for a code of one symbol, which takes no bits
struct WebpCode {
    uint8_t lengths[GREEN_SYMBOLS];
    uint16_t bits[GREEN_SYMBOLS];
};

static inline uint32_t ColourOf(unsigned char entry)
{
    return 0xff000000u | ((uint32_t)entry << 8);
}

static inline uint32_t ColourOf(uint32_t colour)
{
    return colour;
}

template <typename Pixel>
static void UseCache(WebpMatches &matches, const Pixel *pixels, int cacheBits)
{
    uint32_t cache[1 << WEBP_MOST_CACHE_BITS] = { 0 };
    // The copy that last set each slot: none set at first
    uint32_t seen[1 << WEBP_MOST_CACHE_BITS] = { 0 };
    uint32_t stamp = 0;
    int shift = 32 - cacheBits;
    size_t place = 0;
    for (WebpToken &token : matches.tokens) {
        if (token.length == 0) {
            uint32_t colour = ColourOf((Pixel)token.distance);
            token.distance = colour;
            place++;
            if (cacheBits == 0) continue;
            uint32_t slot = (CACHE_HASH*colour) >> shift;
            if (cache[slot] == colour) token = WebpToken{ WEBP_CACHE_TOKEN, slot };
            cache[slot] = colour;
            continue;
        }
        if (cacheBits > 0) {
            // What a copy leaves in the cache is the last colour of each slot
            // in it: found from its end, mostly within a few pixels
            uint32_t slots = 1u << cacheBits;
            uint32_t found = 0;
            stamp++;
            Pixel before = pixels[place + token.length - 1];
            for (uint32_t k = token.length; (k > 0) && (found < slots); k--) {
                // Runs of one colour are passed at a compare a pixel
                Pixel pixel = pixels[place + k - 1];
                if ((pixel == before) && (k < token.length)) continue;
                before = pixel;
                uint32_t colour = ColourOf(pixel);
                uint32_t slot = (CACHE_HASH*colour) >> shift;
                if (seen[slot] == stamp) continue;
                seen[slot] = stamp;
                cache[slot] = colour;
                found++;
            }
        }
        place += token.length;
    }
}

void UseWebpColourCache(WebpMatches &matches, const unsigned char *entries, int cacheBits)
{
    UseCache(matches, entries, cacheBits);
}

void UseWebpColourCache(WebpMatches &matches, const uint32_t *colours, int cacheBits)
{
    UseCache(matches, colours, cacheBits);
}

// A length or a distance code (from 1) as its prefix symbol and extra bits
static inline int PrefixOf(uint32_t value, int *extraBits, uint32_t *extra)
{
    uint32_t v = value - 1;
    if (v < 4) {
        *extraBits = 0;
        *extra = 0;
        return (int)v;
    }
    int high = 31 - __builtin_clz(v);
    int second = (int)((v >> (high - 1)) & 1u);
    *extraBits = high - 1;
    *extra = v & ((1u << (high - 1)) - 1u);
    return 2*high + second;
}

// Makes and sends the code for counts: a simple code for one or two symbols
// below 256, else code lengths, themselves coded
static void PutCode(BitWriter &writer, const uint32_t *counts, int symbols, WebpCode &code)
{
    int used[2] = { 0, 0 };
    int usedCount = 0;
    for (int s = 0; s < symbols; s++) {
        if (counts[s] == 0) continue;
        if (usedCount < 2) used[usedCount] = s;
        usedCount++;
    }
    memset(code.lengths, 0, sizeof(code.lengths));
    memset(code.bits, 0, sizeof(code.bits));
    if ((usedCount <= 2) && (used[usedCount > 0? usedCount - 1 : 0] < 256)) {
        PutBits(writer, 1, 1);
        PutBits(writer, (uint32_t)((usedCount == 2)? 1 : 0), 1);
        bool wide = used[0] > 1;
        PutBits(writer, wide? 1 : 0, 1);
        PutBits(writer, (uint32_t)used[0], wide? 8 : 1);
        if (usedCount == 2) {
            PutBits(writer, (uint32_t)used[1], 8);
            code.lengths[used[0]] = 1;
            code.lengths[used[1]] = 1;
            code.bits[used[1]] = 1;
        }
        return;
    }
    uint8_t lengths[GREEN_SYMBOLS] = { 0 };
    MakeCodeLengths(counts, symbols, MOST_WEBP_CODE_BITS, lengths);
    // One symbol past 255 still needs two to be read as one bit
    if (usedCount == 1) lengths[used[0] == 0? 1 : 0] = 1;
    uint32_t tally[CODE_LENGTH_SYMBOLS] = { 0 };
    LengthRuns runs;
    ListLengthRuns(lengths, symbols, runs, tally);
    int tallied = 0;
    for (int s = 0; s < CODE_LENGTH_SYMBOLS; s++) tallied += (tally[s] > 0)? 1 : 0;
    // A code of one symbol reads as taking no bits: give it a second
    if (tallied == 1) tally[(tally[0] > 0)? 1 : 0] = 1;
    uint8_t codeLengths[CODE_LENGTH_SYMBOLS] = { 0 };
    uint16_t codeBits[CODE_LENGTH_SYMBOLS] = { 0 };
    int sent = MakeCodeLengthCode(tally, WEBP_CODE_LENGTH_ORDER, codeLengths, codeBits);
    PutBits(writer, 0, 1);
    PutBits(writer, (uint32_t)(sent - 4), 4);
    for (int i = 0; i < sent; i++) PutBits(writer, codeLengths[WEBP_CODE_LENGTH_ORDER[i]], 3);
    // Every symbol's length is sent (no max_symbol)
    PutBits(writer, 0, 1);
    PutLengthRuns(writer, runs, codeBits, codeLengths);
    memcpy(code.lengths, lengths, (size_t)symbols);
    MakeCanonicalCodes(code.lengths, symbols, code.bits);
}

static inline void PutSymbol(BitWriter &writer, const WebpCode &code, int symbol)
{
    PutBits(writer, code.bits[symbol], code.lengths[symbol]);
}

// The smallest distance code of each distance the near places name (0: none)
static void MakeNearCodes(std::vector<uint8_t> &near, size_t width)
{
    near.assign(8*width + 9, 0);
    for (int i = NEAR_CODES - 1; i >= 0; i--) {
        long distance = (long)NEAR_PLACES[i][0] + (long)NEAR_PLACES[i][1]*(long)width;
        if (distance < 1) distance = 1;
        near[(size_t)distance] = (uint8_t)(i + 1);
    }
}

static inline uint32_t DistanceCodeOf(const std::vector<uint8_t> &near, uint32_t distance)
{
    if ((distance < near.size()) && (near[distance] != 0)) return near[distance];
    return distance + NEAR_CODES;
}

void PutWebpImageData(BitWriter &writer, WebpMatches &matches, size_t width, int cacheBits, bool meta)
{
    std::vector<uint8_t> &near = matches.near;
    MakeNearCodes(near, width);
    // Green (with lengths and the cache), red, blue, alpha, and distance
    uint32_t counts[4][GREEN_SYMBOLS] = {};
    uint32_t distanceCounts[DISTANCE_CODES] = { 0 };
    for (const WebpToken &token : matches.tokens) {
        int extraBits = 0;
        uint32_t extra = 0;
        if (token.length == 0) {
            uint32_t colour = token.distance;
            counts[0][(colour >> 8) & 0xff]++;
            counts[1][(colour >> 16) & 0xff]++;
            counts[2][colour & 0xff]++;
            counts[3][colour >> 24]++;
        } else if (token.length == WEBP_CACHE_TOKEN) counts[0][LITERAL_SYMBOLS + token.distance]++;
        else {
            counts[0][256 + PrefixOf(token.length, &extraBits, &extra)]++;
            distanceCounts[PrefixOf(DistanceCodeOf(near, token.distance), &extraBits, &extra)]++;
        }
    }
    PutBits(writer, (cacheBits > 0)? 1 : 0, 1);
    if (cacheBits > 0) PutBits(writer, (uint32_t)cacheBits, 4);
    // One set of codes for the whole picture
    if (meta) PutBits(writer, 0, 1);
    WebpCode codes[4];
    PutCode(writer, counts[0], LITERAL_SYMBOLS + ((cacheBits > 0)? (1 << cacheBits) : 0), codes[0]);
    for (int k = 1; k < 4; k++) PutCode(writer, counts[k], CHANNEL_SYMBOLS, codes[k]);
    WebpCode distance;
    PutCode(writer, distanceCounts, DISTANCE_CODES, distance);
    for (const WebpToken &token : matches.tokens) {
        if (token.length == 0) {
            uint32_t colour = token.distance;
            PutSymbol(writer, codes[0], (int)((colour >> 8) & 0xff));
            PutSymbol(writer, codes[1], (int)((colour >> 16) & 0xff));
            PutSymbol(writer, codes[2], (int)(colour & 0xff));
            PutSymbol(writer, codes[3], (int)(colour >> 24));
            continue;
        }
        if (token.length == WEBP_CACHE_TOKEN) {
            PutSymbol(writer, codes[0], LITERAL_SYMBOLS + (int)token.distance);
            continue;
        }
        int extraBits = 0;
        uint32_t extra = 0;
        PutSymbol(writer, codes[0], 256 + PrefixOf(token.length, &extraBits, &extra));
        PutBits(writer, extra, extraBits);
        PutSymbol(writer, distance, PrefixOf(DistanceCodeOf(near, token.distance), &extraBits, &extra));
        PutBits(writer, extra, extraBits);
    }
}
