// Lossless WebP of our own for pictures of few colours, as avatars are: up to
// 256 colours the palette (colour indexing) transform, pixels bundled 2, 4 or
// 8 to a byte where the palette is small; past it whole colours, green taken
// from red and blue, with a colour cache. One set of prefix codes, and copies
// found on the picture's grid: a block-scaled row is matched once and its
// repeats are one copy of the row above. libwebp spends most of a small
// picture's time on set-up (a 1 MB hash table cleared twice a picture); this
// needs none.
#pragma once
#include <stddef.h>
#include <vector>
#include "export/colour_index.h"
#include "export/webp_matches.h"
#include "raylib.h"

// Where this writer is used rather than libwebp's: up to 256 x 256 (past it
// libwebp's higher levels find 10 to 15% fewer bytes, at a cost the larger
// sizes allow). Below 32 x 32 pixels an averaged picture has nearly as many
// colours as pixels: a palette costs more than the colours themselves, which
// go with a small cache (up to 256 colours; past them libwebp's predictors
// do better)
#define WEBP_OWN_SMALL_PIXELS (32*32)
#define WEBP_OWN_MOST_PIXELS (256*256)
#define WEBP_OWN_MOST_COLOURS 600      // At its size; an averaged avatar has up to about 500

struct LosslessWebpEncoder {
    ColourIndex index;
    std::vector<unsigned char> packed;  // The picture at its size: palette entries, bundled
    std::vector<uint32_t> colours;      // Or whole colours, past 256 of them
    WebpMatches matches;
    WebpMatches paletteTokens;
    std::vector<unsigned char> file;    // The file of the last picture
    size_t size;                        // Bytes of file in use
};

void LoadLosslessWebpEncoder(LosslessWebpEncoder &encoder);
void UnloadLosslessWebpEncoder(LosslessWebpEncoder &encoder);

// Encodes width x height RGBA pixels, each drawn as a scale x scale block, into
// encoder.file[0, encoder.size): up to 256 colours through a palette, past it
// as colours with green taken from red and blue and a colour cache. False (and
// size 0) past the format's 16384 pixels a side.
bool EncodeLosslessWebpInto(LosslessWebpEncoder &encoder, const Color *pixels, int width, int height, int scale);

// The same where this writer suits the picture rather than libwebp: its size
// (see WEBP_OWN_MOST_PIXELS), and areas of few colours, as avatars are (at most
// 256 colours at a block scale; at its size not busy, and at most
// WEBP_OWN_MOST_COLOURS). False (and size 0) for a picture that is libwebp's
bool EncodeSuitedWebpInto(LosslessWebpEncoder &encoder, const Color *pixels, int width, int height, int scale);
