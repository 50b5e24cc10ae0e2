// The faces style: a pack of many layers drawn in index greys. Every part sits
// on one face geometry (head centred on x 32, eyes on row 31, mouth on row 41),
// so that most pieces fit any other; the clashes left are found by
// style_clash.h and written into the style's rules file.
#pragma once
#include "tools/index_grid.h"

#define FACES_LAYER_COUNT 12

typedef IndexGrid (*DrawTraitFunc)(int variant);

// One layer of the style in drawing order: its traits by name, and the weight
// of leaving it out (0: always drawn)
struct FacesLayer {
    const char *name;
    int count;
    int none;
    DrawTraitFunc draw;
    const char *const *traits;
};

extern const FacesLayer FACES_LAYERS[FACES_LAYER_COUNT];

// Layers by their place in FACES_LAYERS
enum FacesLayerIndex {
    FACES_BACKGROUND = 0, FACES_HEAD, FACES_HAIR, FACES_HAT, FACES_BEARD, FACES_CLOTHES, FACES_CHEEKS,
    FACES_NOSE, FACES_BROWS, FACES_EYES, FACES_MOUTH, FACES_GLASSES
};

// Face layout shared by every piece
#define FACE_CX 32.0f
#define EYE_CX 26.0f            // Left eye; the right one is its mirror image
#define EYE_ROW 31
#define MOUTH_ROW 41
#define CRANIUM_TOP 13

IndexGrid DrawFacesBackground(int variant);
IndexGrid DrawFacesClothes(int variant);
IndexGrid DrawFacesHead(int variant);
IndexGrid DrawFacesCheeks(int variant);
IndexGrid DrawFacesNose(int variant);
IndexGrid DrawFacesBrows(int variant);
IndexGrid DrawFacesEyes(int variant);
IndexGrid DrawFacesMouth(int variant);
IndexGrid DrawFacesBeard(int variant);
IndexGrid DrawFacesHair(int variant);
IndexGrid DrawFacesGlasses(int variant);
IndexGrid DrawFacesHat(int variant);

// Drawing helpers of the style's art
void FillMirroredEllipse(IndexGrid &grid, float cx, float cy, float rx, float ry, int index);
void FillMirroredRect(IndexGrid &grid, int x, int y, int width, int height, int index);
void DrawMirroredLine(IndexGrid &grid, int x0, int y0, int x1, int y1, int index);
// Sets cells of index that are drawn (not CLEAR) and inside the ellipse
void ShadeInside(IndexGrid &grid, float cx, float cy, float rx, float ry, int from, int index);
