// The faces style's colour groups: each set is a row of colours for a range of
// index greys.
#pragma once
#include "raylib.h"

#define FACES_GROUP_COUNT 8
#define MAX_SET_COLOURS 3

struct ColourSet {
    const char *name;
    Color colours[MAX_SET_COLOURS];
};

struct FacesGroup {
    const char *name;
    int first;                  // Indices first .. last
    int last;
    const char *forLayers;      // for= of layers.txt, or NULL for every layer
    int count;
    const ColourSet *sets;
};

extern const FacesGroup FACES_GROUPS[FACES_GROUP_COUNT];
