// An avatar at any size. Whole multiples of its side are blocks (nearest
// neighbour, as ever); any other size is area-averaged from the next whole
// multiple above, which keeps the pixels' edges sharp to within one output pixel.
#pragma once
#include "raylib.h"

// Writes the side x side pixels at size x size into out (size*size pixels).
// Each output pixel is the coverage-weighted mean of the pixels under it, on
// premultiplied alpha (a transparent pixel's colour adds nothing).
void ResampleSquare(const Color *pixels, int side, int size, Color *out);
