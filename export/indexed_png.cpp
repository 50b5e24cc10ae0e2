/*
 * Turns RGBA pixels into an indexed PNG held in the encoder's reusable buffer. FindColours gives
 * each pixel a palette entry. The palette is then reordered so that translucent entries come
 * first, and the fewest bits a pixel that hold the colours are chosen. The header, PLTE, an
 * optional tRNS and the deflated scaled rows follow in that order. LoadIndexedPngEncoder must come
 * before encoding, and UnloadIndexedPngEncoder releases the colour index and resets every field.
 */
#include "export/indexed_png.h"
#include "export/png_encoder.h"
#include "export/indexed_deflate.h"
#include <string.h>

#define PNG_COLOUR_INDEXED 3

bool LoadIndexedPngEncoder(IndexedPngEncoder &encoder, int side, int maxScale)
{
    encoder = IndexedPngEncoder{};
    LoadColourIndex(encoder.index, (size_t)side*side);
    ReserveIndexedDeflate(encoder.scaled, side, side, maxScale);
    // Reserves the same kind of bound that encoding computes, at the largest size and scale, so
    // that pictures up to that size never grow png.
    encoder.png.reserve(IndexedDeflateBound(side, side, maxScale) + PNG_OVERHEAD + 12 + INDEXED_MOST_COLOURS*4 + 24);
    return true;
}

void UnloadIndexedPngEncoder(IndexedPngEncoder &encoder)
{
    UnloadColourIndex(encoder.index);
    encoder = IndexedPngEncoder{};
}

// Translucent entries first, so that tRNS can stop after the last of them.
// Returns how many there are
static int OrderPalette(ColourIndex &index, size_t count)
{
    unsigned char order[INDEXED_MOST_COLOURS] = { 0 };
    Color sorted[INDEXED_MOST_COLOURS] = {};
    int placed = 0;
    int translucent = 0;
    // Pass 0 places entries whose alpha is below 255 and pass 1 places opaque ones, and order maps
    // each old entry to its new one. For example, {opaque red, transparent, opaque blue} becomes
    // {transparent, red, blue}, with order {1, 0, 2} and translucent 1.
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < index.colours; i++) {
            if ((index.palette[i].a == 255) != (pass == 1)) continue;
            order[i] = (unsigned char)placed;
            sorted[placed++] = index.palette[i];
        }
        if (pass == 0) translucent = placed;
    }
    memcpy(index.palette, sorted, sizeof(Color)*(size_t)index.colours);
    // Mostly the transparent background comes first and nothing moves
    bool moved = false;
    for (int i = 0; i < index.colours; i++) moved = moved || (order[i] != i);
    // Every pixel's entry is rewritten only when some entry changed place.
    if (moved) for (size_t i = 0; i < count; i++) index.indices[i] = order[index.indices[i]];
    return translucent;
}

static int BitsFor(int colours)
{
    // For example, 3 colours take 2 bits and 5 colours take 4.
    return (colours <= 2)? 1 : (colours <= 4)? 2 : (colours <= 16)? 4 : 8;
}

bool EncodeIndexedPngInto(IndexedPngEncoder &encoder, const Color *pixels, int width, int height, int scale)
{
    encoder.size = 0;
    if ((pixels == NULL) || (width <= 0) || (height <= 0) || (scale < 1)) return false;
    size_t count = (size_t)width*height;
    if (!FindColours(encoder.index, pixels, count)) return false;
    int translucent = OrderPalette(encoder.index, count);
    int bits = BitsFor(encoder.index.colours);

    size_t bound = IndexedDeflateBound(width, height, scale) + PNG_OVERHEAD + 24 + (size_t)encoder.index.colours*4;
    // The buffer only grows here, so a smaller picture reuses the earlier room.
    if (encoder.png.size() < bound) encoder.png.resize(bound);
    unsigned char *out = encoder.png.data();
    unsigned char *chunk = PutPngHeader(out, width*scale, height*scale, bits, PNG_COLOUR_INDEXED);

    unsigned char *data = PutBig32(PutBig32(chunk, (uint32_t)encoder.index.colours*3), 0x504C5445);      // "PLTE"
    for (int i = 0; i < encoder.index.colours; i++) {
        *data++ = encoder.index.palette[i].r;
        *data++ = encoder.index.palette[i].g;
        *data++ = encoder.index.palette[i].b;
    }
    chunk = EndPngChunk(chunk, (size_t)encoder.index.colours*3);
    // tRNS lists alphas only up to the last translucent entry, which is why OrderPalette put those
    // entries first.
    if (translucent > 0) {
        data = PutBig32(PutBig32(chunk, (uint32_t)translucent), 0x74524E53);                       // "tRNS"
        for (int i = 0; i < translucent; i++) *data++ = encoder.index.palette[i].a;
        chunk = EndPngChunk(chunk, (size_t)translucent);
    }

    // The row data goes after the chunk's 8 bytes of length and type, and room holds 16 bytes back
    // after the data.
    unsigned char *packed = chunk + 8;
    size_t room = (size_t)(out + encoder.png.size() - packed) - 16;
    size_t packedSize = DeflateScaledIndexedRows(encoder.index.indices.data(), width, height, scale, bits, encoder.scaled, packed, room);
    // A result of 0 means the room was too small, and size stays 0.
    if (packedSize == 0) return false;
    encoder.size = (size_t)(PutPngData(chunk, packedSize) - out);
    return true;
}
