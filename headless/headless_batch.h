// A batch of avatars written without a window: the tool's layers, composer,
// palette strips and export, with the palette shader's mapping done on the CPU.
#pragma once
#include <string>
#include <vector>
#include "avatar/avatar_picks.h"
#include "avatar/layer_library.h"
#include "headless/batch_options.h"

// Everything an avatar is made from, read once.
struct BatchResources {
    LayerLibrary library;
    LayerNames layerNames;
    std::vector<Image> strips;          // One palette strip per palette, in paletteNames' order
    std::vector<std::string> paletteNames;
};

// Reads the layer folders and the palettes under a resources folder ("…/"),
// as the tool does (warnings for missing or empty folders included), each list
// then sorted by file name.
BatchResources LoadBatchResources(const std::string &resources);
void UnloadBatchResources(BatchResources &resources);

PickCounts CountPicks(const BatchResources &resources);

// The avatar of these picks as the tool exports it: composed, recoloured with
// its palette's strip, mirrored left to right. The caller unloads it.
Image RenderPickedAvatar(const BatchResources &resources, AvatarPicks picks);

// What a run did.
struct BatchOutcome {
    long long written;          // Files written
    double seconds;
    int signal;                 // SIGINT or SIGTERM that stopped the run, 0 if none
    std::string failure;        // "path: reason" of the write that stopped it, or ""
};

// Writes this process's share of the run; stops at the first failed write or
// on SIGINT/SIGTERM, finishing the files in flight. Progress on stderr unless quiet.
BatchOutcome RunHeadlessBatch(const BatchOptions &options, const BatchResources &resources);
