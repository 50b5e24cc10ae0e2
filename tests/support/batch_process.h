// Running vormikx64-batch from a test, and reading what it wrote.
#pragma once
#include <sys/types.h>
#include <set>
#include <string>
#include <vector>

bool Has(const std::string &text, const std::string &part);
std::string ReadText(const std::string &path);

struct ProgramRun {
    int status;             // Exit code, or 128 + signal when killed
    std::string out;
    std::string err;
};

// The program in the build tree.
std::string Program(void);

// Starts the program in folder, its stdout and stderr going to files there.
pid_t Spawn(const std::vector<std::string> &args, const std::string &folder);
ProgramRun Finish(pid_t pid, const std::string &folder);

// Runs the program in folder and waits for it.
ProgramRun RunBatch(const std::vector<std::string> &args, const std::string &folder);

// A fresh folder with the repository's resources/ linked in.
std::string Workspace(const char *name);

// A fresh folder with resources/ of 2 bodies, 2 eyes, 2 noses (the first of the
// repository's) and 3 palettes p0..p2: 24 combinations.
std::string SmallResources(const char *name);

struct ManifestRow {
    std::string file;
    std::string picks;      // body,eyes,nose,palette
    std::string index;
};

// The rows of a manifest (its header checked).
std::vector<ManifestRow> ReadManifest(const std::string &path);
std::vector<std::string> PicksOf(const std::vector<ManifestRow> &rows);
std::set<std::string> FilesIn(const std::string &folder);

// Every file listed exists and every file there is listed, complete; no temporaries.
void ExpectManifestMatchesFiles(const std::vector<ManifestRow> &rows, const std::string &folder);
