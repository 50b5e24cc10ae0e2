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
    LayerLibrary library;               // The layer images as loaded (traits only)
    LayerNames layerNames;
    std::vector<Image> strips;          // One palette strip per palette, in paletteNames' order
    std::vector<std::string> paletteNames;
    // Each layer as the avatar square it covers, AVATAR_PIXELS colours a layer
    // (transparent where the layer does not reach), in the lists' order
    std::vector<Color> bodySquares;
    std::vector<Color> eyesSquares;
    std::vector<Color> noseSquares;
    std::vector<std::string> skipped;   // "body/old: a folder, not an image": each entry that is no trait
    unsigned long long digest;          // XXH64 of every trait's folder, file name, size and bytes
};

// Reads the traits of the layer folders and the palette folder under a
// resources folder ("…/"), each list sorted by file name. Only the entries
// trait_files.h calls traits are read and counted; the rest go to skipped. No
// readable palette: the built-in grey one.
ArtPack LoadArtPack(const std::string &resources);

// Prints each skipped entry once on stderr, "program: <resources>body/old: ...; skipped".
void PrintSkippedEntries(const char *program, const std::string &resources, const ArtPack &pack);

// The file names of a layer's traits (PickLayer order: body, eyes, nose, palette).
const std::vector<std::string> &TraitFilesOf(const ArtPack &pack, int layer);

// The first problem of the pack's weights with nothing pinned (ReadLayerWeights),
// as "<resources><file>: <message>", or "" when there is none.
std::string PackWeightsRefusal(const ArtPack &pack, const std::string &resources);
void UnloadArtPack(ArtPack &pack);

PickCounts CountPicks(const ArtPack &pack);

// Whether any layer folder gave an image with pixels.
bool HasAnyReadableLayer(const ArtPack &pack);
