// The zlib stream of a PNG's filtered rows for a picture made of scale x scale
// blocks, written directly: each source row once as differences (zero inside a
// block), then "same as above" rows, which are nothing but zeros. Knowing that,
// the rows need neither to be built nor searched: a 1024-pixel avatar costs
// about what its 64-pixel source does. Fixed Huffman codes, one block.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "raylib.h"

// Bytes the stream of such a picture takes at most.
size_t ScaledDeflateBound(int width, int height, int scale);

// Writes the zlib stream (header, data, Adler-32) of width x height RGBA pixels
// at scale (2 or more) into out. Returns the stream's size, or 0 when room is too small.
size_t DeflateScaledRows(const Color *pixels, int width, int height, int scale, unsigned char *out, size_t room);
