#include "export/resample.h"
#include <stdint.h>
#include <string.h>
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

// (sum + whole/2)/whole, by a 32-bit division when it fits (always, for a
// 64-pixel source): several times quicker than a 64-bit one
static unsigned char RoundedRatio(uint64_t sum, uint64_t whole)
{
    uint64_t numerator = sum + whole/2;
    if (numerator <= UINT32_MAX) return (unsigned char)((uint32_t)numerator/(uint32_t)whole);
    return (unsigned char)(numerator/whole);
}

// The source pixels under each output column: the first, how many, and where
// their overlaps start in weights
struct Spans {
    const int *first;
    const int *count;
    const int *offset;
    const int *weights;
};

// Of each source pixel, enlarged (every output pixel on at most 2 x 2 of
// them): bit 0 set, bit 1 if the pixel right is the same colour, bit 2 if the
// one below is, bit 3 if the 2 x 2 patch is one colour. An output pixel on
// rows x columns of them is one colour by bit (rows - 1)*2 + columns - 1
#define ALIKE_ALWAYS 1
#define ALIKE_RIGHT 2
#define ALIKE_BELOW 4
#define ALIKE_PATCH 8
#define ALIKE_FROM 3               // Half-sides from which the lookup pays
static void FindAlike(const Color *pixels, int side, unsigned char *alike)
{
    for (int y = 0; y < side; y++) {
        const Color *row = pixels + (size_t)y*side;
        const Color *below = (y + 1 < side)? row + side : NULL;
        for (int x = 0; x < side; x++) {
            uint32_t colour = ColourWord(row[x]);
            bool right = (x + 1 < side) && (ColourWord(row[x + 1]) == colour);
            bool down = (below != NULL) && (ColourWord(below[x]) == colour);
            bool patch = right && down && (ColourWord(below[x + 1]) == colour);
            alike[(size_t)y*side + x] = (unsigned char)(ALIKE_ALWAYS | (right? ALIKE_RIGHT : 0) | (down? ALIKE_BELOW : 0) | (patch? ALIKE_PATCH : 0));
        }
    }
}

// One output row, as words into line (not into the picture: stores through
// a Color could alias the spans, which would then be read again each pixel)
static void AverageRow(const Color *top, const unsigned char *alike, int side, int rows, const int *wy, Spans spans, int size,
                       uint32_t *__restrict line)
{
    uint64_t area = (uint64_t)side*side;
    const Color *below = top + ((rows >= 2)? side : 0);
    for (int ox = 0; ox < size; ox++) {
        int firstX = spans.first[ox];
        int columns = spans.count[ox];
        const Color *corner = top + firstX;
        // Inside a patch of one colour the mean is that colour: no sums
        uint32_t colour = ColourWord(corner[0]);
        bool uniform = true;
        if (alike != NULL) uniform = ((alike[firstX] >> ((rows - 1)*2 + columns - 1)) & 1) != 0;
        else if ((rows <= 2) && (columns <= 2)) {
            int right = columns - 1;
            uniform = (ColourWord(corner[right]) == colour) && (ColourWord(below[firstX]) == colour) && (ColourWord(below[firstX + right]) == colour);
        } else {
            for (int sy = 0; (sy < rows) && uniform; sy++) {
                const Color *row = corner + (size_t)sy*side;
                for (int sx = 0; (sx < columns) && uniform; sx++) uniform = (ColourWord(row[sx]) == colour);
            }
        }
        if (uniform) {
            line[ox] = ((colour >> 24) == 0)? 0u : colour;
            continue;
        }
        const int *wx = spans.weights + spans.offset[ox];
        uint64_t sumA = 0;
        uint64_t sumR = 0;
        uint64_t sumG = 0;
        uint64_t sumB = 0;
        for (int sy = 0; sy < rows; sy++) {
            const Color *row = corner + (size_t)sy*side;
            for (int sx = 0; sx < columns; sx++) {
                uint64_t w = (uint64_t)wy[sy]*(uint64_t)wx[sx];
                Color c = row[sx];
                uint64_t wa = w*c.a;
                sumA += wa;
                sumR += wa*c.r;
                sumG += wa*c.g;
                sumB += wa*c.b;
            }
        }
        Color mean = { 0, 0, 0, 0 };
        if (sumA > 0) {
            mean.r = RoundedRatio(sumR, sumA);
            mean.g = RoundedRatio(sumG, sumA);
            mean.b = RoundedRatio(sumB, sumA);
            mean.a = RoundedRatio(sumA, area);
        }
        line[ox] = ColourWord(mean);
    }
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
    // Output pixel i spans [i*side, (i+1)*side), source pixel j spans
    // [j*size, (j+1)*size): the source pixels under each output column (and,
    // the picture being square, row) and their overlaps, found once
    std::vector<int> first(size);
    std::vector<int> count(size);
    std::vector<int> offset(size);
    std::vector<int> weights;
    weights.reserve((size_t)size*(side/size + 2));
    for (int o = 0, j = 0; o < size; o++) {
        int start = o*side;
        int end = start + side;
        while ((j + 1)*size <= start) j++;
        first[o] = j;
        offset[o] = (int)weights.size();
        for (int k = j; (k < side) && (k*size < end); k++) weights.push_back(Overlap(start, end, k*size, (k + 1)*size));
        count[o] = (int)weights.size() - offset[o];
    }
    Spans spans = { first.data(), count.data(), offset.data(), weights.data() };
    std::vector<uint32_t> line(size);
    // Enlarged, whether the pixels under an output pixel are one colour is
    // looked up, not compared each time
    std::vector<unsigned char> alike;
    if (size >= side*ALIKE_FROM/2) {
        alike.resize((size_t)side*side);
        FindAlike(pixels, side, alike.data());
    }
    for (int oy = 0; oy < size; oy++) {
        // A row on one source row is that row's, as was the row before if it lay on it alone
        bool again = (oy > 0) && (count[oy] == 1) && (count[oy - 1] == 1) && (first[oy] == first[oy - 1]);
        const unsigned char *alikeRow = alike.empty()? NULL : alike.data() + (size_t)first[oy]*side;
        if (!again) AverageRow(pixels + (size_t)first[oy]*side, alikeRow, side, count[oy], &weights[offset[oy]], spans, size, line.data());
        memcpy(out + (size_t)oy*size, line.data(), sizeof(uint32_t)*(size_t)size);
    }
}
