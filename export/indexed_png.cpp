#include "export/indexed_png.h"
#include "export/png_encoder.h"
#include "export/indexed_deflate.h"
#include <string.h>
#include "avatar/colour_word.h"

#define TABLE_SLOTS 1024                // Twice the most colours and more: probes stay short
#define EMPTY_SLOT 0xffffffffu
#define PNG_COLOUR_INDEXED 3

bool LoadIndexedPngEncoder(IndexedPngEncoder &encoder, int side, int maxScale)
{
    encoder = IndexedPngEncoder{};
    encoder.table.assign(TABLE_SLOTS*2, EMPTY_SLOT);
    encoder.indices.resize((size_t)side*side);
    ReserveIndexedDeflate(encoder.scaled, side, side, maxScale);
    encoder.png.reserve(IndexedDeflateBound(side, side, maxScale) + PNG_OVERHEAD + 12 + INDEXED_MOST_COLOURS*4 + 24);
    return true;
}

void UnloadIndexedPngEncoder(IndexedPngEncoder &encoder)
{
    encoder = IndexedPngEncoder{};
}

// Each pixel's palette entry, in order of first appearance; false past 256 colours.
// The table holds key and entry side by side; EMPTY_SLOT as a key is a colour too,
// so an empty slot is told by its entry
static bool FindColours(IndexedPngEncoder &encoder, const Color *pixels, size_t count)
{
    uint32_t *table = encoder.table.data();
    // Kept in locals: stores of entries, being bytes, could otherwise alias them
    unsigned char *indices = encoder.indices.data();
    for (size_t i = 0; i < TABLE_SLOTS; i++) table[2*i + 1] = EMPTY_SLOT;
    encoder.colours = 0;
    int colours = 0;
    // Not any pixel's key, so that the first pixel is looked up
    uint32_t lastKey = (count > 0)? ~ColourWord(pixels[0]) : 0;
    unsigned char lastEntry = 0;
    for (size_t i = 0; i < count; i++) {
        uint32_t key = ColourWord(pixels[i]);
        // Neighbours are mostly one colour: no lookup for them
        if (key != lastKey) {
            uint32_t slot = (key*0x9e3779b1u) >> 22;
            while ((table[2*slot + 1] != EMPTY_SLOT) && (table[2*slot] != key)) slot = (slot + 1)%TABLE_SLOTS;
            if (table[2*slot + 1] == EMPTY_SLOT) {
                if (colours == INDEXED_MOST_COLOURS) return false;
                table[2*slot] = key;
                table[2*slot + 1] = (uint32_t)colours;
                encoder.palette[colours++] = pixels[i];
                encoder.colours = colours;
            }
            lastKey = key;
            lastEntry = (unsigned char)table[2*slot + 1];
        }
        indices[i] = lastEntry;
    }
    return true;
}

// Translucent entries first, so that tRNS can stop after the last of them.
// Returns how many there are
static int OrderPalette(IndexedPngEncoder &encoder, size_t count)
{
    unsigned char order[INDEXED_MOST_COLOURS] = { 0 };
    Color sorted[INDEXED_MOST_COLOURS] = {};
    int placed = 0;
    int translucent = 0;
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < encoder.colours; i++) {
            if ((encoder.palette[i].a == 255) != (pass == 1)) continue;
            order[i] = (unsigned char)placed;
            sorted[placed++] = encoder.palette[i];
        }
        if (pass == 0) translucent = placed;
    }
    memcpy(encoder.palette, sorted, sizeof(Color)*(size_t)encoder.colours);
    // Mostly the transparent background comes first and nothing moves
    bool moved = false;
    for (int i = 0; i < encoder.colours; i++) moved = moved || (order[i] != i);
    if (moved) for (size_t i = 0; i < count; i++) encoder.indices[i] = order[encoder.indices[i]];
    return translucent;
}

static int BitsFor(int colours)
{
    return (colours <= 2)? 1 : (colours <= 4)? 2 : (colours <= 16)? 4 : 8;
}

bool EncodeIndexedPngInto(IndexedPngEncoder &encoder, const Color *pixels, int width, int height, int scale)
{
    encoder.size = 0;
    if ((pixels == NULL) || (width <= 0) || (height <= 0) || (scale < 1)) return false;
    size_t count = (size_t)width*height;
    if (encoder.indices.size() < count) encoder.indices.resize(count);
    if (!FindColours(encoder, pixels, count)) return false;
    int translucent = OrderPalette(encoder, count);
    int bits = BitsFor(encoder.colours);

    size_t bound = IndexedDeflateBound(width, height, scale) + PNG_OVERHEAD + 24 + (size_t)encoder.colours*4;
    if (encoder.png.size() < bound) encoder.png.resize(bound);
    unsigned char *out = encoder.png.data();
    unsigned char *chunk = PutPngHeader(out, width*scale, height*scale, bits, PNG_COLOUR_INDEXED);

    unsigned char *data = PutBig32(PutBig32(chunk, (uint32_t)encoder.colours*3), 0x504C5445);      // "PLTE"
    for (int i = 0; i < encoder.colours; i++) {
        *data++ = encoder.palette[i].r;
        *data++ = encoder.palette[i].g;
        *data++ = encoder.palette[i].b;
    }
    chunk = EndPngChunk(chunk, (size_t)encoder.colours*3);
    if (translucent > 0) {
        data = PutBig32(PutBig32(chunk, (uint32_t)translucent), 0x74524E53);                       // "tRNS"
        for (int i = 0; i < translucent; i++) *data++ = encoder.palette[i].a;
        chunk = EndPngChunk(chunk, (size_t)translucent);
    }

    unsigned char *packed = chunk + 8;
    size_t room = (size_t)(out + encoder.png.size() - packed) - 16;
    size_t packedSize = DeflateScaledIndexedRows(encoder.indices.data(), width, height, scale, bits, encoder.scaled, packed, room);
    if (packedSize == 0) return false;
    encoder.size = (size_t)(PutPngData(chunk, packedSize) - out);
    return true;
}
