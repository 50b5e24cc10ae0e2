// Reading a whole art pack as the tool does and naming every problem in it.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

enum FindingLevel {
    FINDING_WARNING = 0,    // The tool copes, perhaps not as the artist meant
    FINDING_ERROR           // Wrong colours, missing layers or files the tool cannot use
};

struct Finding {
    FindingLevel level;
    std::string kind;       // A stable name for scripts: "not-grey", "size", ...
    std::string file;       // Relative to the pack folder
    int x;                  // First pixel concerned, -1 when none
    int y;
    std::string message;
};

// What a pack folder holds.
struct FolderCount {
    std::string name;       // "body", "eyes", "nose" or "palletes"
    int files;              // Entries listed
    int readable;           // Of those, images the tool can use
    int none;               // An optional layer's places of "none" in the name mapping
};

struct PackReport {
    std::string folder;
    std::vector<Finding> findings;
    std::vector<FolderCount> folders;   // body, eyes, nose, palletes
    std::vector<int> indicesUsed;       // Palette indices the layers draw, ascending
    uint64_t combinations;              // Bodies x eyes x noses x palettes (readable ones)
};

// Checks the pack under folder (body/, eyes/, nose/, palletes/), and the rules
// file for vormikx64-batch --rules against its traits when one is named.
PackReport CheckPack(const std::string &folder, const std::string &rules = "");
