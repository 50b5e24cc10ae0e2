#include "export/webp_lossless.h"
#include <stdint.h>
#include <string.h>
#include <algorithm>
#include "export/deflate_bits.h"
#include "export/webp_codes.h"
#include "avatar/colour_word.h"

// A colour cache of two entries for pictures at their size: 1 to 2% fewer
// bytes at the averaged sizes, none at a block scale; larger ones gave fewer
#define PALETTE_CACHE_BITS 1
// Past 256 colours, a cache of 128 colours: within 4% of cwebp on averaged
// avatars (2 entries: 13%; none: 25%; 64 and 256 entries: 1% more than 128)
#define COLOUR_CACHE_BITS 7
// Below WEBP_OWN_SMALL_PIXELS, a cache of 32: on avatars at 16 and 24 pixels
// 1.03 and 1.04x cwebp's bytes (a palette: 1.11 and 1.09x; 128 entries: 1.05
// and 1.04x; 16: 1.04 and 1.05x)
#define SMALL_CACHE_BITS 5
#define WEBP_MOST_SIDE 16384
#define SUBTRACT_GREEN_TRANSFORM 2
#define COLOUR_INDEXING_TRANSFORM 3
#define VP8L_SIGNATURE 0x2f
#define RIFF_HEADER 20                  // "RIFF", size, "WEBP", "VP8L", size

static_assert(WEBP_OWN_MOST_COLOURS <= COUNTED_MOST_COLOURS, "the colours are counted that far");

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

// The palette as an image one pixel high, each entry the difference from the one before
static void PutPalette(BitWriter &writer, WebpMatches &tokens, const Color *palette, int colours)
{
    tokens.tokens.clear();
    Color before = { 0, 0, 0, 0 };
    for (int i = 0; i < colours; i++) {
        const Color &c = palette[i];
        uint32_t delta = ((uint32_t)(uint8_t)(c.a - before.a) << 24) | ((uint32_t)(uint8_t)(c.r - before.r) << 16) |
                         ((uint32_t)(uint8_t)(c.g - before.g) << 8) | (uint32_t)(uint8_t)(c.b - before.b);
        tokens.tokens.push_back(WebpToken{ 0, delta });
        before = c;
    }
    PutBits(writer, (uint32_t)(colours - 1), 8);
    PutWebpImageData(writer, tokens, (size_t)colours, 0, false);
}

// The palette in an order of small steps from entry to entry (it is sent as
// the differences); renumber gets each old entry's new place, which the rows
// take as they are packed
static void OrderPalette(ColourIndex &index, unsigned char *renumber)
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
    Color sorted[INDEXED_MOST_COLOURS] = {};
    for (int i = 0; i < colours; i++) {
        int old = (int)(keys[i] & 0xff);
        renumber[old] = (unsigned char)i;
        sorted[i] = index.palette[old];
    }
    memcpy(index.palette, sorted, sizeof(Color)*(size_t)colours);
}

// The picture at its size as palette entries, bundled bundle to a byte (the
// first in the low bits); each source row once, its repeats copied
static void PackRows(LosslessWebpEncoder &encoder, const unsigned char *renumber, int width, int height, int scale, int bundle,
                     size_t packedWidth)
{
    int bitsEach = 8/bundle;
    unsigned char *packed = encoder.packed.data();
    const unsigned char *indices = encoder.index.indices.data();
    for (int y = 0; y < height; y++) {
        unsigned char *row = packed + (size_t)y*scale*packedWidth;
        const unsigned char *source = indices + (size_t)y*width;
        if ((bundle == 1) && (scale == 1)) {
            for (int x = 0; x < width; x++) row[x] = renumber[source[x]];
        } else if (bundle == 1) {
            for (int x = 0; x < width; x++) memset(row + (size_t)x*scale, renumber[source[x]], (size_t)scale);
        } else {
            // Pixel x goes to byte x/bundle, bits (x%bundle)*bitsEach up
            int shift = (bundle == 8)? 3 : (bundle == 4)? 2 : 1;
            memset(row, 0, packedWidth);
            int x = 0;
            for (int sx = 0; sx < width; sx++) {
                unsigned char entry = renumber[source[sx]];
                for (int k = 0; k < scale; k++, x++) row[x >> shift] |= (unsigned char)(entry << ((x & (bundle - 1))*bitsEach));
            }
        }
        for (int r = 1; r < scale; r++) memcpy(row + (size_t)r*packedWidth, row, packedWidth);
    }
}

// Whole colours as the file codes them, green taken from red and blue (which
// mostly follow it), each source row once and its repeats copied
static void ColourRows(LosslessWebpEncoder &encoder, const Color *pixels, int width, int height, int scale)
{
    size_t side = (size_t)width*scale;
    uint32_t *colours = encoder.colours.data();
    for (int y = 0; y < height; y++) {
        uint32_t *row = colours + (size_t)y*scale*side;
        const Color *source = pixels + (size_t)y*width;
        for (int x = 0; x < width; x++) {
            Color c = source[x];
            uint32_t colour = ((uint32_t)c.a << 24) | ((uint32_t)(uint8_t)(c.r - c.g) << 16) | ((uint32_t)c.g << 8) | (uint8_t)(c.b - c.g);
            for (int k = 0; k < scale; k++) row[(size_t)x*scale + k] = colour;
        }
        for (int r = 1; r < scale; r++) memcpy(row + (size_t)r*side, row, side*sizeof(uint32_t));
    }
}

// The copies of the picture: all at once at its size, else each source row
// matched once and its repeats one copy of the row above
template <typename Pixel>
static void FindCopies(WebpMatches &matches, const Pixel *pixels, size_t rowLength, int height, int scale, size_t grid)
{
    StartWebpMatches(matches, rowLength*height*scale);
    SetWebpGrid(matches, grid);
    if (scale == 1) {
        AddWebpMatches(matches, pixels, 0, rowLength*height, rowLength);
        return;
    }
    for (int y = 0; y < height; y++) {
        size_t start = (size_t)y*scale*rowLength;
        AddWebpMatches(matches, pixels, start, start + rowLength, rowLength);
        AddWebpCopy(matches, rowLength*(scale - 1), rowLength);
    }
}

// The file's header up to the transforms
static BitWriter StartFile(LosslessWebpEncoder &encoder, size_t room, int side, int tall, bool translucent)
{
    if (encoder.file.size() < room) encoder.file.resize(room);
    BitWriter writer = { encoder.file.data() + RIFF_HEADER, 0, room - RIFF_HEADER - 1, 0, 0, false };
    PutBits(writer, VP8L_SIGNATURE, 8);
    PutBits(writer, (uint32_t)(side - 1), 14);
    PutBits(writer, (uint32_t)(tall - 1), 14);
    PutBits(writer, translucent? 1 : 0, 1);
    PutBits(writer, 0, 3);
    return writer;
}

// The bits to whole bytes and the RIFF around them
static bool EndFile(LosslessWebpEncoder &encoder, BitWriter &writer)
{
    size_t data = EndBits(writer);
    if (data == 0) return false;
    unsigned char *file = encoder.file.data();
    // The chunk is padded to an even size
    uint32_t chunk = (uint32_t)data;
    if ((data & 1) != 0) file[RIFF_HEADER + data++] = 0;
    memcpy(file, "RIFF", 4);
    PutLittle32(file + 4, (uint32_t)(data + RIFF_HEADER - 8));
    memcpy(file + 8, "WEBPVP8L", 8);
    PutLittle32(file + 16, chunk);
    encoder.size = RIFF_HEADER + data;
    return true;
}

// Room for every pixel a literal of the longest codes, and the codes
static size_t RoomFor(size_t pixels, size_t tokens)
{
    return RIFF_HEADER + pixels*8 + tokens*8 + 8192;
}

static bool EncodePalette(LosslessWebpEncoder &encoder, int width, int height, int scale)
{
    unsigned char renumber[INDEXED_MOST_COLOURS] = { 0 };
    OrderPalette(encoder.index, renumber);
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
    PackRows(encoder, renumber, width, height, scale, bundle, packedWidth);
    FindCopies(encoder.matches, encoder.packed.data(), packedWidth, height, scale, (scale%bundle == 0)? (size_t)(scale/bundle) : 0);
    int cacheBits = (scale == 1)? PALETTE_CACHE_BITS : 0;
    UseWebpColourCache(encoder.matches, encoder.packed.data(), cacheBits);

    bool translucent = false;
    for (int i = 0; i < colours; i++) translucent = translucent || (encoder.index.palette[i].a != 255);
    BitWriter writer = StartFile(encoder, RoomFor(packedCount, encoder.matches.tokens.size()), side, tall, translucent);
    PutBits(writer, 1, 1);
    PutBits(writer, COLOUR_INDEXING_TRANSFORM, 2);
    PutPalette(writer, encoder.paletteTokens, encoder.index.palette, colours);
    PutBits(writer, 0, 1);
    PutWebpImageData(writer, encoder.matches, packedWidth, cacheBits, true);
    return EndFile(encoder, writer);
}

static bool EncodeColours(LosslessWebpEncoder &encoder, const Color *pixels, int width, int height, int scale, int cacheBits)
{
    size_t side = (size_t)width*scale;
    size_t count = side*height*scale;
    if (encoder.colours.size() < count) encoder.colours.resize(count);
    ColourRows(encoder, pixels, width, height, scale);
    FindCopies(encoder.matches, encoder.colours.data(), side, height, scale, 0);
    UseWebpColourCache(encoder.matches, encoder.colours.data(), cacheBits);
    bool translucent = false;
    for (size_t i = 0; i < (size_t)width*height; i++) translucent = translucent || (pixels[i].a != 255);
    BitWriter writer = StartFile(encoder, RoomFor(count, encoder.matches.tokens.size()), (int)side, height*scale, translucent);
    PutBits(writer, 1, 1);
    PutBits(writer, SUBTRACT_GREEN_TRANSFORM, 2);
    PutBits(writer, 0, 1);
    PutWebpImageData(writer, encoder.matches, side, cacheBits, true);
    return EndFile(encoder, writer);
}

static bool IsSmall(int width, int height, int scale)
{
    return (long)width*scale*height*scale < WEBP_OWN_SMALL_PIXELS;
}

// Busy: more than 4 in 10 pixels differ from the one before (the first counts)
static bool IsBusy(size_t changes, size_t count)
{
    return (changes - 1)*10 > count*4;
}

bool EncodeLosslessWebpInto(LosslessWebpEncoder &encoder, const Color *pixels, int width, int height, int scale)
{
    encoder.size = 0;
    if ((pixels == NULL) || (width <= 0) || (height <= 0) || (scale < 1)) return false;
    if (((long)width*scale > WEBP_MOST_SIDE) || ((long)height*scale > WEBP_MOST_SIDE)) return false;
    if (IsSmall(width, height, scale)) return EncodeColours(encoder, pixels, width, height, scale, SMALL_CACHE_BITS);
    if (FindColours(encoder.index, pixels, (size_t)width*height)) return EncodePalette(encoder, width, height, scale);
    return EncodeColours(encoder, pixels, width, height, scale, COLOUR_CACHE_BITS);
}

// A picture at its size that is busy (more than 4 in 10 pixels differ from
// the one before; an averaged avatar has 10 to 36%), or of more colours than
// WEBP_OWN_MOST_COLOURS (an averaged avatar has up to 500; a pack of gradients
// or of 256 colours a picture has 800 to 4000), is left to libwebp, whose
// predictors do better there: this writer was 1.9 to 2.3x cwebp's bytes on
// such, and 1.14x on noise. So is a block-scaled picture past a palette, and
// a small one (below WEBP_OWN_SMALL_PIXELS) past 256 colours: a pack of
// gradients at 24 pixels took 1.15x cwebp's bytes here
bool EncodeSuitedWebpInto(LosslessWebpEncoder &encoder, const Color *pixels, int width, int height, int scale)
{
    encoder.size = 0;
    if ((pixels == NULL) || (width <= 0) || (height <= 0) || (scale < 1)) return false;
    if ((long)width*scale*height*scale > WEBP_OWN_MOST_PIXELS) return false;
    size_t count = (size_t)width*height;
    if (IsSmall(width, height, scale)) {
        if (!FewColours(pixels, count, INDEXED_MOST_COLOURS, NULL)) return false;
        return EncodeColours(encoder, pixels, width, height, scale, SMALL_CACHE_BITS);
    }
    if (FindColours(encoder.index, pixels, count)) {
        if ((scale == 1) && IsBusy(encoder.index.changes, count)) return false;
        return EncodePalette(encoder, width, height, scale);
    }
    size_t changes = 0;
    if ((scale > 1) || !FewColours(pixels, count, WEBP_OWN_MOST_COLOURS, &changes) || IsBusy(changes, count)) return false;
    return EncodeColours(encoder, pixels, width, height, scale, COLOUR_CACHE_BITS);
}
