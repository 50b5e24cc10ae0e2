// The command line of vormikx64-batch.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>
#include "export/picture_format.h"
#include "export/picture_look.h"

struct BatchOptions {
    long long count;            // Avatars in the whole run (all shards together)
    std::string out;            // Folder the files go to (created if missing)
    int jobs;                   // Worker threads
    bool seeded;                // A seed was given
    uint64_t seed;
    bool unique;                // No two avatars share a combination
    std::string manifest;       // CSV of the files written, or "" for none
    int shard;                  // This process makes avatars i with i % shards == shard (--shard shard+1/shards)
    int shards;
    std::string resources;      // Folder with body/, eyes/, nose/, palletes/ (ends with "/")
    bool quiet;                 // No progress line
    std::vector<std::string> names;   // Avatars by name, one each, instead of random ones (each name once)
    long long repeatedNames;    // Names given again, left out of names
    int scale;                  // Each pixel written as a scale x scale block (the contact sheet's too)
    PictureLook look;           // The files' size (64 * scale, or --size), background and corners
    PictureFormat format;       // What the avatar files are
    std::string rules;          // Never-together rules file, or ""
    std::vector<std::string> pins;  // "LAYER=TRAIT" each
    std::string metadata;       // Folder for one JSON file an avatar, or ""
    std::string collectionName; // The metadata's name, before " #index"
    std::string report;         // Rarity report CSV, or ""
    std::string sheet;          // Contact sheet PNG, or ""
};

// The names of a --names file, one a line, added to names; lines of nothing but
// spaces and tabs are blank lines and skipped. "" or why the file cannot be used.
std::string ReadNames(const std::string &path, std::vector<std::string> &names);

// Fills options from the command line. Returns -1 to go on, or the exit code to
// end with now (0 after --help or --version, 2 after a usage error, which has
// been reported on stderr with a usage line).
int ParseBatchOptions(int argc, char **argv, BatchOptions &options);

// K and M of "--shard auto" from a Slurm job array's variables (K counted from 1).
// False, with error saying what is missing, outside one.
bool ShardFromSlurm(int &k, int &m, std::string &error);
