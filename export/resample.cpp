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
// their overlaps start in weights; and for each source column, the output
// columns within it or before it (those whose last source column is at most it)
struct Spans {
    const int *first;
    const int *count;
    const int *offset;
    const int *weights;
    const int *inFrom;              // The first output column whose first source column is at least this one
    const int *inTo;                // One past the last output column whose source columns end at or before it
    uint64_t opaque;                // The alpha sum of an output pixel over opaque pixels only
    uint64_t reciprocal;            // Dividing by it is multiplying by this and shifting: 0 where that could be inexact
    int shift;
};

// Most means are of opaque pixels, whose alpha sums are all the same: their
// division is a multiplication by its reciprocal, exact for every numerator
// below 2^bits when the product fits in 64 bits (a division costs several times more)
static void FindReciprocal(Spans &spans, int side)
{
    uint64_t area = (uint64_t)side*side;
    uint64_t divisor = 255*area;
    uint64_t most = 255*divisor + divisor/2;
    int bits = 0;
    while ((bits < 64) && ((most >> bits) != 0)) bits++;
    int divisorBits = 0;
    while ((divisorBits < 64) && (((uint64_t)1 << divisorBits) < divisor)) divisorBits++;
    spans.opaque = divisor;
    spans.reciprocal = 0;
    spans.shift = bits + divisorBits;
    if (2*bits + 1 > 64) return;
    spans.reciprocal = (((uint64_t)1 << spans.shift) + divisor - 1)/divisor;
}

// Whether the rows under an output row agree at source column x
static inline bool ColumnAlike(const Color *top, int side, int rows, int x)
{
    uint32_t colour = ColourWord(top[x]);
    if (rows == 2) return ColourWord(top[(size_t)side + x]) == colour;
    bool same = true;
    for (int sy = 1; sy < rows; sy++) same = same && (ColourWord(top[(size_t)sy*side + x]) == colour);
    return same;
}

// The coverage-weighted mean of the pixels under output column ox (exact for
// one colour too: its own, or 0 where transparent). Forced inline: the
// compiler made it a call once it held both divisions
static inline __attribute__((always_inline)) uint32_t MeanAt(const Color *top, int side, int rows, const int *wy, const Spans &spans, int ox)
{
    const Color *corner = top + spans.first[ox];
    int columns = spans.count[ox];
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
    if ((sumA == spans.opaque) && (spans.reciprocal != 0)) {
        uint64_t half = sumA/2;
        mean.r = (unsigned char)(((sumR + half)*spans.reciprocal) >> spans.shift);
        mean.g = (unsigned char)(((sumG + half)*spans.reciprocal) >> spans.shift);
        mean.b = (unsigned char)(((sumB + half)*spans.reciprocal) >> spans.shift);
        mean.a = 255;
    } else if (sumA > 0) {
        mean.r = RoundedRatio(sumR, sumA);
        mean.g = RoundedRatio(sumG, sumA);
        mean.b = RoundedRatio(sumB, sumA);
        mean.a = RoundedRatio(sumA, (uint64_t)side*side);
    }
    return ColourWord(mean);
}

// One output row, as words into line (not into the picture: stores through
// a Color could alias the spans, which would then be read again each pixel),
// where output pixels are less than a source pixel and a half wide: each
// pixel's sources compared, and averaged where they differ
static void AverageRowByPixels(const Color *top, int side, int rows, const int *wy, const Spans &spans, int size,
                               uint32_t *__restrict line)
{
    const Color *below = top + ((rows >= 2)? side : 0);
    for (int ox = 0; ox < size; ox++) {
        int firstX = spans.first[ox];
        int columns = spans.count[ox];
        const Color *corner = top + firstX;
        // Inside a patch of one colour the mean is that colour: no sums
        uint32_t colour = ColourWord(corner[0]);
        bool uniform = true;
        if ((rows <= 2) && (columns <= 2)) {
            int right = columns - 1;
            uniform = (ColourWord(corner[right]) == colour) && (ColourWord(below[firstX]) == colour) && (ColourWord(below[firstX + right]) == colour);
        } else {
            for (int sy = 0; (sy < rows) && uniform; sy++) {
                const Color *row = corner + (size_t)sy*side;
                for (int sx = 0; (sx < columns) && uniform; sx++) uniform = (ColourWord(row[sx]) == colour);
            }
        }
        if (uniform) line[ox] = ((colour >> 24) == 0)? 0u : colour;
        else line[ox] = MeanAt(top, side, rows, wy, spans, ox);
    }
}

// The same for output pixels a source pixel and a half wide or more: the
// source columns walked as runs of one colour down the rows under it; output
// pixels within a run are its colour, filled, and only those across a run's
// edge are averaged (smaller, the walk's branches cost more than it saved)
#define RUNS_FROM 3                 // Half-sides from which runs pay
static void AverageRowByRuns(const Color *top, int side, int rows, const int *wy, const Spans &spans, int size,
                             uint32_t *__restrict line)
{
    int ox = 0;
    int x = 0;
    while (ox < size) {
        // The output pixels of the next run of one colour wide enough to hold any
        int from = size;
        int to = size;
        uint32_t value = 0;
        while ((x < side) && (from == size)) {
            int start = x++;
            if (!ColumnAlike(top, side, rows, start)) continue;
            uint32_t colour = ColourWord(top[start]);
            while ((x < side) && (ColourWord(top[x]) == colour) && ColumnAlike(top, side, rows, x)) x++;
            if (spans.inFrom[start] < spans.inTo[x - 1]) {
                from = spans.inFrom[start];
                to = spans.inTo[x - 1];
                value = ((colour >> 24) == 0)? 0u : colour;
            }
        }
        for (; ox < from; ox++) line[ox] = MeanAt(top, side, rows, wy, spans, ox);
        for (; ox < to; ox++) line[ox] = value;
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
    std::vector<int> inFrom(side);
    std::vector<int> inTo(side);
    for (int x = 0, from = 0, to = 0; x < side; x++) {
        while ((from < size) && (first[from] < x)) from++;
        while ((to < size) && (first[to] + count[to] - 1 <= x)) to++;
        inFrom[x] = from;
        inTo[x] = to;
    }
    Spans spans = { first.data(), count.data(), offset.data(), weights.data(), inFrom.data(), inTo.data(), 0, 0, 0 };
    FindReciprocal(spans, side);
    std::vector<uint32_t> line(size);
    for (int oy = 0; oy < size; oy++) {
        // A row on one source row is that row's, as was the row before if it lay on it alone
        bool again = (oy > 0) && (count[oy] == 1) && (count[oy - 1] == 1) && (first[oy] == first[oy - 1]);
        if (!again) {
            const Color *top = pixels + (size_t)first[oy]*side;
            if (size >= side*RUNS_FROM/2) AverageRowByRuns(top, side, count[oy], &weights[offset[oy]], spans, size, line.data());
            else AverageRowByPixels(top, side, count[oy], &weights[offset[oy]], spans, size, line.data());
        }
        memcpy(out + (size_t)oy*size, line.data(), sizeof(uint32_t)*(size_t)size);
    }
}
