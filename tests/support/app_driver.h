// Runs the real tool in-process for tests: its own working folder with
// resources, real frames, and clicks and text fed to the GUI like a user's.
#pragma once
#include <string>
#include "app/app.h"

struct AppDriver {
    AppState state;
    std::string folder;     // Working folder of the run: resources/ and output/ live here
};

// A fresh working folder under the temporary directory (removed by nothing: tests are short).
std::string MakeTempFolder(const char *name);

// Prepares folder as a working directory: resources linked from the repository's
// (each of body, eyes, nose, palletes can be replaced by a fixture folder first),
// an output/ folder, a display and a recording audio device. Then starts the tool.
void StartDriver(AppDriver &driver, const std::string &folder);

// Runs one frame; returns the text the GUI drew in it.
std::string RunDriverFrame(AppDriver &driver);

// Presses and releases the widget with this label (as placed in the last frame).
// The press lands in the first frame, the click in the second; returns that frame's text.
std::string ClickWidget(AppDriver &driver, const std::string &label);

// Clicks the text field with this label, selects all of it and types text.
void TypeIntoWidget(AppDriver &driver, const std::string &label, const std::string &text);

void StopDriver(AppDriver &driver);

// The repository's resources folder, where the tool's own files are.
std::string RepoResources(void);

// Files directly inside a folder.
int CountFiles(const std::string &folder);
