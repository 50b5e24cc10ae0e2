// Our layer art, drawn in palette indices. Faces share one geometry so that any
// eyes and nose sit right on any body: head centred on x 32, eye row 30, nose 34-39.
#pragma once
#include "tools/index_grid.h"

#define BODY_COUNT 12
#define EYES_COUNT 12
#define NOSE_COUNT 10

IndexGrid DrawBody(int variant);
IndexGrid DrawEyes(int variant);
IndexGrid DrawNose(int variant);
