// What vormikx64-batch wrote: its manifest read back and checked against the
// files, and a small art pack to run it on.
#pragma once
#include <set>
#include <string>
#include <vector>

// A fresh folder with resources/ of 2 bodies, 2 eyes, 2 noses (the first of the
// repository's) and 3 palettes p0..p2: 24 combinations.
std::string SmallResources(const char *name);

struct ManifestRow {
    std::string file;
    std::string picks;      // body,eyes,nose,palette
    std::string index;
    std::string name;       // Of a named avatar, unquoted; "" for a random one
};

// The rows of a manifest (its header checked).
std::vector<ManifestRow> ReadManifest(const std::string &path);
std::vector<std::string> PicksOf(const std::vector<ManifestRow> &rows);
std::set<std::string> FilesIn(const std::string &folder);

// Every file listed exists and every file there is listed, complete; no temporaries.
void ExpectManifestMatchesFiles(const std::vector<ManifestRow> &rows, const std::string &folder);
