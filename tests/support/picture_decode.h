// Pictures decoded back to RGBA by other decoders than ours, to compare pixels.
#pragma once
#include <stddef.h>
#include <vector>
#include "raylib.h"

// Decoded pixels, RGBA row by row; empty when the file does not decode
struct Decoded {
    int width;
    int height;
    std::vector<Color> pixels;
};

Decoded DecodeWithRaylib(const unsigned char *data, size_t size);
Decoded DecodeWithLibwebp(const unsigned char *data, size_t size);
