#include "export/webp_lossless.h"
#include <stdint.h>
#include <string.h>
#include <algorithm>
#include "export/deflate_bits.h"
#include "export/huffman_codes.h"

#define LITERAL_SYMBOLS (256 + 24)      // Literals, then the copies' length codes
// A colour cache of two entries for pictures at their size: 1 to 2% fewer
// bytes at the averaged sizes, none at a block scale; larger ones gave fewer
#define CACHE_BITS 1
#define GREEN_SYMBOLS (LITERAL_SYMBOLS + (1 << CACHE_BITS))
#define DISTANCE_SYMBOLS_WEBP 40
#define CHANNEL_SYMBOLS 256
// Decoders may take num_code_lengths past 18 as invalid: code lengths of 15
// would need it
#define MOST_WEBP_CODE_BITS 14
#define WEBP_MOST_SIDE 16384
#define NEAR_CODES 120
#define COLOUR_INDEXING_TRANSFORM 3
#define VP8L_SIGNATURE 0x2f
#define RIFF_HEADER 20                  // "RIFF", size, "WEBP", "VP8L", size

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

void LoadLosslessWebpEncoder(LosslessWebpEncoder &encoder)
{
    encoder = LosslessWebpEncoder{};
}

void UnloadLosslessWebpEncoder(LosslessWebpEncoder &encoder)
{
    UnloadColourIndex(encoder.index);
    encoder = LosslessWebpEncoder{};
}

static void PutLittle32(unsigned char *out, uint32_t value)
{
    for (int i = 0; i < 4; i++) out[i] = (unsigned char)(value >> (8*i));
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
    SendLengths(lengths, symbols, tally, NULL, NULL, NULL);
    int tallied = 0;
    for (int s = 0; s < CODE_LENGTH_SYMBOLS; s++) tallied += (tally[s] > 0)? 1 : 0;
    // A code of one symbol reads as taking no bits: give it a second
    if (tallied == 1) tally[(tally[0] > 0)? 1 : 0] = 1;
    uint8_t codeLengths[CODE_LENGTH_SYMBOLS] = { 0 };
    uint16_t codeBits[CODE_LENGTH_SYMBOLS] = { 0 };
    MakeCodeLengths(tally, CODE_LENGTH_SYMBOLS, MOST_CODE_LENGTH_BITS, codeLengths);
    MakeCanonicalCodes(codeLengths, CODE_LENGTH_SYMBOLS, codeBits);
    int sent = CODE_LENGTH_SYMBOLS;
    while ((sent > 4) && (codeLengths[WEBP_CODE_LENGTH_ORDER[sent - 1]] == 0)) sent--;
    PutBits(writer, 0, 1);
    PutBits(writer, (uint32_t)(sent - 4), 4);
    for (int i = 0; i < sent; i++) PutBits(writer, codeLengths[WEBP_CODE_LENGTH_ORDER[i]], 3);
    // Every symbol's length is sent (no max_symbol)
    PutBits(writer, 0, 1);
    SendLengths(lengths, symbols, NULL, &writer, codeBits, codeLengths);
    memcpy(code.lengths, lengths, (size_t)symbols);
    MakeCanonicalCodes(code.lengths, symbols, code.bits);
}

static inline void PutSymbol(BitWriter &writer, const WebpCode &code, int symbol)
{
    PutBits(writer, code.bits[symbol], code.lengths[symbol]);
}

// The palette as an image one pixel high, each entry the difference from the one before
static void PutPalette(BitWriter &writer, const Color *palette, int colours)
{
    uint32_t counts[4][CHANNEL_SYMBOLS] = {};
    uint8_t deltas[INDEXED_MOST_COLOURS][4] = {};
    Color before = { 0, 0, 0, 0 };
    for (int i = 0; i < colours; i++) {
        const Color &c = palette[i];
        // Sent green, red, blue, alpha
        deltas[i][0] = (uint8_t)(c.g - before.g);
        deltas[i][1] = (uint8_t)(c.r - before.r);
        deltas[i][2] = (uint8_t)(c.b - before.b);
        deltas[i][3] = (uint8_t)(c.a - before.a);
        for (int k = 0; k < 4; k++) counts[k][deltas[i][k]]++;
        before = c;
    }
    PutBits(writer, (uint32_t)(colours - 1), 8);
    // No colour cache
    PutBits(writer, 0, 1);
    WebpCode codes[4];
    for (int k = 0; k < 4; k++) PutCode(writer, counts[k], (k == 0)? LITERAL_SYMBOLS : CHANNEL_SYMBOLS, codes[k]);
    uint32_t noDistances[DISTANCE_SYMBOLS_WEBP] = { 0 };
    WebpCode distance;
    PutCode(writer, noDistances, DISTANCE_SYMBOLS_WEBP, distance);
    for (int i = 0; i < colours; i++) for (int k = 0; k < 4; k++) PutSymbol(writer, codes[k], deltas[i][k]);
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

// The palette in an order of small steps from entry to entry (it is sent as
// the differences), the pixels' entries renumbered to it
static void OrderPalette(ColourIndex &index, size_t count)
{
    int colours = index.colours;
    uint64_t keys[INDEXED_MOST_COLOURS] = { 0 };
    for (int i = 0; i < colours; i++) {
        const Color &c = index.palette[i];
        // Alpha first: most entries share it. Then green, red and blue
        uint64_t key = ((uint64_t)c.a << 24) | ((uint64_t)c.g << 16) | ((uint64_t)c.r << 8) | c.b;
        keys[i] = (key << 8) | (uint64_t)i;
    }
    std::sort(keys, keys + colours);
    unsigned char renumber[INDEXED_MOST_COLOURS] = { 0 };
    Color sorted[INDEXED_MOST_COLOURS] = {};
    for (int i = 0; i < colours; i++) {
        int old = (int)(keys[i] & 0xff);
        renumber[old] = (unsigned char)i;
        sorted[i] = index.palette[old];
    }
    memcpy(index.palette, sorted, sizeof(Color)*(size_t)colours);
    unsigned char *indices = index.indices.data();
    for (size_t i = 0; i < count; i++) indices[i] = renumber[indices[i]];
}

// Literals of a colour the cache holds become its cache entry. Every pixel,
// literal or copied, goes into the cache in turn, at the slot its colour
// (an index is green, alpha 255) hashes to
static void UseColourCache(WebpMatches &matches, const unsigned char *packed)
{
    uint32_t cache[1 << CACHE_BITS] = { 0 };
    size_t place = 0;
    for (WebpToken &token : matches.tokens) {
        if (token.length == 0) {
            uint32_t argb = 0xff000000u | (token.distance << 8);
            uint32_t slot = (0x1e35a7bdu*argb) >> (32 - CACHE_BITS);
            if (cache[slot] == argb) token.distance = LITERAL_SYMBOLS + slot;
            cache[slot] = argb;
            place++;
            continue;
        }
        for (uint32_t k = 0; k < token.length; k++) {
            uint32_t argb = 0xff000000u | ((uint32_t)packed[place + k] << 8);
            cache[(0x1e35a7bdu*argb) >> (32 - CACHE_BITS)] = argb;
        }
        place += token.length;
    }
}

// The picture at its size as palette entries, bundled bundle to a byte (the
// first in the low bits); each source row once, its repeats copied
static void PackRows(LosslessWebpEncoder &encoder, int width, int height, int scale, int bundle, size_t packedWidth)
{
    int bitsEach = 8/bundle;
    unsigned char *packed = encoder.packed.data();
    const unsigned char *indices = encoder.index.indices.data();
    for (int y = 0; y < height; y++) {
        unsigned char *row = packed + (size_t)y*scale*packedWidth;
        const unsigned char *source = indices + (size_t)y*width;
        if ((bundle == 1) && (scale == 1)) memcpy(row, source, (size_t)width);
        else if (bundle == 1) {
            for (int x = 0; x < width; x++) memset(row + (size_t)x*scale, source[x], (size_t)scale);
        } else {
            // Pixel x goes to byte x/bundle, bits (x%bundle)*bitsEach up
            int shift = (bundle == 8)? 3 : (bundle == 4)? 2 : 1;
            memset(row, 0, packedWidth);
            int x = 0;
            for (int sx = 0; sx < width; sx++) {
                for (int k = 0; k < scale; k++, x++) row[x >> shift] |= (unsigned char)(source[sx] << ((x & (bundle - 1))*bitsEach));
            }
        }
        for (int r = 1; r < scale; r++) memcpy(row + (size_t)r*packedWidth, row, packedWidth);
    }
}

bool EncodeLosslessWebpInto(LosslessWebpEncoder &encoder, const Color *pixels, int width, int height, int scale)
{
    encoder.size = 0;
    if ((pixels == NULL) || (width <= 0) || (height <= 0) || (scale < 1)) return false;
    if (((long)width*scale > WEBP_MOST_SIDE) || ((long)height*scale > WEBP_MOST_SIDE)) return false;
    size_t count = (size_t)width*height;
    if (!FindColours(encoder.index, pixels, count)) return false;
    OrderPalette(encoder.index, count);
    int colours = encoder.index.colours;
    // Up to 16 colours the format bundles pixels. At a block scale that pays
    // (runs of pairs), on the 64 x 64 grid itself it costs 8 to 12%: there the
    // palette is padded past 16 with entries of no cost (a repeat, sent as zeros)
    if ((scale == 1) && (colours > 2) && (colours <= 16)) {
        for (int i = colours; i < 17; i++) encoder.index.palette[i] = encoder.index.palette[colours - 1];
        colours = 17;
    }
    int bundle = (colours <= 2)? 8 : (colours <= 4)? 4 : (colours <= 16)? 2 : 1;
    int side = width*scale;
    int tall = height*scale;
    size_t packedWidth = (size_t)(side + bundle - 1)/bundle;
    size_t packedCount = packedWidth*tall;
    if (encoder.packed.size() < packedCount) encoder.packed.resize(packedCount);
    PackRows(encoder, width, height, scale, bundle, packedWidth);

    // Copies: all at once for a picture at its size, else each source row
    // matched once and its repeats one copy of the row above
    WebpMatches &matches = encoder.matches;
    StartWebpMatches(matches, packedCount);
    const unsigned char *packed = encoder.packed.data();
    if (scale == 1) AddWebpMatches(matches, packed, 0, packedCount, packedWidth);
    else {
        for (int y = 0; y < height; y++) {
            size_t start = (size_t)y*scale*packedWidth;
            AddWebpMatches(matches, packed, start, start + packedWidth, packedWidth);
            AddWebpCopy(matches, packedWidth*(scale - 1), packedWidth);
        }
    }

    bool cached = (scale == 1);
    if (cached) UseColourCache(matches, packed);
    std::vector<uint8_t> near;
    MakeNearCodes(near, packedWidth);
    uint32_t greenCounts[GREEN_SYMBOLS] = { 0 };
    uint32_t distanceCounts[DISTANCE_SYMBOLS_WEBP] = { 0 };
    size_t tokens = matches.tokens.size();
    for (size_t i = 0; i < tokens; i++) {
        const WebpToken &token = matches.tokens[i];
        int extraBits = 0;
        uint32_t extra = 0;
        if (token.length == 0) {
            greenCounts[token.distance]++;
            continue;
        }
        greenCounts[256 + PrefixOf(token.length, &extraBits, &extra)]++;
        distanceCounts[PrefixOf(DistanceCodeOf(near, token.distance), &extraBits, &extra)]++;
    }

    bool translucent = false;
    for (int i = 0; i < colours; i++) translucent = translucent || (encoder.index.palette[i].a != 255);
    // Room for every pixel a literal of the longest code, and the codes
    size_t room = RIFF_HEADER + 5 + packedCount*2 + tokens*8 + (size_t)colours*8 + 4096;
    if (encoder.file.size() < room) encoder.file.resize(room);
    unsigned char *file = encoder.file.data();
    BitWriter writer = { file + RIFF_HEADER, 0, room - RIFF_HEADER - 1, 0, 0, false };
    PutBits(writer, VP8L_SIGNATURE, 8);
    PutBits(writer, (uint32_t)(side - 1), 14);
    PutBits(writer, (uint32_t)(tall - 1), 14);
    PutBits(writer, translucent? 1 : 0, 1);
    PutBits(writer, 0, 3);
    PutBits(writer, 1, 1);
    PutBits(writer, COLOUR_INDEXING_TRANSFORM, 2);
    PutPalette(writer, encoder.index.palette, colours);
    // No more transforms; the colour cache, or none; one set of codes
    PutBits(writer, 0, 1);
    PutBits(writer, cached? 1 : 0, 1);
    if (cached) PutBits(writer, CACHE_BITS, 4);
    PutBits(writer, 0, 1);
    WebpCode green;
    WebpCode distance;
    // Red, blue and alpha of an index are 0, 0 and 255: codes of one symbol
    uint32_t zero[CHANNEL_SYMBOLS] = { 1 };
    uint32_t opaque[CHANNEL_SYMBOLS] = { 0 };
    opaque[255] = 1;
    WebpCode unused;
    PutCode(writer, greenCounts, cached? GREEN_SYMBOLS : LITERAL_SYMBOLS, green);
    PutCode(writer, zero, CHANNEL_SYMBOLS, unused);
    PutCode(writer, zero, CHANNEL_SYMBOLS, unused);
    PutCode(writer, opaque, CHANNEL_SYMBOLS, unused);
    PutCode(writer, distanceCounts, DISTANCE_SYMBOLS_WEBP, distance);
    for (size_t i = 0; i < tokens; i++) {
        const WebpToken &token = matches.tokens[i];
        if (token.length == 0) {
            PutSymbol(writer, green, (int)token.distance);
            continue;
        }
        int extraBits = 0;
        uint32_t extra = 0;
        PutSymbol(writer, green, 256 + PrefixOf(token.length, &extraBits, &extra));
        PutBits(writer, extra, extraBits);
        PutSymbol(writer, distance, PrefixOf(DistanceCodeOf(near, token.distance), &extraBits, &extra));
        PutBits(writer, extra, extraBits);
    }
    size_t data = EndBits(writer);
    if (data == 0) return false;
    // The chunk is padded to an even size
    if ((data & 1) != 0) file[RIFF_HEADER + data++] = 0;
    uint32_t chunk = (uint32_t)(writer.size);
    memcpy(file, "RIFF", 4);
    PutLittle32(file + 4, (uint32_t)(data + RIFF_HEADER - 8));
    memcpy(file + 8, "WEBPVP8L", 8);
    PutLittle32(file + 16, chunk);
    encoder.size = RIFF_HEADER + data;
    return true;
}
