// The real tool as a user runs it, in a child process on the test's display:
// started, driven by xdotool and looked at through screenshots.
#pragma once
#include <sys/types.h>
#include <map>
#include <string>
#include <vector>
#include "imgui.h"
#include "raylib.h"

struct Tool {
    pid_t pid;
    std::string window;     // X window id
    std::string folder;     // Its working folder: resources/ linked, output/ made
    bool underWine;         // Started through Wine's loader
};

// Where the panel's widgets are: learnt from the same code in-process, since the
// binary lays the panel out identically. Cancel is taken with the panel scrolled to its end.
std::map<std::string, ImVec2> LearnLayout(void);

// Runs a shell command and gives back what it printed (trailing newlines cut).
std::string Output(const std::string &command);
int Shell(const std::string &command);

// Starts command (the tool, or a launcher and its arguments) in a fresh working
// folder with a recording audio device, and waits for its "VORMIKx64" window.
// resources is the folder linked in as resources/.
Tool StartTool(const char *name, const std::vector<std::string> &command, const std::string &resources);

// The same in a folder the test has prepared (nothing is linked or made there).
Tool StartToolIn(const std::string &folder, const std::vector<std::string> &command);

// The Linux build of the tool with the repository's resources.
Tool StartTool(const char *name);

// Waits for the tool to end by itself; returns its exit code, or -1 (and kills it) after the time given.
int WaitForExit(Tool &tool, double seconds);

// Escape, then the exit code is checked to be 0 and the audio device stopped.
void StopTool(Tool &tool);

// Pointer onto a point of the window and a click held like a person's.
void Click(const Tool &tool, ImVec2 at);
void TypeInto(const Tool &tool, ImVec2 at, const std::string &text);

// The same, the text pasted from the clipboard: what keys cannot type into
// Wine (other scripts) or what was copied elsewhere.
void PasteInto(const Tool &tool, ImVec2 at, const std::string &text);

// Clicks and waits for the output folder to hold at least count files; a person
// who sees nothing happen clicks again (three clicks at most). Returns the count.
int ClickForFiles(const Tool &tool, ImVec2 at, int count, double seconds);
Image Screenshot(const Tool &tool);

// A part of the window once two screenshots in a row agree on it.
Image SettledScreen(const Tool &tool, Rectangle area);

// Polls until the output folder holds count files and stays so for a moment.
int WaitForFiles(const Tool &tool, int count, double seconds);
int WaitForFilesIn(const std::string &folder, int count, double seconds);
