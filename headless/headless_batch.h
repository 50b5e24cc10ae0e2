// A batch of avatars written without a window: the tool's avatars drawn on the
// CPU from an art pack, on every core.
#pragma once
#include <string>
#include <vector>
#include "avatar/art_pack.h"
#include "headless/batch_options.h"

// What a run did.
struct BatchOutcome {
    long long written;          // Files written
    double seconds;
    int signal;                 // SIGINT or SIGTERM that stopped the run, 0 if none
    std::string failure;        // "path: reason" of the write that stopped it, or ""
};

// Writes this process's share of the run; stops at the first failed write or
// on SIGINT/SIGTERM, finishing the files in flight. Progress on stderr unless quiet.
BatchOutcome RunHeadlessBatch(const BatchOptions &options, const ArtPack &resources);
