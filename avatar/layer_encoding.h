// How a layer pixel names a palette colour, and which colour a palette image
// gives each index, exactly as the tool reads them.
#pragma once
#include <vector>
#include "raylib.h"

#define INDEX_GREY_STEP 16      // Grey levels per palette index

// The grey level a layer pixel of this palette index holds: 16*index + 8.
unsigned char IndexGrey(int index);

// The index the palette shader reads from a layer pixel (its red level / 16).
int PixelIndex(Color pixel);

// Whether the pixel holds exactly an index's grey: R = G = B = 16*index + 8.
bool IsIndexGrey(Color pixel);

// The colours indices 0, 1, ... are drawn in with this palette image, as its
// strip holds them (BuildPaletteStrip); an index at or past the list's size is
// drawn opaque black.
std::vector<Color> PaletteColours(Image image);

// What the art uses an index for ("outline", "skin", ...), for messages and
// the artists' notes; "" past the last index.
const char *IndexRole(int index);
