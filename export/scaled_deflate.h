// The zlib stream of a PNG's filtered rows for a picture made of scale x scale
// blocks, written directly: each source row once as differences (zero inside a
// block), then "same as above" rows, which are nothing but zeros. Knowing that,
// the rows need neither to be built nor searched: a 1024-pixel avatar costs
// about what its 64-pixel source does. Fixed Huffman codes, one block.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <vector>
#include "raylib.h"

// Bytes the stream of such a picture takes at most.
size_t ScaledDeflateBound(int width, int height, int scale);

// Writes the zlib stream (header, data, Adler-32) of width x height RGBA pixels
// at scale (2 or more) into out. Returns the stream's size, or 0 when room is too small.
size_t DeflateScaledRows(const Color *pixels, int width, int height, int scale, unsigned char *out, size_t room);

// Indexed pictures (palette entries, bits 1, 2, 4 or 8 a pixel) go much the
// same way, with codes made for each picture. Rows identical to the one above
// join its block; a block is its row repeated, or for long rows its differences
// from the row above ("up") and then rows of zeros. Of each row sent only the
// middle, where it differs from the row sent before, is matched against earlier
// bytes; its start and end, and its repeats, are copies of the row before (or
// of the byte before, where that holds a long run), with no search at all.
#define AVATAR_MOST_ROWS 4096       // Source rows of an indexed picture at most

// What the indexed coder works in, kept from picture to picture.
struct IndexedDeflateBuffers {
    std::vector<unsigned char> rows;    // Two packed rows, then each row sent
    std::vector<int32_t> chains;        // Match search: the last place of each hash, and links
    std::vector<size_t> starts;         // Where each row sent starts in the stream
    std::vector<uint32_t> tokens;       // Literals and copies, between counting and sending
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
