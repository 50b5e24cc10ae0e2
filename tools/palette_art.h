// Our palettes: one colour per palette role, in role order, all distinct.
#pragma once
#include "raylib.h"

#define PALETTE_COUNT 16

// A 16x1 palette image whose pixel i is the colour of role i.
Image MakePaletteImage(int variant);
