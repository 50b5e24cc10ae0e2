// PNG encoding for the avatar files: zlib at a fast level, and scaled pictures
// written block by block (see scaled_deflate.h). For pixel art this is about ten
// times faster than raylib's encoder and gives smaller files; the pixels read
// back are the same. An encoder keeps its buffers and its deflate stream from
// one picture to the next, so a run allocates nothing per avatar.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <vector>
#include "raylib.h"

struct PngEncoder {
    void *stream;                       // The deflate stream, reset for each picture
    std::vector<unsigned char> rows;    // Filter byte and pixels of each row
    std::vector<unsigned char> png;     // The file of the last picture
    size_t size;                        // Bytes of png in use
};

// Makes an encoder with room for side x side pictures at scales up to maxScale
// (larger ones still work, growing the buffers). False if zlib could not start.
bool LoadPngEncoder(PngEncoder &encoder, int side, int maxScale);
void UnloadPngEncoder(PngEncoder &encoder);

// Encodes width x height RGBA pixels, each drawn as a scale x scale block, into
// encoder.png[0, encoder.size). Returns false (and size 0) on failure.
bool EncodePngInto(PngEncoder &encoder, const Color *pixels, int width, int height, int scale);

// Pieces of a PNG file that every PNG form here shares. Each writes at out and
// returns where the next piece goes.
unsigned char *PutBig32(unsigned char *out, uint32_t value);
// Signature and IHDR (deflate, no interlace)
unsigned char *PutPngHeader(unsigned char *out, int width, int height, int bitDepth, int colourType);
// A chunk whose length, type and data are in place at chunk: its checksum
unsigned char *EndPngChunk(unsigned char *chunk, size_t dataSize);
// The IDAT chunk at chunk, its packedSize bytes of data already at chunk + 8, then IEND
unsigned char *PutPngData(unsigned char *chunk, size_t packedSize);
// Filtered rows deflated at one go by a zlib stream (a z_stream made by the caller)
bool DeflateRowsWhole(void *stream, const std::vector<unsigned char> &rows, unsigned char *packed, size_t room, size_t *packedSize);
// Row filter types
#define ROW_FILTER_NONE 0
#define ROW_FILTER_SUB 1
#define ROW_FILTER_UP 2
#define PNG_OVERHEAD 57             // Signature, IHDR, the IDAT's length, type and checksum, IEND

// An 8-bit RGBA PNG of the image (which must be R8G8B8A8); empty on failure.
std::vector<unsigned char> EncodePng(Image image);
