// The smallest lossless PNG of an avatar: indexed colour (PLTE, and tRNS for
// the translucent entries) at the fewest bits a pixel that hold its colours
// (1, 2, 4 or 8). An avatar has at most 16 palette colours and transparency,
// so its rows are a quarter to an eighth of the RGBA ones before deflate starts.
// The pixels read back are exactly the RGBA ones given, transparent ones included.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <vector>
#include "export/colour_index.h"
#include "export/indexed_deflate.h"
#include "raylib.h"

struct IndexedPngEncoder {
    ColourIndex index;                  // The colours, and each source pixel's entry
    IndexedDeflateBuffers scaled;       // The rows' deflate, our own
    std::vector<unsigned char> png;     // The file of the last picture
    size_t size;                        // Bytes of png in use
};

// Makes an encoder with room for side x side pictures at scales up to maxScale
// (larger ones still work, growing the buffers).
bool LoadIndexedPngEncoder(IndexedPngEncoder &encoder, int side, int maxScale);
void UnloadIndexedPngEncoder(IndexedPngEncoder &encoder);

// Encodes width x height RGBA pixels, each drawn as a scale x scale block, into
// encoder.png[0, encoder.size). False (and size 0) when the picture has more than
// INDEXED_MOST_COLOURS distinct RGBA values, or on failure.
bool EncodeIndexedPngInto(IndexedPngEncoder &encoder, const Color *pixels, int width, int height, int scale);
