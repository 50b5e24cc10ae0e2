// A batch of avatars written without a window: the tool's avatars drawn on the
// CPU from an art pack, on every core.
#pragma once
#include <string>
#include <vector>
#include "avatar/art_pack.h"
#include "headless/batch_options.h"
#include "headless/collection.h"

// What a run did.
struct BatchOutcome {
    long long written;          // Files written
    double seconds;
    int signal;                 // SIGINT or SIGTERM that stopped the run, 0 if none
    std::string failure;        // "path: reason" of the write that stopped it, or ""
    std::string rarity;         // With --report: the short table of it
};

// Writes this process's share of the run, picks from the collection (made ready
// by PrepareCollectionPicks); stops at the first failed write or on SIGINT/SIGTERM,
// finishing the files in flight. Progress on stderr unless quiet. The metadata,
// report and sheet asked for are written for the avatars written.
BatchOutcome RunHeadlessBatch(const BatchOptions &options, const ArtPack &resources, const Collection &collection);
