// The distinct colours of a picture and each pixel's entry among them, for the
// formats that write a palette (indexed PNG, lossless WebP): at most 256.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <vector>
#include "raylib.h"

#define INDEXED_MOST_COLOURS 256

struct ColourIndex {
    std::vector<uint32_t> table;        // Colour to palette entry, open addressing
    std::vector<unsigned char> indices; // The palette entry of each pixel
    Color palette[INDEXED_MOST_COLOURS];
    int colours;
    size_t changes;                     // Pixels of another colour than the one before (the first counts)
};

// Room for pictures of pixels pixels (larger ones still work, growing it)
void LoadColourIndex(ColourIndex &index, size_t pixels);
void UnloadColourIndex(ColourIndex &index);

// Each pixel's palette entry, in order of first appearance; false past
// INDEXED_MOST_COLOURS colours
bool FindColours(ColourIndex &index, const Color *pixels, size_t count);

#define COUNTED_MOST_COLOURS 1000

// Whether the pixels hold at most most colours (most up to
// COUNTED_MOST_COLOURS), counted up to one past it; where changes is not NULL,
// how many pixels differ from the one before (the first counts)
bool FewColours(const Color *pixels, size_t count, int most, size_t *changes);
