// An art pack read once for drawing avatars without a window: the layer and
// palette lists sorted by file name, so that picks by index mean the same
// avatars on every machine, and every layer ready to draw without allocating.
#pragma once
#include <string>
#include <vector>
#include "avatar/avatar_picks.h"
#include "avatar/avatar_size.h"
#include "avatar/layer_library.h"
#include "avatar/pack_description.h"
#include "avatar/weighted_picks.h"

#define AVATAR_PIXELS (AVATAR_SIZE*AVATAR_SIZE)

// One choice of a pack: a layer of traits, or a colour group of colour sets.
struct PackChoice {
    std::string name;                   // "body", "palette", or a described pack's own
    std::string folder;                 // "body/", relative to the pack
    bool colours;                       // A colour group
    std::vector<std::string> files;     // Its entries' file names, sorted
    int none;                           // A layer's weight of "left out" (0: always drawn)
    // Described packs only
    std::vector<Color> squares;         // Layers: AVATAR_PIXELS colours a trait, as its greys
    std::vector<int> bounds;            // Layers: top, bottom, left, right (ends exclusive) of a trait's pixels, 4 a trait
    int groupOf[PACK_INDICES];          // Layers: the choice of the group colouring each index, -1 opaque black
    int first;                          // Groups: the first index coloured
    int size;                           // Groups: how many indices, the colours of a set
    std::vector<Color> sets;            // Groups: size colours a set, in file order
};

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
    std::vector<int> bodyBounds;        // Of each square: top, bottom, left, right of its pixels, as PackChoice's bounds
    std::vector<int> eyesBounds;
    std::vector<int> noseBounds;
    std::vector<std::string> skipped;   // "body/old: a folder, not an image": each entry that is no trait
    unsigned long long digest;          // XXH64 of every trait's folder, file name, size and bytes
    // Every pack: its choices in the name mapping's order (the classic pack: body, eyes, nose, palette)
    std::vector<PackChoice> choices;
    std::vector<std::string> choiceNames;
    bool described;                     // Read from a description file
    std::vector<NeverRule> rules;       // The pack's own rules file
    std::vector<std::string> problems;  // Why the programs refuse the pack ("<file>:<line>: ..."); empty when usable
    std::vector<std::string> notes;     // Told on stderr, not refused: a layer folder with no trait
};

// Reads the traits of the layer folders and the palette folder under a
// resources folder ("…/"), each list sorted by file name. Only the entries
// trait_files.h calls traits are read and counted; the rest go to skipped. No
// readable palette: the built-in grey one. A pack with a description file
// (PACK_DESCRIPTION_FILE) is read as it says instead.
ArtPack LoadArtPack(const std::string &resources);

// Prints each skipped entry once on stderr, "program: <resources>body/old: ...; skipped",
// and each note ("program: <resources>nose/: no trait; ...").
void PrintSkippedEntries(const char *program, const std::string &resources, const ArtPack &pack);

// The file names of a choice's entries (the classic pack: body, eyes, nose, palette).
const std::vector<std::string> &TraitFilesOf(const ArtPack &pack, int layer);

// The first problem of the pack's weights with nothing pinned (ReadLayerWeights),
// as "<resources><file>: <message>", or "" when there is none.
std::string PackWeightsRefusal(const ArtPack &pack, const std::string &resources);

// Why a pack loaded from folder cannot be served or exported (no folder, a
// problem, nothing to draw, weights the batch refuses), or "".
std::string PackRefusal(const std::string &folder, const ArtPack &pack);
void UnloadArtPack(ArtPack &pack);

PickCounts CountPicks(const ArtPack &pack);

// "12 bodies x 12 eyes x 10 noses x 16 palettes"; a described pack's as
// "5 body x 3 hat (and none) x 10 skin".
std::string DescribeChoiceCounts(const ArtPack &pack);

// Whether any layer folder gave an image with pixels.
bool HasAnyReadableLayer(const ArtPack &pack);
