// An art pack read once for drawing avatars without a window: the layer and
// palette lists sorted by file name, so that picks by index mean the same
// avatars on every machine, and every layer ready to draw without allocating.
#pragma once
#include <string>
#include <vector>
#include "avatar/avatar_picks.h"
#include "avatar/avatar_size.h"
#include "avatar/layer_library.h"

#define AVATAR_PIXELS (AVATAR_SIZE*AVATAR_SIZE)

struct ArtPack {
    LayerLibrary library;               // The layer images as loaded
    LayerNames layerNames;
    std::vector<Image> strips;          // One palette strip per palette, in paletteNames' order
    std::vector<std::string> paletteNames;
    // Each layer as the avatar square it covers, AVATAR_PIXELS colours a layer
    // (transparent where the layer does not reach), in the lists' order
    std::vector<Color> bodySquares;
    std::vector<Color> eyesSquares;
    std::vector<Color> noseSquares;
};

// Reads the layer folders and the palettes under a resources folder ("…/"),
// as the tool does (warnings for missing or empty folders included), each list
// then sorted by file name.
ArtPack LoadArtPack(const std::string &resources);
void UnloadArtPack(ArtPack &pack);

PickCounts CountPicks(const ArtPack &pack);

// Whether any layer folder gave an image with pixels.
bool HasAnyReadableLayer(const ArtPack &pack);
