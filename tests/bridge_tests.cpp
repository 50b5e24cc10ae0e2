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
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include "tests/support/fixture_images.h"
#include "tests/support/test_display.h"
#include "imgui_internal.h"

// posix_spawnp is given this process's environment, so xdotool runs with the same variables as the
// window.
extern char **environ;

// What each frame saw, written by RunBridgeFrame so that a test can check ImGui's view after any
// frame.
struct BridgeWindow {
    char text[64];
    int presses;
    bool clipTest;
    Image screen;       // What the last frame drew, read back before it was shown
    bool hovered;       // The button is hovered / shows its tooltip
    bool tooltip;
    bool textActive;    // The text field has the keyboard
    int f5Presses;
    int backClicks;
    int forwardClicks;
    bool listHovered;
    float listScroll;   // Scroll offset of the long list
};

// The window's title, bridge-test, is the name every xdotool search below looks for.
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

// One frame holds a fixed full-window ImGui window with a text field, a button with a tooltip and
// a scrolling list. rlImGuiBegin comes before BeginDrawing, and the ImGui lists are drawn by
// rlImGuiEnd before EndDrawing shows the frame.
static void RunBridgeFrame(BridgeWindow &w)
{
    rlImGuiBegin();
    BeginDrawing();
    ClearBackground(BLACK);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("Bridge", NULL, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
    ImGui::InputText("##text", w.text, sizeof(w.text));
    // IsItemActive and IsItemHovered refer to the last item submitted, so each reading follows its
    // own widget directly.
    w.textActive = ImGui::IsItemActive();
    if (ImGui::Button("Press me")) w.presses++;
    w.hovered = ImGui::IsItemHovered();
    w.tooltip = ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip);
    ImGui::SetItemTooltip("A tip");
    if (ImGui::IsKeyPressed(ImGuiKey_F5, false)) w.f5Presses++;
    if (ImGui::IsMouseClicked(3)) w.backClicks++;
    if (ImGui::IsMouseClicked(4)) w.forwardClicks++;
    // Two hundred lines in a 100-pixel-high child overflow it, so the wheel has something to
    // scroll.
    ImGui::BeginChild("list", ImVec2(380, 100), true);
    for (int i = 0; i < 200; i++) ImGui::Text("Line %d", i);
    w.listHovered = ImGui::IsWindowHovered();
    w.listScroll = ImGui::GetScrollY();
    ImGui::EndChild();
    if (w.clipTest) {
        // A red square clipped to the left half of itself
        ImDrawList *list = ImGui::GetWindowDrawList();
        // The clip rectangle spans x from 100 to 150 while the square spans 100 to 200, so only
        // its left half may appear.
        list->PushClipRect(ImVec2(100, 150), ImVec2(150, 250), false);
        list->AddRectFilled(ImVec2(100, 150), ImVec2(200, 250), IM_COL32(255, 0, 0, 255));
        list->PopClipRect();
    }
    ImGui::End();
    rlImGuiEnd();
    // The screen is read after rlImGuiEnd has drawn and before EndDrawing shows the frame; the
    // previous image is unloaded first so each frame's read replaces it.
    if (w.clipTest) {
        UnloadImage(w.screen);
        w.screen = LoadImageFromScreen();
    }
    EndDrawing();
}

// Runs xdotool in the background, as a user acting while the tool keeps drawing
static pid_t StartXdotool(const std::vector<std::string> &args)
{
    // argv points into args, which lives for the whole spawn; -1 is returned when xdotool cannot
    // be started.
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
        // done is judged only after xdotool has exited, so half-delivered input is never checked.
        // Frames keep running meanwhile, so the window goes on handling events.
        if (!finished && (waitpid(xdotool, NULL, WNOHANG) == xdotool)) finished = true;
        if (finished && done()) return true;
    }
    // On a timeout with xdotool still running, it is waited for here, so no child is left
    // unreaped.
    if (!finished) waitpid(xdotool, NULL, 0);
    return done();
}

// Pointer onto a window point, pressed for about 100 ms like a finger on a button
static std::vector<std::string> ClickAt(int x, int y)
{
    // %1 is the first window the search found. It is focused, and the pointer moves relative to it
    // before a press held for about 100 ms.
    return { "search", "--sync", "--name", "bridge-test", "windowfocus", "--sync", "%1", "mousemove", "--window", "%1",
             std::to_string(x), std::to_string(y), "sleep", "0.1", "mousedown", "1", "sleep", "0.1", "mouseup", "1" };
}

// Joins two xdotool command lists into one run, first then more.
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
    // The click puts the keyboard into the text field at (60, 15), and the pause lets the field
    // become active before typing starts.
    pid_t xdotool = StartXdotool(Then(ClickAt(60, 15), { "sleep", "0.2", "type", "--delay", "40", "Hello 42" }));
    EXPECT_TRUE(RunUntil(w, xdotool, [&]() { return std::string(w.text) == "Hello 42"; }, 15.0));
    // Traced on "Hello 42": BackSpace gives "Hello 4", the two Lefts put the cursor before the
    // space, Delete removes it to give "Hello4", and End then exclam gives "Hello4!".
    xdotool = StartXdotool({ "key", "--delay", "60", "BackSpace", "Left", "Left", "Delete", "End", "exclam" });
    EXPECT_TRUE(RunUntil(w, xdotool, [&]() { return std::string(w.text) == "Hello4!"; }, 15.0));
    EXPECT_STREQ(w.text, "Hello4!");

    // Select all, copy, paste twice at the end; then undo the second paste
    xdotool = StartXdotool({ "key", "--delay", "80", "ctrl+a", "ctrl+c", "End", "ctrl+v", "ctrl+v", "ctrl+z" });
    // The two pastes give three copies of the text, and the undo takes the last one away.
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
    // The point (125, 200) lies in the kept half of the square and (175, 200) in the clipped half.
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
    // Clearing the atlas leaves the reload with no font at all.
    fonts->Clear();
    // No font at all: the default one is built
    rlImGuiReloadFonts();
    EXPECT_EQ(fonts->Fonts.Size, 1);
    EXPECT_TRUE(fonts->IsBuilt());
    // A nonzero TexID shows that the built atlas was handed over as a texture.
    EXPECT_NE(fonts->TexID, (ImTextureID)0);
    BridgeWindow w = {};
    RunBridgeFrame(w);
    CloseBridgeWindow();
}

// ---- Input that a person makes, delivered whole and in order ----

static int Xdotool(const std::string &args)
{
    // system waits until xdotool finishes, and no frames run meanwhile, so all of its input queues
    // up between two frames.
    return system(("xdotool " + args).c_str());
}

static void RunFrames(BridgeWindow &w, int count)
{
    for (int i = 0; i < count; i++) RunBridgeFrame(w);
}

// Frames until the condition holds or the time is up
static bool RunFramesUntil(BridgeWindow &w, const std::function<bool(void)> &done, double seconds)
{
    double end = GetTime() + seconds;
    while (!done() && (GetTime() < end)) RunBridgeFrame(w);
    return done();
}

// A prefix for commands that address the test window by its title.
static const std::string WINDOW = "search --sync --name bridge-test ";

// The pointer onto a window point while the window keeps drawing, then frames until it is seen there
static void PointAt(BridgeWindow &w, int x, int y, const std::function<bool(void)> &seen)
{
    // The same search, focus and move as ClickAt, but without a press.
    pid_t xdotool = StartXdotool({ "search", "--sync", "--name", "bridge-test", "windowfocus", "--sync", "%1",
                                   "mousemove", "--window", "%1", std::to_string(x), std::to_string(y) });
    ASSERT_TRUE(RunUntil(w, xdotool, seen, 15.0));
}

// A named input scenario, run on a window that has already drawn one frame.
struct InputCase {
    const char *name;
    void (*run)(BridgeWindow &w);
};

static void PrintTo(const InputCase &c, std::ostream *os) { *os << c.name; }

static void ClickAfterFocusComesBack(BridgeWindow &w)
{
    PointAt(w, 40, 40, [&]() { return w.hovered; });
    // Another window takes the keyboard focus and gives it back; the pointer does not move
    FILE *logo = popen("exec xlogo -geometry 50x50+0+0 2>/dev/null", "w");
    ASSERT_EQ(Xdotool("search --sync --name '^xlogo$' windowfocus --sync %1"), 0);
    // Waits until raylib reports the focus lost, then gives the GUI a few frames to see the loss.
    ASSERT_TRUE(RunFramesUntil(w, []() { return !IsWindowFocused(); }, 15.0));
    RunFrames(w, 3);
    ASSERT_EQ(Xdotool(WINDOW + "windowfocus --sync %1"), 0);
    ASSERT_TRUE(RunFramesUntil(w, []() { return IsWindowFocused(); }, 15.0));
    RunFrames(w, 3);
    // The pointer has not moved since the focus came back, and the first press there must still
    // count as exactly one click.
    ASSERT_EQ(Xdotool("mousedown 1 sleep 0.1 mouseup 1"), 0);
    EXPECT_TRUE(RunFramesUntil(w, [&]() { return w.presses == 1; }, 5.0));
    EXPECT_EQ(w.presses, 1);
    Xdotool("search --name '^xlogo$' windowkill %1");
    pclose(logo);
}

static void LeavingTheWindowEndsHoverAndTooltip(BridgeWindow &w)
{
    PointAt(w, 40, 40, [&]() { return w.tooltip; });
    ASSERT_TRUE(w.hovered);
    // Off the window, onto the screen's far corner; the event comes with the next frame
    ASSERT_EQ(Xdotool("mousemove 635 475"), 0);
    RunFrames(w, 2);
    EXPECT_FALSE(w.hovered);
    EXPECT_FALSE(w.tooltip);
}

static void KeyPressedAndReleasedBetweenFrames(BridgeWindow &w)
{
    PointAt(w, 300, 280, []() { return IsWindowFocused(); });
    // Both the press and the release of F5 arrive before the next frame. IsKeyPressed without
    // repeat must count exactly one press, even over three extra frames.
    ASSERT_EQ(Xdotool("key F5"), 0);
    EXPECT_TRUE(RunFramesUntil(w, [&]() { return w.f5Presses > 0; }, 5.0));
    RunFrames(w, 3);
    EXPECT_EQ(w.f5Presses, 1);
}

static void ButtonPressedAndReleasedBetweenFrames(BridgeWindow &w)
{
    PointAt(w, 40, 40, [&]() { return w.hovered; });
    // A press and release delivered together must still count as one press of the button.
    ASSERT_EQ(Xdotool("click 1"), 0);
    EXPECT_TRUE(RunFramesUntil(w, [&]() { return w.presses > 0; }, 5.0));
    RunFrames(w, 3);
    EXPECT_EQ(w.presses, 1);
}

static void FiveWheelStepsBetweenFrames(BridgeWindow &w)
{
    PointAt(w, 200, 110, [&]() { return w.listHovered; });
    // One step first, to learn how far a step scrolls
    ASSERT_EQ(Xdotool("click 5"), 0);
    ASSERT_TRUE(RunFramesUntil(w, [&]() { return w.listScroll > 0.0f; }, 5.0));
    RunFrames(w, 3);
    float step = w.listScroll;
    // Five steps 1 ms apart arrive between two frames. With the first step, the list should sit at
    // exactly six steps.
    ASSERT_EQ(Xdotool("click --repeat 5 --delay 1 5"), 0);
    RunFramesUntil(w, [&]() { return w.listScroll >= 6.0f*step; }, 5.0);
    RunFrames(w, 3);
    EXPECT_FLOAT_EQ(w.listScroll, 6.0f*step);
}

static void FortyCharactersBetweenFrames(BridgeWindow &w)
{
    pid_t xdotool = StartXdotool(ClickAt(60, 15));
    ASSERT_TRUE(RunUntil(w, xdotool, [&]() { return w.textActive; }, 15.0));
    const std::string typed = "The quick brown fox jumps over 40 dogs!!";
    ASSERT_EQ(typed.size(), 40u);
    // A zero delay puts all forty characters between two frames. The single quotes keep the spaces
    // and the exclamation marks away from the shell.
    ASSERT_EQ(Xdotool("type --delay 0 '" + typed + "'"), 0);
    EXPECT_TRUE(RunFramesUntil(w, [&]() { return strlen(w.text) >= typed.size(); }, 5.0));
    RunFrames(w, 3);
    EXPECT_EQ(std::string(w.text), typed);
}

static void SideButtonsReachTheGui(BridgeWindow &w)
{
    PointAt(w, 300, 280, []() { return IsWindowFocused(); });
    // X buttons 8 and 9 are back and forward
    ASSERT_EQ(Xdotool("click 8 click 9"), 0);
    // ImGui's mouse buttons 3 and 4 must each see exactly one click.
    EXPECT_TRUE(RunFramesUntil(w, [&]() { return (w.backClicks > 0) && (w.forwardClicks > 0); }, 5.0));
    EXPECT_EQ(w.backClicks, 1);
    EXPECT_EQ(w.forwardClicks, 1);
}

static const InputCase INPUT_CASES[] = {
    { "click after the focus comes back", ClickAfterFocusComesBack },
    { "leaving the window ends hover and tooltip", LeavingTheWindowEndsHoverAndTooltip },
    { "key pressed and released between frames", KeyPressedAndReleasedBetweenFrames },
    { "button pressed and released between frames", ButtonPressedAndReleasedBetweenFrames },
    { "five wheel steps between frames", FiveWheelStepsBetweenFrames },
    { "forty characters between frames", FortyCharactersBetweenFrames },
    { "side buttons", SideButtonsReachTheGui },
};

class BridgeInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(BridgeInput, ArrivesWholeAndInOrder)
{
    OpenBridgeWindow();
    BridgeWindow w = {};
    RunBridgeFrame(w);
    GetParam().run(w);
    CloseBridgeWindow();
}

INSTANTIATE_TEST_SUITE_P(Cases, BridgeInput, ::testing::ValuesIn(INPUT_CASES));

// ---- Cursor shapes: made once, never piling up ----

static int liveCursors = 0;

// With the linker's --wrap set for these two GLFW functions, calls made anywhere in the binary
// reach the wrappers below, which count the cursors alive.
extern "C" GLFWcursor *__real_glfwCreateStandardCursor(int shape);
extern "C" void __real_glfwDestroyCursor(GLFWcursor *cursor);

extern "C" GLFWcursor *__wrap_glfwCreateStandardCursor(int shape)
{
    GLFWcursor *cursor = __real_glfwCreateStandardCursor(shape);
    // Only cursors actually created are counted, and destroying a null cursor does not count down.
    if (cursor != NULL) liveCursors++;
    return cursor;
}

extern "C" void __wrap_glfwDestroyCursor(GLFWcursor *cursor)
{
    if (cursor != NULL) liveCursors--;
    __real_glfwDestroyCursor(cursor);
}

TEST(Bridge, TenThousandCursorChangesDoNotPileUpCursors)
{
    OpenBridgeWindow();
    BridgeWindow w = {};
    RunBridgeFrame(w);
    int before = liveCursors;
    // After one frame there is at most one cursor for each ImGui shape.
    EXPECT_LE(before, (int)ImGuiMouseCursor_COUNT);
    for (int i = 0; i < 10000; i++) {
        rlImGuiBegin();
        // The shapes cycle through text input, arrow, text input, hand (i%2 and then i%4). Each
        // iteration ends the frame without rendering it.
        ImGui::SetMouseCursor((i%2 == 0)? ImGuiMouseCursor_TextInput : ((i%4 == 1)? ImGuiMouseCursor_Arrow : ImGuiMouseCursor_Hand));
        ImGui::EndFrame();
    }
    RunBridgeFrame(w);
    // The live count matches the one from before the loop, so shapes are reused rather than made
    // anew. Closing the window destroys every cursor that was made.
    EXPECT_EQ(liveCursors, before);
    CloseBridgeWindow();
    EXPECT_EQ(liveCursors, 0);
}

TEST(Bridge, SettingUpTwiceIsRefused)
{
    OpenBridgeWindow();
    ImGuiContext *context = ImGui::GetCurrentContext();
    // A second setup must leave the first ImGui context in place, and the window must still draw a
    // frame with it.
    rlImGuiSetup(true);
    EXPECT_EQ(ImGui::GetCurrentContext(), context);
    BridgeWindow w = {};
    RunBridgeFrame(w);
    CloseBridgeWindow();
}
