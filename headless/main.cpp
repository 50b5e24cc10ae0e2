// vormikx64-batch: VORMIKx64's avatars written from the command line, with no
// window, graphics driver or display, on every core.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <filesystem>
#include <random>
#include "avatar/file_path.h"
#include "headless/batch_options.h"
#include "headless/headless_batch.h"
#include "avatar/program_log.h"
#include "raylib.h"

// Whether a file can be made in folder: tried with one that is removed again
static bool CanWriteInto(const std::string &folder, std::string &why)
{
    std::string probe = JoinPath(folder, ".vormikx64-probe");
    FILE *file = fopen(probe.c_str(), "wb");
    if (file == NULL) {
        why = strerror(errno);
        return false;
    }
    fclose(file);
    remove(probe.c_str());
    return true;
}

// A folder that takes files: made if missing, then tried
static bool CheckWritableFolder(const std::string &folder, const char *what, std::string &wrong)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::u8path(folder), error);
    std::string why = error? error.message() : std::string("not a folder");
    if (!std::filesystem::is_directory(std::filesystem::u8path(folder), error) || !CanWriteInto(folder, why)) {
        wrong = std::string(what) + " " + folder + ": cannot write into that folder: " + why;
        return false;
    }
    return true;
}

// The report and the sheet are written at the end: a file that is not a
// folder, in a folder that is there and takes files
static bool CheckFileTarget(const std::string &path, const char *what, std::string &wrong)
{
    std::string parent = std::filesystem::u8path(path).parent_path().u8string();
    if (parent.empty()) parent = ".";
    std::error_code error;
    std::string why;
    if (std::filesystem::is_directory(std::filesystem::u8path(path), error)) wrong = std::string(what) + " " + path + ": is a folder";
    else if (!std::filesystem::is_directory(std::filesystem::u8path(parent), error)) wrong = std::string(what) + " " + path + ": the folder " + parent + " does not exist";
    else if (!CanWriteInto(parent, why)) wrong = std::string(what) + " " + path + ": cannot write into the folder " + parent + ": " + why;
    return wrong.empty();
}

// Everything the run writes besides the avatars, checked before the first file
static bool CheckOutputs(const BatchOptions &options, std::string &wrong)
{
    if (!options.report.empty() && !CheckFileTarget(options.report, "--report", wrong)) return false;
    if (!options.sheet.empty() && !CheckFileTarget(options.sheet, "--sheet", wrong)) return false;
    // Last: it makes the folder
    return options.metadata.empty() || CheckWritableFolder(options.metadata, "--metadata", wrong);
}

// Why the run cannot start (before anything is written), or "" when it can;
// the collection is read on the way
static std::string RefusalOf(const BatchOptions &options, const ArtPack &resources, Collection &collection)
{
    std::string wrong;
    if (!resources.problems.empty()) return options.resources + resources.problems[0];
    if (!HasAnyReadableLayer(resources)) return "no layer image could be read under " + options.resources + (resources.described? "" : " (body/, eyes/, nose/)");
    if (!LoadCollection(options, resources, collection, wrong)) return wrong;
    uint64_t combinations = CountAllowedAvatars(collection, resources);
    if (combinations == 0) return "the rules and pins (with the weights of 0) leave no avatar to make";
    if (options.unique && ((uint64_t)options.count > combinations)) {
        char text[128] = "";
        snprintf(text, sizeof(text), "--unique allows at most %llu avatars here (", (unsigned long long)combinations);
        std::string refusal = text + DescribeChoiceCounts(resources);
        snprintf(text, sizeof(text), "%s); %lld asked", collection.weighted? ", less what the rules, pins and weights of 0 leave out" : "",
                 options.count);
        return refusal + text;
    }
    CheckOutputs(options, wrong);
    return wrong;
}

int main(int argc, char **argv)
{
    BatchOptions options = {};
    int code = ParseBatchOptions(argc, argv, options);
    if (code >= 0) return code;

    SetTraceLogLevel(LOG_WARNING);
    SetTraceLogCallback(PrintProgramLog);
    ArtPack resources = LoadArtPack(options.resources);
    PrintSkippedEntries("vormikx64-batch", options.resources, resources);
    Collection collection = {};
    std::string wrong = RefusalOf(options, resources, collection);
    if (!wrong.empty()) {
        fprintf(stderr, "vormikx64-batch: %s\n", wrong.c_str());
        UnloadArtPack(resources);
        return 2;
    }
    if (!options.seeded) options.seed = ((uint64_t)std::random_device{}() << 32) ^ std::random_device{}();
    PrepareCollectionPicks(collection, options);

    std::error_code error;
    std::filesystem::create_directories(std::filesystem::u8path(options.out), error);
    if (!std::filesystem::is_directory(std::filesystem::u8path(options.out))) {
        fprintf(stderr, "vormikx64-batch: cannot make the folder %s: %s\n", options.out.c_str(), error.message().c_str());
        UnloadArtPack(resources);
        return 1;
    }

    // A failed write is reported below, once
    SetTraceLogLevel(LOG_ERROR);
    BatchOutcome outcome = RunHeadlessBatch(options, resources, collection);
    UnloadArtPack(resources);

    if (!outcome.failure.empty()) fprintf(stderr, "vormikx64-batch: cannot write %s\n", outcome.failure.c_str());
    double rate = (outcome.seconds > 0.0)? (double)outcome.written/outcome.seconds : 0.0;
    std::string repeated = (options.repeatedNames > 0)? ", " + std::to_string(options.repeatedNames) + ((options.repeatedNames > 1)? " repeated names left out" : " repeated name left out") : "";
    printf("vormikx64-batch: wrote %lld files to %s in %.2f s (%.0f avatars/s), seed %llu%s%s\n", outcome.written,
           options.out.c_str(), outcome.seconds, rate, (unsigned long long)options.seed, repeated.c_str(),
           (outcome.signal != 0)? ", stopped by a signal" : "");
    if (!options.quiet && !outcome.rarity.empty()) printf("rarity over the %lld avatars written (all of it in %s):\n%s", outcome.written,
                                                          options.report.c_str(), outcome.rarity.c_str());
    if (outcome.signal != 0) return 128 + outcome.signal;
    return outcome.failure.empty()? 0 : 1;
}
