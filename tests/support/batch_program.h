// Runs vormikx64-batch (or another of our programs) as a user does, in a folder
// of the test's, and reads back what it printed.
#pragma once
#include <sys/types.h>
#include <string>
#include <vector>

struct ProgramRun {
    int status;             // Exit code, or 128 + signal when killed
    std::string out;
    std::string err;
};

bool Has(const std::string &text, const std::string &part);
std::string ReadText(const std::string &path);

// The path of one of our programs in the build folder, e.g. "vormikx64-batch".
std::string BuiltProgram(const char *name);

// Starts program with args in folder, its stdout and stdout going to files there.
pid_t SpawnIn(const std::string &program, const std::vector<std::string> &args, const std::string &folder);

// Waits for a started program and reads what it printed.
ProgramRun Finish(pid_t pid, const std::string &folder);

// Runs vormikx64-batch in folder (where resources/ is linked) and waits for it.
ProgramRun RunBatch(const std::vector<std::string> &args, const std::string &folder);

// A fresh folder with the repository's resources linked in as resources/.
std::string Workspace(const char *name);
