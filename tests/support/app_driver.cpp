/*
 * Drives the real tool inside the test process. StartDriver builds a working folder whose
 * resources link to the repository's, sends audio to the recording sink (or only moves HOME when
 * there is none), changes into the folder and starts the app; StopDriver, also called by the
 * destructor, shuts it down once. Frames run either for a span of wall time or one at a time, and
 * in the single-frame case ImGui's clipboard logging is diverted to capture the text drawn. Clicks
 * and typing find widgets through probed item rectangles and feed input events across separate
 * frames. A linker-wrapped PlaySound records each cue start, which StopCues resets and StartedCues
 * reports.
 */
#include "tests/support/app_driver.h"
#include <float.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include "avatar/avatar_size.h"
#include "gui/item_probe.h"
#include "avatar/recolour.h"
#include "imgui_internal.h"
#include "tests/support/audio_sink.h"
#include "tests/support/test_display.h"
#include "tests/support/x_screen.h"

namespace fs = std::filesystem;

std::string MakeTempFolder(const char *name)
{
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so the pattern
    // string itself becomes the path. A failure aborts the run instead of returning an unusable
    // name.
    std::string pattern = (fs::temp_directory_path()/(std::string("vormik-") + name + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == NULL) abort();
    return pattern;
}

std::string RepoResources(void)
{
    return std::string(VORMIK_SOURCE_DIR) + "/resources";
}

int CountFiles(const std::string &folder)
{
    int count = 0;
    std::error_code error;
    // The error_code overload swallows failures, so a missing folder counts 0. is_regular_file
    // follows links, so a link to a regular file is counted too.
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) if (entry.is_regular_file()) count++;
    return count;
}

std::vector<std::string> EntryNames(const std::string &folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // The names are sorted so callers can compare listings without depending on directory order.
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void StartDriver(AppDriver &driver, const std::string &folder)
{
    driver.folder = folder;
    fs::create_directories(folder + "/resources");
    fs::create_directories(folder + "/output");
    // Link each resource the fixture did not provide
    for (const fs::directory_entry &entry : fs::directory_iterator(RepoResources())) {
        fs::path target = fs::path(folder)/"resources"/entry.path().filename();
        if (driver.withoutShader && (entry.path().filename() == "palette.fs")) continue;
        // symlink_status sees a dangling link as existing, so a fixture's own file or deliberately
        // broken link is kept and never replaced.
        if (!fs::exists(fs::symlink_status(target))) fs::create_symlink(entry.path(), target);
    }
    UseTestDisplay();
    if (driver.withoutAudio) setenv("HOME", folder.c_str(), 1);
    else StartAudioSink(folder);
    // From here on, relative paths the tests use, such as "output", refer to this folder.
    if (chdir(folder.c_str()) != 0) abort();
    SetTraceLogLevel(LOG_WARNING);
    // A fresh AppState, so nothing from an earlier run in the same process carries over.
    driver.state = AppState{};
    // A failed start ends the whole test process with status 1 instead of failing a single test.
    if (!StartApp(driver.state)) {
        fprintf(stderr, "test driver: the tool could not start (see the line above)\n");
        exit(1);
    }
    driver.running = true;
    EnableItemProbe(true);
    // The bridge sends the window's own pointer and focus once; let that pass
    // before a test queues input of its own
    driver.firstFrameText = RunDriverFrame(driver);
}

// The text gathered by CaptureText during one RunDriverFrame. It is cleared at the start of each
// frame.
static std::string frameText;

static void CaptureText(void *userData, const char *text)
{
    (void)userData;
    frameText += text;
}

std::string RunDriverFrame(AppDriver &driver)
{
    // The GUI logs what the panel window draws and hands it to the clipboard
    // when the window ends; take it from there instead
    ImGuiContext &g = *GImGui;
    ImGuiIO &io = ImGui::GetIO();
    // The previous clipboard callback is saved and put back after the frame, so only the log flush
    // from this frame lands in frameText.
    void (*clipboard)(void *, const char *) = io.SetClipboardTextFn;
    io.SetClipboardTextFn = CaptureText;
    frameText.clear();
    // The log state is set by hand, as a clipboard log would start, with nested items expanded two
    // levels below depth 0.
    g.LogBuffer.clear();
    g.LogEnabled = true;
    g.LogType = ImGuiLogType_Clipboard;
    g.LogDepthRef = 0;
    g.LogDepthToExpand = 2;
    g.LogLinePosY = FLT_MAX;
    g.LogLineFirstItem = true;
    RunFrame(driver.state);
    // Logging is switched off and the buffer emptied afterwards, so frames run by RunDriverFor
    // capture nothing.
    g.LogEnabled = false;
    g.LogType = ImGuiLogType_None;
    g.LogBuffer.clear();
    io.SetClipboardTextFn = clipboard;
    return frameText;
}

void RunDriverFor(AppDriver &driver, double seconds)
{
    // This counts wall time, so the number of frames depends on frame speed. It calls RunFrame
    // directly, so no text is captured.
    double end = GetTime() + seconds;
    while (GetTime() < end) RunFrame(driver.state);
}

static ImVec2 WidgetCentre(AppDriver &driver, const std::string &label)
{
    // Widgets are known once a frame has placed them
    if (FindProbedItem(label) == NULL) RunDriverFrame(driver);
    // Scroll the panel until the widget is in view, as a user would
    for (int i = 0; (i < 20) && (FindProbedItem(label) != NULL) && (FindProbedItem(label)->max.y > CANVAS_HEIGHT - 4); i++) {
        // Wheel events reach the window under the pointer, so the pointer goes to the canvas
        // centre first. The loop scrolls at most 20 steps and stops once the widget's bottom edge
        // is within 4 pixels of the canvas height.
        SetMousePosition(CANVAS_WIDTH/2, CANVAS_HEIGHT/2);
        ImGui::GetIO().AddMouseWheelEvent(0.0f, -1.0f);
        RunDriverFrame(driver);
    }
    // A missing widget is a non-fatal failure; ProbedItemCentre is still called for the label.
    if (FindProbedItem(label) == NULL) ADD_FAILURE() << "no widget labelled " << label;
    return ProbedItemCentre(label);
}

std::string ClickWidget(AppDriver &driver, const std::string &label)
{
    // The pointer moves for real (the bridge would send the window's own pointer
    // position anyway); only the button is fed straight to the GUI
    ImVec2 centre = WidgetCentre(driver, label);
    SetMousePosition((int)centre.x, (int)centre.y);
    // This frame lets the GUI see the pointer over the widget before the button goes down.
    RunDriverFrame(driver);
    ImGuiIO &io = ImGui::GetIO();
    // Press and release fall in separate frames, so the click is reported in the third frame,
    // whose text is returned.
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    RunDriverFrame(driver);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    return RunDriverFrame(driver);
}

void TypeIntoWidget(AppDriver &driver, const std::string &label, const std::string &text)
{
    ClickWidget(driver, label);
    ImGuiIO &io = ImGui::GetIO();
    // Ctrl+A followed by Delete empties the field before the new text is typed, with each key held
    // for one frame.
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_A, true);
    RunDriverFrame(driver);
    io.AddKeyEvent(ImGuiKey_A, false);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    io.AddKeyEvent(ImGuiKey_Delete, true);
    RunDriverFrame(driver);
    io.AddKeyEvent(ImGuiKey_Delete, false);
    io.AddInputCharactersUTF8(text.c_str());
    RunDriverFrame(driver);
    // Leave the field so the next click is not taken by it
    io.AddKeyEvent(ImGuiKey_Enter, true);
    RunDriverFrame(driver);
    io.AddKeyEvent(ImGuiKey_Enter, false);
    RunDriverFrame(driver);
}

Image ExpectedAvatarSquare(AppDriver &driver)
{
    const PaletteSet &set = driver.state.paletteSet;
    // A copy, so the tool's own avatarImage is not changed by the recolouring and mirroring below.
    Image expected = ImageCopy(driver.state.avatarImage);
    // The strip is read back from the texture of the palette currently selected.
    Image strip = LoadImageFromTexture(set.stripTextures[set.current]);
    RecolourImage(&expected, strip);
    ImageFlipHorizontal(&expected);
    UnloadImage(strip);
    return expected;
}

Image CanvasSquare(AppDriver &driver)
{
    Image canvas = LoadImageFromTexture(driver.state.canvas.texture);
    // The image is cut to the top-left AVATAR_SIZE by AVATAR_SIZE square.
    ImageCrop(&canvas, Rectangle{ 0.0f, 0.0f, (float)AVATAR_SIZE, (float)AVATAR_SIZE });
    return canvas;
}

Image ShowOnCanvas(AppDriver &driver, Image avatar, int palette)
{
    AppState &state = driver.state;
    // The old texture and image are freed before avatar takes their place, and from then on the
    // tool owns avatar.
    UnloadTexture(state.paletteSet.avatarTexture);
    UnloadImage(state.avatarImage);
    state.avatarImage = avatar;
    state.paletteSet.avatarTexture = LoadTextureFromImage(state.avatarImage);
    state.paletteSet.current = palette;
    DrawAvatarToCanvas(state.canvas, state.paletteSet, state.paletteLocation);
    return CanvasSquare(driver);
}

Image WindowOnScreen(void)
{
    Vector2 position = GetWindowPosition();
    Image image = GenImageColor(GetScreenWidth(), GetScreenHeight(), BLACK);
    // The pixels are read straight into the buffer that GenImageColor sized to the window's width
    // and height.
    GrabScreenArea((int)position.x, (int)position.y, image.width, image.height, (unsigned char *)image.data);
    return image;
}

int CountMismatches(Image square, Image expected)
{
    int mismatches = 0;
    for (int y = 0; y < AVATAR_SIZE; y++) {
        for (int x = 0; x < AVATAR_SIZE; x++) {
            Color want = GetImageColor(expected, x, y);
            Color got = GetImageColor(square, x, y);
            // Only opaque pixels of expected are compared, since transparent ones may show
            // anything behind them.
            if (want.a != 255) continue;
            // RGB must match exactly and the canvas pixel must be fully opaque.
            if ((want.r != got.r) || (want.g != got.g) || (want.b != got.b) || (got.a != 255)) mismatches++;
        }
    }
    return mismatches;
}

// Every PlaySound of the tool comes here first (the tests link with
// --wrap=PlaySound): a start is recorded the moment it happens
static std::vector<const void *> startedCues;

// Under --wrap, __real_PlaySound resolves to the library's own PlaySound.
extern "C" void __real_PlaySound(Sound sound);

extern "C" void __wrap_PlaySound(Sound sound)
{
    // Each cue is identified by its stream buffer pointer, so the record stays true even after the
    // sound has finished.
    startedCues.push_back(sound.stream.buffer);
    __real_PlaySound(sound);
}

static bool CueStarted(Sound cue)
{
    // A null buffer never matches, so such a cue never counts as started.
    if (cue.stream.buffer == NULL) return false;
    for (const void *buffer : startedCues) if (buffer == cue.stream.buffer) return true;
    return false;
}

void StopCues(AppDriver &driver)
{
    StopSound(driver.state.sounds.click);
    StopSound(driver.state.sounds.finish);
    StopSound(driver.state.sounds.cancel);
    // The list is cleared after the stops, so StartedCues reports only starts from now on.
    startedCues.clear();
}

std::string StartedCues(AppDriver &driver)
{
    std::string cues;
    const SoundSet &sounds = driver.state.sounds;
    if (CueStarted(sounds.click)) cues += "click ";
    if (CueStarted(sounds.finish)) cues += "finish ";
    if (CueStarted(sounds.cancel)) cues += "cancel ";
    // This drops the trailing space after the last name.
    if (!cues.empty()) cues.pop_back();
    return cues;
}

void StopDriver(AppDriver &driver)
{
    // running makes a second call, such as the destructor's after an explicit stop, return at
    // once.
    if (!driver.running) return;
    driver.running = false;
    ShutdownApp(driver.state);
    StopAudioSink();
}

AppDriver::~AppDriver()
{
    StopDriver(*this);
}

// The log lines received since the last StartLogCapture.
static std::string capturedLog;

static void CaptureLog(int level, const char *text, va_list args)
{
    char line[1024] = "";
    // Each message is formatted into 1024 bytes, so longer ones are cut short.
    vsnprintf(line, sizeof(line), text, args);
    fprintf(stderr, "%s: %s\n", (level >= LOG_WARNING)? "WARNING" : "INFO", line);
    capturedLog += line;
    capturedLog += "\n";
}

void StartLogCapture(void)
{
    capturedLog.clear();
    // The callback stays installed after this, so capture goes on until the process ends or
    // another callback is set.
    SetTraceLogCallback(CaptureLog);
}

const std::string &CapturedLog(void)
{
    return capturedLog;
}
