// What makes two pieces of the faces style clash when one is drawn over the
// other: the generator writes a rule for every such pair, and the tests check
// drawn avatars by the same measure.
#pragma once
#include "raylib.h"
#include "tools/index_grid.h"

struct LayerMask {
    bool covered[GRID_SIZE][GRID_SIZE];     // [y][x]
};

LayerMask MaskOfGrid(const IndexGrid &grid);
// Pixels with any alpha
LayerMask MaskOfImage(const Image &image);

// Why the upper layer's trait spoils the lower one's (the layers named as in
// the style's layers.txt, lower drawn first), or NULL when they fit.
const char *FindClash(const char *lowerLayer, const LayerMask &lower, const char *upperLayer, const LayerMask &upper);
