#include "export/resample.h"
#include <stdint.h>
#include <algorithm>
#include <vector>
#include "avatar/colour_word.h"

// Averaging the block-scaled picture is averaging the source taken as
// constant squares: in units where a source pixel is size wide and an output
// pixel side wide, every overlap is a whole number, so the weights are exact
static int Overlap(int outStart, int outEnd, int inStart, int inEnd)
{
    return std::max(0, std::min(outEnd, inEnd) - std::max(outStart, inStart));
}

static uint32_t WordAt(const Color *pixels, int side, int x, int y)
{
    return ColourWord(pixels[(size_t)y*side + x]);
}

// (sum + whole/2)/whole, by a 32-bit division when it fits (always, for a
// 64-pixel source): several times quicker than a 64-bit one
static unsigned char RoundedRatio(uint64_t sum, uint64_t whole)
{
    uint64_t numerator = sum + whole/2;
    if (numerator <= UINT32_MAX) return (unsigned char)((uint32_t)numerator/(uint32_t)whole);
    return (unsigned char)(numerator/whole);
}

void ResampleSquare(const Color *pixels, int side, int size, Color *out)
{
    if (size%side == 0) {
        // Blocks: each source row drawn once, then copied down
        int scale = size/side;
        for (int y = 0; y < size; y++) {
            Color *row = out + (size_t)y*size;
            if (y%scale != 0) {
                std::copy(row - size, row, row);
                continue;
            }
            const Color *source = pixels + (size_t)(y/scale)*side;
            for (int x = 0; x < side; x++) std::fill(row + (size_t)x*scale, row + (size_t)(x + 1)*scale, source[x]);
        }
        return;
    }
    // Output pixel i spans [i*side, (i+1)*side), source pixel j spans [j*size, (j+1)*size)
    uint64_t area = (uint64_t)side*side;
    int firstY = 0;
    int lastY = 0;
    for (int oy = 0; oy < size; oy++) {
        int y0 = oy*side;
        int y1 = y0 + side;
        // The source rows under this output row, followed down without a division
        while ((firstY + 1)*size <= y0) firstY++;
        while ((lastY + 1 < side) && ((lastY + 1)*size < y1)) lastY++;
        int firstX = 0;
        int lastX = 0;
        for (int ox = 0; ox < size; ox++) {
            int x0 = ox*side;
            int x1 = x0 + side;
            while ((firstX + 1)*size <= x0) firstX++;
            while ((lastX + 1 < side) && ((lastX + 1)*size < x1)) lastX++;
            // Inside a patch of one colour the mean is that colour: no sums
            uint32_t first = WordAt(pixels, side, firstX, firstY);
            bool uniform = true;
            for (int sy = firstY; (sy <= lastY) && uniform; sy++) {
                for (int sx = firstX; sx <= lastX; sx++) uniform = uniform && (WordAt(pixels, side, sx, sy) == first);
            }
            Color *result = &out[(size_t)oy*size + ox];
            if (uniform) {
                *result = pixels[(size_t)firstY*side + firstX];
                if (result->a == 0) *result = Color{ 0, 0, 0, 0 };
                continue;
            }
            uint64_t sumA = 0;
            uint64_t sumR = 0;
            uint64_t sumG = 0;
            uint64_t sumB = 0;
            for (int sy = firstY; sy <= lastY; sy++) {
                int wy = Overlap(y0, y1, sy*size, (sy + 1)*size);
                for (int sx = firstX; sx <= lastX; sx++) {
                    uint64_t w = (uint64_t)wy*Overlap(x0, x1, sx*size, (sx + 1)*size);
                    Color c = pixels[(size_t)sy*side + sx];
                    uint64_t wa = w*c.a;
                    sumA += wa;
                    sumR += wa*c.r;
                    sumG += wa*c.g;
                    sumB += wa*c.b;
                }
            }
            *result = Color{ 0, 0, 0, 0 };
            if (sumA > 0) {
                result->r = RoundedRatio(sumR, sumA);
                result->g = RoundedRatio(sumG, sumA);
                result->b = RoundedRatio(sumB, sumA);
                result->a = RoundedRatio(sumA, area);
            }
        }
    }
}
