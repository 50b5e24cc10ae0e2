// vormikx64-batch: VORMIKx64's avatars written from the command line, with no
// window, graphics driver or display, on every core.
#include <signal.h>
#include <stdio.h>
#include <filesystem>
#include <random>
#include "headless/batch_options.h"
#include "headless/headless_batch.h"
#include "avatar/program_log.h"
#include "raylib.h"

int main(int argc, char **argv)
{
    BatchOptions options = {};
    int code = ParseBatchOptions(argc, argv, options);
    if (code >= 0) return code;

    SetTraceLogLevel(LOG_WARNING);
    SetTraceLogCallback(PrintProgramLog);
    ArtPack resources = LoadArtPack(options.resources);
    if (!HasAnyReadableLayer(resources)) {
        fprintf(stderr, "vormikx64-batch: no layer image could be read under %s (body/, eyes/, nose/)\n", options.resources.c_str());
        UnloadArtPack(resources);
        return 2;
    }
    uint64_t combinations = CountCombinations(CountPicks(resources));
    if (options.unique && ((uint64_t)options.count > combinations)) {
        PickCounts c = CountPicks(resources);
        fprintf(stderr, "vormikx64-batch: --unique allows at most %llu avatars here (%d bodies x %d eyes x %d noses x %d palettes); %lld asked\n",
                (unsigned long long)combinations, c.body, c.eyes, c.nose, c.palettes, options.count);
        UnloadArtPack(resources);
        return 2;
    }
    if (!options.seeded) options.seed = ((uint64_t)std::random_device{}() << 32) ^ std::random_device{}();

    std::error_code error;
    std::filesystem::create_directories(options.out, error);
    if (!std::filesystem::is_directory(options.out)) {
        fprintf(stderr, "vormikx64-batch: cannot make the folder %s: %s\n", options.out.c_str(), error.message().c_str());
        UnloadArtPack(resources);
        return 1;
    }

    // A failed write is reported below, once
    SetTraceLogLevel(LOG_ERROR);
    BatchOutcome outcome = RunHeadlessBatch(options, resources);
    UnloadArtPack(resources);

    if (!outcome.failure.empty()) fprintf(stderr, "vormikx64-batch: cannot write %s\n", outcome.failure.c_str());
    double rate = (outcome.seconds > 0.0)? (double)outcome.written/outcome.seconds : 0.0;
    printf("vormikx64-batch: wrote %lld files to %s in %.2f s (%.0f avatars/s), seed %llu%s\n", outcome.written,
           options.out.c_str(), outcome.seconds, rate, (unsigned long long)options.seed,
           (outcome.signal != 0)? ", stopped by a signal" : "");
    if (outcome.signal != 0) return 128 + outcome.signal;
    return outcome.failure.empty()? 0 : 1;
}
