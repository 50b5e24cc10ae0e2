// The picture formats the batch program and the server write, behind one set of
// plain functions: the format is a value, each format's encoder a file pair of
// its own (png_encoder, indexed_png, webp_encoder, svg_writer).
#pragma once
#include <stddef.h>
#include <string>
#include <vector>
#include "export/filtered_png.h"
#include "export/indexed_png.h"
#include "export/png_encoder.h"
#include "export/webp_lossless.h"
#include "raylib.h"

enum PictureFormat {
    PICTURE_PNG = 0,        // The smallest lossless PNG (indexed when it can be)
    PICTURE_PNG_RGBA,       // 8-bit RGBA, the bytes the GUI tool writes
    PICTURE_WEBP,           // Lossless WebP
    PICTURE_SVG,            // Vector squares, one path a colour
    PICTURE_FORMATS
};

// What a thread encodes into, kept from picture to picture. The PNG forms are
// made ready at the start; WebP and SVG grow their buffers on first use.
struct PictureEncoder {
    PngEncoder rgba;
    IndexedPngEncoder indexed;
    FilteredPngEncoder filtered;        // Pictures of many colours at their size
    LosslessWebpEncoder webp;           // WebP of at most 256 colours, our own
    std::vector<Color> scaled;          // WebP through libwebp: the picture at its size
    std::vector<unsigned char> text;    // WebP and SVG: the file
    const unsigned char *data;          // The last picture
    size_t size;
};

// The format named by text ("png", "png-rgba", "webp", "svg"); false for anything
// else, or for a format this build lacks.
bool ParsePictureFormat(const std::string &text, PictureFormat &format);
bool PictureFormatAvailable(PictureFormat format);
const char *PictureFormatName(PictureFormat format);
// ".png", ".png", ".webp", ".svg"
const char *PictureExtension(PictureFormat format);
const char *PictureContentType(PictureFormat format);

// Room for side x side pictures at scales up to maxScale. False if zlib could not start.
bool LoadPictureEncoder(PictureEncoder &encoder, int side, int maxScale);
void UnloadPictureEncoder(PictureEncoder &encoder);

// Encodes width x height RGBA pixels, each drawn as a scale x scale block, into
// encoder.data[0, encoder.size). False (and size 0) on failure.
bool EncodePicture(PictureEncoder &encoder, PictureFormat format, const Color *pixels, int width, int height, int scale);
