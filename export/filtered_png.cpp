#include "export/filtered_png.h"
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>
#include "export/png_encoder.h"

#define ROW_FILTER_AVERAGE 3
#define ROW_FILTER_PAETH 4
#define ROW_FILTERS 5
#define ADAPTIVE -1                 // Each row's own filter
#define SMALLEST_LEVEL 9
#define RANKING_LEVEL 2             // The level at which the ways of filtering are compared
#define PNG_COLOUR_GREY 0
#define PNG_COLOUR_RGB 2
#define PNG_COLOUR_GREY_ALPHA 4
#define PNG_COLOUR_RGBA 6

bool LoadFilteredPngEncoder(FilteredPngEncoder &encoder)
{
    encoder = FilteredPngEncoder{};
    z_stream *stream = new z_stream{};
    if (deflateInit2(stream, SMALLEST_LEVEL, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete stream;
        return false;
    }
    encoder.stream = stream;
    return true;
}

void UnloadFilteredPngEncoder(FilteredPngEncoder &encoder)
{
    if (encoder.stream != NULL) {
        deflateEnd((z_stream *)encoder.stream);
        delete (z_stream *)encoder.stream;
    }
    encoder = FilteredPngEncoder{};
}

static unsigned char Paeth(int a, int b, int c)
{
    int p = a + b - c;
    int pa = abs(p - a);
    int pb = abs(p - b);
    int pc = abs(p - c);
    if ((pa <= pb) && (pa <= pc)) return (unsigned char)a;
    return (unsigned char)((pb <= pc)? b : c);
}

// One row under one filter: bytes after the filter byte, against the row above
// (zeros for the first) and the pixel before (channels bytes back)
static void FilterRow(int filter, const unsigned char *row, const unsigned char *above, size_t length, int channels, unsigned char *out)
{
    out[0] = (unsigned char)filter;
    out++;
    for (size_t i = 0; i < length; i++) {
        int a = (i >= (size_t)channels)? row[i - channels] : 0;
        int b = above[i];
        int c = (i >= (size_t)channels)? above[i - channels] : 0;
        int predicted = 0;
        if (filter == ROW_FILTER_SUB) predicted = a;
        else if (filter == ROW_FILTER_UP) predicted = b;
        else if (filter == ROW_FILTER_AVERAGE) predicted = (a + b)/2;
        else if (filter == ROW_FILTER_PAETH) predicted = Paeth(a, b, c);
        out[i] = (unsigned char)(row[i] - predicted);
    }
}

// The bytes as signed values, summed by size: small differences are what deflate codes well
static uint64_t SignedSum(const unsigned char *bytes, size_t count)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < count; i++) sum += (bytes[i] < 128)? bytes[i] : 256 - bytes[i];
    return sum;
}

// Every row under filter, or each under the filter of the smallest sum. A row
// that repeats the one above (inside a block of a scaled picture) is zeros
// under "up", which no other filter beats
static void FilterRows(FilteredPngEncoder &encoder, int filter, int height, int scale, size_t length, int channels)
{
    size_t stride = length + 1;
    for (int y = 0; y < height; y++) {
        const unsigned char *row = &encoder.raw[(size_t)y*stride + 1];
        const unsigned char *above = (y > 0)? row - stride : encoder.zeros.data();
        unsigned char *out = &encoder.rows[(size_t)y*stride];
        if ((y%scale != 0) && ((filter == ROW_FILTER_UP) || (filter == ADAPTIVE))) {
            out[0] = ROW_FILTER_UP;
            memset(out + 1, 0, length);
            continue;
        }
        if (filter != ADAPTIVE) {
            FilterRow(filter, row, above, length, channels, out);
            continue;
        }
        uint64_t best = UINT64_MAX;
        int bestFilter = ROW_FILTER_NONE;
        for (int f = 0; f < ROW_FILTERS; f++) {
            FilterRow(f, row, above, length, channels, out);
            uint64_t sum = SignedSum(out + 1, length);
            if (sum < best) {
                best = sum;
                bestFilter = f;
            }
        }
        FilterRow(bestFilter, row, above, length, channels, out);
    }
}

// Deflates rows at level into trial; keeps it in packed when smaller
static bool KeepSmaller(FilteredPngEncoder &encoder, const std::vector<unsigned char> &rows, int level)
{
    z_stream *z = (z_stream *)encoder.stream;
    // Nothing is pending after a reset, so the level changes without a flush
    if ((deflateReset(z) != Z_OK) || (deflateParams(z, level, Z_DEFAULT_STRATEGY) != Z_OK)) return false;
    encoder.trial.resize(deflateBound(z, (uLong)rows.size()));
    z->next_in = (Bytef *)rows.data();
    z->avail_in = (uInt)rows.size();
    z->next_out = encoder.trial.data();
    z->avail_out = (uInt)encoder.trial.size();
    if (deflate(z, Z_FINISH) != Z_STREAM_END) return false;
    size_t packedSize = encoder.trial.size() - z->avail_out;
    encoder.trial.resize(packedSize);
    if (encoder.packed.empty() || (packedSize < encoder.packed.size())) encoder.packed.swap(encoder.trial);
    return true;
}

bool EncodeFilteredPngInto(FilteredPngEncoder &encoder, const Color *pixels, int width, int height, int scale)
{
    encoder.size = 0;
    if ((encoder.stream == NULL) || (pixels == NULL) || (width <= 0) || (height <= 0) || (scale < 1)) return false;
    size_t count = (size_t)width*height;
    bool opaque = true;
    bool grey = true;
    for (size_t i = 0; (i < count) && (opaque || grey); i++) {
        opaque = opaque && (pixels[i].a == 255);
        grey = grey && (pixels[i].r == pixels[i].g) && (pixels[i].g == pixels[i].b);
    }
    // The fewest channels that hold every pixel exactly, as optimisers reduce them
    int channels = (grey? 1 : 3) + (opaque? 0 : 1);
    int colourType = grey? (opaque? PNG_COLOUR_GREY : PNG_COLOUR_GREY_ALPHA) : (opaque? PNG_COLOUR_RGB : PNG_COLOUR_RGBA);
    int side = width*scale;
    int tall = height*scale;
    size_t length = (size_t)side*channels;
    size_t stride = length + 1;
    encoder.raw.resize(stride*(size_t)tall);
    encoder.rows.resize(encoder.raw.size());
    encoder.zeros.assign(length, 0);
    for (int y = 0; y < tall; y++) {
        unsigned char *row = &encoder.raw[(size_t)y*stride];
        if (y%scale != 0) {
            memcpy(row, row - stride, stride);
            continue;
        }
        row[0] = ROW_FILTER_NONE;
        const Color *source = pixels + (size_t)(y/scale)*width;
        unsigned char *out = row + 1;
        for (int x = 0; x < width; x++) {
            // Grey with alpha is the first channel and the last
            unsigned char pixel[4] = { source[x].r, source[x].g, source[x].b, source[x].a };
            if (grey) pixel[1] = source[x].a;
            for (int k = 0; k < scale; k++, out += channels) memcpy(out, pixel, (size_t)channels);
        }
    }
    // The rows as they are, up-filtered and each filtered its own way, compared
    // deflated at a quick level (which ranked them as level 9 does on every
    // averaged size we measured, at a fraction of the time); only the smallest
    // is deflated again at level 9. Up matches optipng -o7 on our large averaged
    // sizes; each row's own filter is for pictures of gradients and noise
    static const int WAYS[] = { ROW_FILTER_NONE, ROW_FILTER_UP, ADAPTIVE };
    encoder.packed.clear();
    size_t bestSize = SIZE_MAX;
    int best = ROW_FILTER_NONE;
    for (int way : WAYS) {
        if (way != ROW_FILTER_NONE) FilterRows(encoder, way, tall, scale, length, channels);
        if (!KeepSmaller(encoder, (way == ROW_FILTER_NONE)? encoder.raw : encoder.rows, RANKING_LEVEL)) return false;
        if (encoder.packed.size() < bestSize) {
            bestSize = encoder.packed.size();
            best = way;
        }
    }
    if (best != ROW_FILTER_NONE) FilterRows(encoder, best, tall, scale, length, channels);
    if (!KeepSmaller(encoder, (best == ROW_FILTER_NONE)? encoder.raw : encoder.rows, SMALLEST_LEVEL)) return false;

    encoder.png.resize(encoder.packed.size() + PNG_OVERHEAD);
    unsigned char *out = encoder.png.data();
    unsigned char *chunk = PutPngHeader(out, side, tall, 8, colourType);
    memcpy(chunk + 8, encoder.packed.data(), encoder.packed.size());
    encoder.size = (size_t)(PutPngData(chunk, encoder.packed.size()) - out);
    return true;
}
