// Our raylib/Dear ImGui bridge with real X input: a window on a private Xvfb,
// driven by xdotool as a person would drive it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <functional>
#include <string>
#include <vector>
#include "gui/rlimgui.h"
#include "imgui.h"
#include "raylib.h"
#include "tests/support/fixture_images.h"
#include "tests/support/test_display.h"

extern char **environ;

struct BridgeWindow {
    char text[64];
    int presses;
    bool clipTest;
    Image screen;       // What the last frame drew, read back before it was shown
};

static void OpenBridgeWindow(void)
{
    UseTestDisplay();
    SetTraceLogLevel(LOG_WARNING);
    InitWindow(400, 300, "bridge-test");
    rlImGuiSetup(true);
}

static void CloseBridgeWindow(void)
{
    rlImGuiShutdown();
    CloseWindow();
}

static void RunBridgeFrame(BridgeWindow &w)
{
    rlImGuiBegin();
    BeginDrawing();
    ClearBackground(BLACK);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("Bridge", NULL, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
    ImGui::InputText("##text", w.text, sizeof(w.text));
    if (ImGui::Button("Press me")) w.presses++;
    if (w.clipTest) {
        // A red square clipped to the left half of itself
        ImDrawList *list = ImGui::GetWindowDrawList();
        list->PushClipRect(ImVec2(100, 150), ImVec2(150, 250), false);
        list->AddRectFilled(ImVec2(100, 150), ImVec2(200, 250), IM_COL32(255, 0, 0, 255));
        list->PopClipRect();
    }
    ImGui::End();
    rlImGuiEnd();
    if (w.clipTest) {
        UnloadImage(w.screen);
        w.screen = LoadImageFromScreen();
    }
    EndDrawing();
}

// Runs xdotool in the background, as a user acting while the tool keeps drawing
static pid_t StartXdotool(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.push_back((char *)"xdotool");
    for (const std::string &arg : args) argv.push_back((char *)arg.c_str());
    argv.push_back(NULL);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", NULL, NULL, argv.data(), environ) != 0) return -1;
    return pid;
}

// Frames until the condition holds and xdotool has finished, or the time is up
static bool RunUntil(BridgeWindow &w, pid_t xdotool, const std::function<bool(void)> &done, double seconds)
{
    double end = GetTime() + seconds;
    bool finished = false;
    while (GetTime() < end) {
        RunBridgeFrame(w);
        if (!finished && (waitpid(xdotool, NULL, WNOHANG) == xdotool)) finished = true;
        if (finished && done()) return true;
    }
    if (!finished) waitpid(xdotool, NULL, 0);
    return done();
}

// Pointer onto a window point, pressed for about 100 ms like a finger on a button
static std::vector<std::string> ClickAt(int x, int y)
{
    return { "search", "--sync", "--name", "bridge-test", "windowfocus", "--sync", "%1", "mousemove", "--window", "%1",
             std::to_string(x), std::to_string(y), "sleep", "0.1", "mousedown", "1", "sleep", "0.1", "mouseup", "1" };
}

static std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string> &more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

TEST(Bridge, ARealClickPressesAButton)
{
    OpenBridgeWindow();
    BridgeWindow w = {};
    RunBridgeFrame(w);
    // The button lies below the text field, at the left
    pid_t xdotool = StartXdotool(ClickAt(40, 40));
    EXPECT_TRUE(RunUntil(w, xdotool, [&]() { return w.presses == 1; }, 10.0));
    EXPECT_EQ(w.presses, 1);
    CloseBridgeWindow();
}

TEST(Bridge, TypedTextAndEditingKeysReachATextField)
{
    OpenBridgeWindow();
    BridgeWindow w = {};
    RunBridgeFrame(w);
    pid_t xdotool = StartXdotool(Then(ClickAt(60, 15), { "sleep", "0.2", "type", "--delay", "40", "Hello 42" }));
    EXPECT_TRUE(RunUntil(w, xdotool, [&]() { return std::string(w.text) == "Hello 42"; }, 15.0));
    xdotool = StartXdotool({ "key", "--delay", "60", "BackSpace", "Left", "Left", "Delete", "End", "exclam" });
    EXPECT_TRUE(RunUntil(w, xdotool, [&]() { return std::string(w.text) == "Hello4!"; }, 15.0));
    EXPECT_STREQ(w.text, "Hello4!");

    // Select all, copy, paste twice at the end; then undo the second paste
    xdotool = StartXdotool({ "key", "--delay", "80", "ctrl+a", "ctrl+c", "End", "ctrl+v", "ctrl+v", "ctrl+z" });
    EXPECT_TRUE(RunUntil(w, xdotool, [&]() { return std::string(w.text) == "Hello4!Hello4!"; }, 15.0));
    EXPECT_STREQ(w.text, "Hello4!Hello4!");

    // Select all and type over it
    xdotool = StartXdotool({ "key", "--delay", "80", "ctrl+a", "x" });
    EXPECT_TRUE(RunUntil(w, xdotool, [&]() { return std::string(w.text) == "x"; }, 15.0));
    EXPECT_STREQ(w.text, "x");
    CloseBridgeWindow();
}

TEST(Bridge, ClipRectanglesClipWhatIsDrawn)
{
    OpenBridgeWindow();
    BridgeWindow w = {};
    w.clipTest = true;
    RunBridgeFrame(w);
    RunBridgeFrame(w);
    ASSERT_EQ(w.screen.width, 400);
    Color inside = PixelAt(w.screen, 125, 200);
    Color clipped = PixelAt(w.screen, 175, 200);
    const Color pureRed = { 255, 0, 0, 255 };
    EXPECT_TRUE(SameColor(inside, pureRed)) << (int)inside.r << "," << (int)inside.g << "," << (int)inside.b;
    EXPECT_FALSE(SameColor(clipped, pureRed));
    UnloadImage(w.screen);
    CloseBridgeWindow();
}

TEST(Bridge, FontsReloadFromWhateverTheAtlasHolds)
{
    OpenBridgeWindow();
    ImFontAtlas *fonts = ImGui::GetIO().Fonts;
    fonts->Clear();
    // No font at all: the default one is built
    rlImGuiReloadFonts();
    EXPECT_EQ(fonts->Fonts.Size, 1);
    EXPECT_TRUE(fonts->IsBuilt());
    EXPECT_NE(fonts->TexID, (ImTextureID)0);
    BridgeWindow w = {};
    RunBridgeFrame(w);
    CloseBridgeWindow();
}
