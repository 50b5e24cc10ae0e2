// Runs the real tool in-process for tests: its own working folder with
// resources, real frames, and clicks and text fed to the GUI like a user's.
#pragma once
#include <string>
#include <vector>
#include "app/app.h"

struct AppDriver {
    AppState state;
    std::string folder;     // Working folder of the run: resources/ and output/ live here
    std::string firstFrameText;
    bool withoutAudio = false;  // Start with no audio device at all
    bool withoutShader = false; // Leave resources/palette.fs out
    bool running = false;       // Started and not yet stopped
    // A test that ends early (a failed assertion) still shuts the tool down
    ~AppDriver();
};

// A fresh working folder under the temporary directory (removed by nothing: tests are short).
std::string MakeTempFolder(const char *name);

// Prepares folder as a working directory: resources linked from the repository's
// (each of body, eyes, nose, palletes can be replaced by a fixture folder first),
// an output/ folder, a display and a recording audio device. Then starts the tool.
void StartDriver(AppDriver &driver, const std::string &folder);

// Runs frames for this many seconds of wall time.
void RunDriverFor(AppDriver &driver, double seconds);

// Runs one frame; returns the text the GUI drew in it.
std::string RunDriverFrame(AppDriver &driver);

// Moves the pointer onto the widget with this label (scrolling the panel to it
// first if need be), presses and releases: three frames, the widget reports the
// click in the last one, whose text is returned.
std::string ClickWidget(AppDriver &driver, const std::string &label);

// Clicks the text field with this label, selects all of it and types text.
void TypeIntoWidget(AppDriver &driver, const std::string &label, const std::string &text);

// The avatar square as it should look: the current avatar recoloured with the
// current palette and mirrored left to right.
Image ExpectedAvatarSquare(AppDriver &driver);

// The first 64x64 pixels of the canvas as stored.
Image CanvasSquare(AppDriver &driver);

// Makes avatar (R8G8B8A8, taken over by the tool) the one on show, draws it on
// the canvas through palette number palette of the tool's list as the tool
// does, and gives back the canvas's avatar square.
Image ShowOnCanvas(AppDriver &driver, Image avatar, int palette);

// What the X server shows of the tool's window now (RGBA, alpha 255).
Image WindowOnScreen(void);

// Pixels where an opaque pixel of expected differs from square.
int CountMismatches(Image square, Image expected);

// Stops the three cues and forgets which were started, so that StartedCues
// tells what the next frames started.
void StopCues(AppDriver &driver);

// The cues started since StopCues, as "click finish cancel" in that order
// (absent ones left out). Recorded when the tool calls PlaySound, so a cue
// that is over before a slow frame ends still counts.
std::string StartedCues(AppDriver &driver);

// Shuts the tool down and stops its audio device; does nothing the second time.
void StopDriver(AppDriver &driver);

// Keeps raylib's log lines from now on (they are still printed), for tests
// that look for a warning.
void StartLogCapture(void);
const std::string &CapturedLog(void);

// The repository's resources folder, where the tool's own files are.
std::string RepoResources(void);

// Files directly inside a folder.
int CountFiles(const std::string &folder);

// Names of the entries directly inside a folder, sorted.
std::vector<std::string> EntryNames(const std::string &folder);
