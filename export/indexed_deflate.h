// The zlib stream of an indexed PNG's rows (palette entries, bits 1, 2, 4 or 8
// a pixel, each drawn as a scale x scale block), with codes made for each
// picture. Rows identical to the one above join its block; a block is its row
// repeated, or for long rows its differences from the row above ("up") and
// then rows of zeros, or either, whichever is smaller, for a picture mostly
// unlike itself a row down (see match_finder.h for how the rows become symbols).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <vector>
#include "export/lazy_matches.h"

#define AVATAR_MOST_ROWS 4096       // Source rows of an indexed picture at most

// What the indexed coder works in, kept from picture to picture.
struct IndexedDeflateBuffers {
    std::vector<unsigned char> rows;    // Two packed rows, then each row sent
    std::vector<int32_t> chains;        // Match search: the last place of each hash, and links
    std::vector<size_t> starts;         // Where each row sent starts in the stream
    std::vector<uint32_t> tokens;       // Literals and copies, between counting and sending
    std::vector<uint32_t> spareTokens;  // The other way of filtering long rows, while both are tried
    LazyMatcher lazy;                   // Pictures at their own size: the rows as one stream
};

size_t IndexedDeflateBound(int width, int height, int scale);

// Makes room for pictures up to that size, so that they allocate nothing.
void ReserveIndexedDeflate(IndexedDeflateBuffers &buffers, int width, int height, int scale);

// One row of width entries at scale, packed most significant bits first.
void PackIndexedRow(const unsigned char *entries, int width, int scale, int bits, unsigned char *out);

// Writes the zlib stream of width x height palette entries at scale into out.
// Returns the stream's size, or 0 when room is too small.
size_t DeflateScaledIndexedRows(const unsigned char *entries, int width, int height, int scale, int bits,
                                IndexedDeflateBuffers &buffers, unsigned char *out, size_t room);
