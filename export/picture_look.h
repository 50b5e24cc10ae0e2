// How an avatar is asked to look beyond its pixels: its size in pixels, a
// background colour under its transparent pixels and rounded corners. Read
// from the batch program's options and the server's query alike, and encoded
// here for both, so the same ask gives the same bytes.
#pragma once
#include <string_view>
#include <vector>
#include "export/picture_format.h"
#include "raylib.h"

#define LOOK_MIN_SIZE 1
#define LOOK_MAX_SIZE 2048
#define LOOK_MAX_RADIUS 50      // Percent of the size: a circle

struct PictureLook {
    int size;                   // Side in pixels
    bool filled;                // background fills the transparent pixels
    Color background;           // Opaque
    int radius;                 // Corner radius, percent of the size
};

// A look of size pixels, transparent, square corners.
PictureLook PlainLook(int size);

// "transparent" or RRGGBB (hex digits, either case). False for anything else.
bool ParseBackground(std::string_view text, PictureLook &look);
// A whole number from 0 to LOOK_MAX_RADIUS. False for anything else.
bool ParseRadius(std::string_view text, PictureLook &look);
// "transparent" or "rrggbb", as ParseBackground reads it (7 bytes with the NUL).
void FormatBackground(const PictureLook &look, char *text);

// Encodes the side x side avatar as look asks into encoder.data[0, encoder.size).
// Sizes that are whole multiples of side without rounded corners go to the
// encoders as blocks (the bytes they always gave); others are made at their
// size in work first. SVG keeps its grid and is drawn at the size.
bool EncodeLookedPicture(PictureEncoder &encoder, PictureFormat format, const Color *avatar, int side, const PictureLook &look,
                         std::vector<Color> &work);

// Fills the transparent part of size x size pixels with look's background
// (each pixel drawn over it) and rounds the corners, anti-aliased on the
// pixel grid. Nothing to do for a plain look.
void ApplyLook(Color *pixels, int size, const PictureLook &look);
