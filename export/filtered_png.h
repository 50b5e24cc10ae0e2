// The smallest PNG this program makes of a picture of many colours (more than
// 256: an area-averaged size, or an artist's pack of gradients): grey when
// every pixel is, else RGB, with alpha when any pixel is not opaque. Its rows
// are filtered as good PNG writers choose (each row's filter by the smallest
// sum of its bytes taken as signed, and the whole picture under each filter)
// and deflated by zlib at level 9; the smallest of these is kept, the rows as
// they are among them, so it is never larger than zlib level 9 over those rows.
#pragma once
#include <stddef.h>
#include <vector>
#include "raylib.h"

struct FilteredPngEncoder {
    void *stream;                       // zlib at level 9, reset for each try
    std::vector<unsigned char> raw;     // The rows as they are, a filter byte before each
    std::vector<unsigned char> rows;    // The rows as filtered for one try
    std::vector<unsigned char> zeros;   // Above the first row
    std::vector<unsigned char> packed;  // The smallest deflated rows so far
    std::vector<unsigned char> trial;   // The try being deflated
    std::vector<unsigned char> png;     // The file of the last picture
    size_t size;                        // Bytes of png in use
};

bool LoadFilteredPngEncoder(FilteredPngEncoder &encoder);
void UnloadFilteredPngEncoder(FilteredPngEncoder &encoder);

// Encodes width x height RGBA pixels, each drawn as a scale x scale block, into
// encoder.png[0, encoder.size). False (and size 0) on failure.
bool EncodeFilteredPngInto(FilteredPngEncoder &encoder, const Color *pixels, int width, int height, int scale);
