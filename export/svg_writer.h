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
