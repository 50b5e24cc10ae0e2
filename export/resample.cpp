#include "export/resample.h"
#include <stdint.h>
#include <algorithm>
#include <vector>

// Averaging the block-scaled picture is averaging the source taken as
// constant squares: in units where a source pixel is size wide and an output
// pixel side wide, every overlap is a whole number, so the weights are exact
static int Overlap(int outStart, int outEnd, int inStart, int inEnd)
{
    return std::max(0, std::min(outEnd, inEnd) - std::max(outStart, inStart));
}

static bool SameColour(Color a, Color b)
{
    return (a.r == b.r) && (a.g == b.g) && (a.b == b.b) && (a.a == b.a);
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
    for (int oy = 0; oy < size; oy++) {
        int y0 = oy*side;
        int y1 = y0 + side;
        for (int ox = 0; ox < size; ox++) {
            int x0 = ox*side;
            int x1 = x0 + side;
            // Inside a patch of one colour the mean is that colour: no sums
            int firstY = y0/size;
            int lastY = std::min(side - 1, (y1 - 1)/size);
            int firstX = x0/size;
            int lastX = std::min(side - 1, (x1 - 1)/size);
            Color first = pixels[(size_t)firstY*side + firstX];
            bool uniform = true;
            for (int sy = firstY; (sy <= lastY) && uniform; sy++) {
                for (int sx = firstX; (sx <= lastX) && uniform; sx++) uniform = SameColour(pixels[(size_t)sy*side + sx], first);
            }
            if (uniform) {
                out[(size_t)oy*size + ox] = (first.a > 0)? first : Color{ 0, 0, 0, 0 };
                continue;
            }
            uint64_t sumA = 0;
            uint64_t sumR = 0;
            uint64_t sumG = 0;
            uint64_t sumB = 0;
            for (int sy = y0/size; (sy < side) && (sy*size < y1); sy++) {
                int wy = Overlap(y0, y1, sy*size, (sy + 1)*size);
                for (int sx = x0/size; (sx < side) && (sx*size < x1); sx++) {
                    uint64_t w = (uint64_t)wy*Overlap(x0, x1, sx*size, (sx + 1)*size);
                    Color c = pixels[(size_t)sy*side + sx];
                    uint64_t wa = w*c.a;
                    sumA += wa;
                    sumR += wa*c.r;
                    sumG += wa*c.g;
                    sumB += wa*c.b;
                }
            }
            Color result = { 0, 0, 0, 0 };
            if (sumA > 0) {
                result.r = (unsigned char)((sumR + sumA/2)/sumA);
                result.g = (unsigned char)((sumG + sumA/2)/sumA);
                result.b = (unsigned char)((sumB + sumA/2)/sumA);
                result.a = (unsigned char)((sumA + area/2)/area);
            }
            out[(size_t)oy*size + ox] = result;
        }
    }
}
