// The copies of a lossless WebP picture: its pixels (palette entries, bundled,
// or whole colours) as literals and copies of earlier pixels, found through hash chains, with
// the pixel above and the one before tried first, as the format codes those
// two distances in a few bits.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <vector>

#define WEBP_LONGEST_COPY 4096
#define WEBP_CACHE_TOKEN 0xffffffffu

// A literal (length 0, the pixel in distance), a colour the cache holds
// (length WEBP_CACHE_TOKEN, its slot in distance) or a copy of length pixels
// from distance back
struct WebpToken {
    uint32_t length;
    uint32_t distance;
};

struct WebpMatches {
    std::vector<int32_t> heads;         // Last place of each hash, or -1
    std::vector<int32_t> links;         // For each place, the place before it of the same hash
    std::vector<WebpToken> tokens;
    std::vector<uint8_t> near;          // The distance code of each near distance, kept from picture to picture
    size_t listedCopy;                  // The longest copy whose places are all listed
    size_t gridMask;                    // Searched where place & gridMask is 0, and of a copy's places only those listed (0 at the start)
    size_t hashStep;                    // On a grid, the pixels hashed at a place are this far apart
};

// For rows block-scaled from a grid, searched only where a source pixel
// starts (or where the largest power of two that divides its pixels does),
// and of a copy's places only those listed: a pixel's other entries repeat its
// first. grid is the entries a source pixel takes in the row, 0 when it takes
// no whole number of them
void SetWebpGrid(WebpMatches &matches, size_t grid);

// Starts a picture of count pixels, width a row
void StartWebpMatches(WebpMatches &matches, size_t count);

// The tokens of pixels[start, end), copies reaching no further than end; the
// places before start are already listed
void AddWebpMatches(WebpMatches &matches, const unsigned char *pixels, size_t start, size_t end, size_t width);

// The same over whole colours, one word a pixel
void AddWebpMatches(WebpMatches &matches, const uint32_t *pixels, size_t start, size_t end, size_t width);

// A copy of length pixels from distance back, joined to the copy before it
// when that has the same distance
void AddWebpCopy(WebpMatches &matches, size_t length, size_t distance);
