// The command line of vormikx64-batch.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

struct BatchOptions {
    long long count;            // Avatars in the whole run (all shards together)
    std::string out;            // Folder the files go to (created if missing)
    int jobs;                   // Worker threads
    bool seeded;                // A seed was given
    uint64_t seed;
    bool unique;                // No two avatars share a combination
    std::string manifest;       // CSV of the files written, or "" for none
    int shard;                  // This process makes avatars i with i % shards == shard
    int shards;
    std::string resources;      // Folder with body/, eyes/, nose/, palletes/ (ends with "/")
    bool quiet;                 // No progress line
    std::vector<std::string> names;   // Avatars by name, one each, instead of random ones
    int scale;                  // Each pixel written as a scale x scale block
};

// Fills options from the command line. Returns -1 to go on, or the exit code to
// end with now (0 after --help or --version, 2 after a usage error, which has
// been reported on stderr with a usage line).
int ParseBatchOptions(int argc, char **argv, BatchOptions &options);
