// Running one of our command-line programs from a test, in a folder of its own.
#pragma once
#include <sys/types.h>
#include <string>
#include <vector>

struct ProgramRun {
    int status;             // Exit code, or 128 + signal when killed
    std::string out;
    std::string err;
};

// A program built beside the tests ("vormikx64-batch", ...).
std::string BuiltProgram(const char *name);

// Starts program with args in folder, its output going to stdout.txt and stderr.txt there.
pid_t SpawnProgram(const std::string &program, const std::vector<std::string> &args, const std::string &folder);

// Waits for a spawned program and reads what it printed.
ProgramRun FinishProgram(pid_t pid, const std::string &folder);

// Both: runs the program to its end.
ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &args, const std::string &folder);

// A whole file as text ("" when it cannot be read).
std::string ReadText(const std::string &path);
