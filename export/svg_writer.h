// An avatar as an SVG: its pixels as squares of a 64 x 64 grid, one path a
// colour (neighbouring squares of a colour merged into rectangles), drawn at
// the size asked. Nothing in it comes from a request: only numbers and colours,
// so no markup can be slipped in.
#pragma once
#include <vector>
#include "raylib.h"

// Writes width x height RGBA pixels as an SVG of width*scale x height*scale into
// out (replaced). Fully transparent pixels are left out; translucent colours
// get an opacity. False on failure.
bool WriteSvg(const Color *pixels, int width, int height, int scale, std::vector<unsigned char> &out);

// The same grid drawn at drawnSize x drawnSize (width and height), over a
// rectangle of background when that is not NULL, clipped to a rectangle with
// corners rounded by radius (a fraction of the side, 0 to 0.5).
bool WriteSvgDrawn(const Color *pixels, int width, int height, int drawnSize, const Color *background, double radius,
                   std::vector<unsigned char> &out);
