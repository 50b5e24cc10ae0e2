// Bad resources, bad platforms and failed writes: the tool neither crashes nor
// hides the fault, and never leaves a partial file under an avatar's name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include "app/control_panel.h"
#include "app/panel_font.h"
#include "export/avatar_export.h"
#include "export/batch.h"
#include "export/safe_file.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "tests/support/app_driver.h"
#include "tests/support/fixture_images.h"
#include "tests/support/test_display.h"

namespace fs = std::filesystem;
// environ is handed to posix_spawn, so the child gets the DISPLAY, MESA_GL_VERSION_OVERRIDE and
// HOME values this test process has just set.
extern char **environ;

static bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// ---- Panel font files that are there but are no font ----

struct FontCase {
    const char *name;
    std::string (*contents)(void);
};

// Google Test prints a parameter through this overload, so a failing case is named rather than
// dumped as bytes.
static void PrintTo(const FontCase &c, std::ostream *os) { *os << c.name; }

static std::string RealFontBytes(void)
{
    // If this font is absent the stream fails and the string comes back empty, so the cases cut
    // from it degrade to the empty case.
    std::ifstream file("/usr/share/fonts/truetype/dotgothic16/DotGothic16-Regular.ttf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Each case puts different bytes under the panel font's path; the last two are cut from a real
// font, so they begin like one and break further in.
static const FontCase FONT_CASES[] = {
    { "text", []() { return std::string("This is not a font, just some words.\n"); } },
    { "empty", []() { return std::string(); } },
    { "truncated", []() { std::string font = RealFontBytes(); return font.substr(0, font.size()/3); } },
    { "cut in its table directory", []() { return RealFontBytes().substr(0, 40); } },
};

class BadFont : public ::testing::TestWithParam<FontCase> {};

TEST_P(BadFont, IsLoggedAndThePanelWorksInTheDefaultFont)
{
    std::string root = MakeTempFolder("fault-font");
    fs::create_directories(root + "/resources");
    std::ofstream(root + "/resources/morvel.ttf", std::ios::binary) << GetParam().contents();
    StartLogCapture();
    AppDriver driver = {};
    StartDriver(driver, root);
    // A rejected font must leave no UI font and only ImGui's default font in the atlas.
    EXPECT_EQ(driver.state.uiFont, nullptr);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
    EXPECT_TRUE(Has(CapturedLog(), "FONT: [resources/morvel.ttf] Not a usable font")) << CapturedLog();
    EXPECT_TRUE(Has(driver.firstFrameText, "Current Pallete 0")) << driver.firstFrameText;
    // The click shows the panel still takes input after the fallback: the palette index moves from
    // 0 to 1.
    ClickWidget(driver, "Change Pallete");
    EXPECT_EQ(driver.state.paletteSet.current, 1);
    StopDriver(driver);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadFont, ::testing::ValuesIn(FONT_CASES));

TEST(PanelFont, TheRealFontPassesTheCheck)
{
    std::string why;
    EXPECT_TRUE(CheckFontFile("/usr/share/fonts/truetype/dotgothic16/DotGothic16-Regular.ttf", why)) << why;
}

// ---- No window: no display, or no OpenGL 3.3 ----

struct WindowCase {
    const char *name;
    const char *display;        // NULL: DISPLAY unset; "ours": a real test display
    const char *glVersion;      // Mesa's version override, or NULL
    const char *reason;         // Part of the line on stderr
};

static void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

class NoWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(NoWindow, TheToolSaysWhyAndExitsNonZeroWithoutWritingAnything)
{
    const WindowCase &c = GetParam();
    std::string folder = MakeTempFolder("fault-window");
    fs::create_directories(folder + "/output");
    fs::create_symlink(RepoResources(), folder + "/resources");
    // DISPLAY is set before the spawn because the child reads it when it starts; "ours" is a
    // working display, so in that case only the GL version override can stop the window.
    if ((c.display != NULL) && (strcmp(c.display, "ours") == 0)) UseTestDisplay();
    else if (c.display != NULL) setenv("DISPLAY", c.display, 1);
    else unsetenv("DISPLAY");
    if (c.glVersion != NULL) setenv("MESA_GL_VERSION_OVERRIDE", c.glVersion, 1);
    // HOME points into the temp folder, so any file the tool writes under HOME stays inside the
    // test's folder.
    setenv("HOME", folder.c_str(), 1);

    std::string binary = std::string(VORMIK_BINARY_DIR) + "/vormikx64";
    std::string errors = folder + "/stderr.txt";
    char *argv[] = { (char *)binary.c_str(), NULL };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is discarded; standard error goes to a file that is read after the child
    // ends.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child inherits this working directory, so its relative output folder and imgui.ini
    // resolve inside the temp folder.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, NULL, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Polls without blocking every 50 ms up to 600 times, about 30 seconds, stopping as soon as
    // waitpid reports the child has ended.
    for (int i = 0; (i < 600) && (waitpid(pid, &status, WNOHANG) == 0); i++) usleep(50000);
    // Signal 0 only tests whether the process still exists; a live child is killed and reaped so
    // it cannot outlive the test.
    if (kill(pid, 0) == 0) { kill(pid, SIGKILL); waitpid(pid, &status, 0); FAIL() << "the tool kept running"; }
    // Cleared so later tests in this process do not inherit the GL version override.
    unsetenv("MESA_GL_VERSION_OVERRIDE");

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 0);
    std::ifstream file(errors);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The reason only has to appear within the "cannot open a window" line, so other text on
    // stderr does not matter.
    EXPECT_TRUE(Has(text, std::string("cannot open a window: ") + c.reason)) << text;
    EXPECT_EQ(CountFiles(folder + "/output"), 0);
    EXPECT_FALSE(fs::exists(folder + "/imgui.ini"));
}

INSTANTIATE_TEST_SUITE_P(Cases, NoWindow, ::testing::Values(
    WindowCase{ "DISPLAY unset", NULL, NULL, "X11: The DISPLAY environment variable is missing" },
    WindowCase{ "no server on the display", ":999", NULL, "X11: Failed to open display :999" },
    WindowCase{ "no OpenGL 3.3", "ours", "3.0", "GLX: Failed to create context" }
));

// ---- Layer folders with nothing to draw ----

struct LayerCase {
    const char *name;
    std::vector<const char *> empty;    // Layer folders made empty
};

static void PrintTo(const LayerCase &c, std::ostream *os) { *os << c.name; }

class EmptyLayers : public ::testing::TestWithParam<LayerCase> {};

TEST_P(EmptyLayers, EachEmptyFolderIsLoggedOnceAndTheToolRuns)
{
    const LayerCase &c = GetParam();
    std::string root = MakeTempFolder("fault-layers");
    // Only the layer folders in the case's list are created here, each left empty.
    for (const char *layer : c.empty) fs::create_directories(root + "/resources/" + layer);
    StartLogCapture();
    AppDriver driver = {};
    StartDriver(driver, root);
    for (const char *layer : { "body", "eyes", "nose" }) {
        std::string warning = std::string("LAYERS: [resources/") + layer + "/]";
        size_t first = CapturedLog().find(warning);
        // A layer's warning is expected in the log exactly when that layer is in the case's list.
        bool empty = std::find_if(c.empty.begin(), c.empty.end(), [&](const char *e) { return strcmp(e, layer) == 0; }) != c.empty.end();
        EXPECT_EQ(first != std::string::npos, empty) << layer << "\n" << CapturedLog();
        if (first != std::string::npos) {
            // Searching again from one past the first hit finds a second copy of the same warning,
            // which would mean the folder was reported twice.
            EXPECT_EQ(CapturedLog().find(warning, first + 1), std::string::npos) << "logged twice";
        }
    }
    ClickWidget(driver, "Generate Singular");
    ClickWidget(driver, "Download Singular");
    EXPECT_EQ(CountFiles("output"), 1);
    StopDriver(driver);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptyLayers, ::testing::Values(
    LayerCase{ "all three empty", { "body", "eyes", "nose" } },
    LayerCase{ "nose empty", { "nose" } }
));

// ---- Writes that fail part way ----

// A 16 KiB file system: a few avatars fit, then the disk is full. Where the test
// may not mount one, a file size limit makes the same partial write fail.
static bool MakeFullSmallFolder(const std::string &folder)
{
    fs::create_directories(folder);
    // Mounting needs privileges; when it fails the process-wide file size limit below gives a
    // partial write instead.
    if (mount("vormik-test", folder.c_str(), "tmpfs", 0, "size=16k") == 0) return true;
    // Without ignoring SIGXFSZ, a write past the limit would kill the test process rather than
    // fail with an error.
    signal(SIGXFSZ, SIG_IGN);
    // Both the soft and the hard limit are 3000 bytes, and they hold for every file this process
    // writes from here on.
    struct rlimit limit = { 3000, 3000 };
    setrlimit(RLIMIT_FSIZE, &limit);
    return false;
}

TEST(FailedWrite, NeverLeavesAFileUnderAnAvatarNameAndIsReported)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("fault-write"));
    std::string small = driver.folder + "/small";
    bool mounted = MakeFullSmallFolder(small);
    int written = 0;
    int failed = 0;
    // Exports until three have failed, with 200 tries as a cap so the loop ends even if the folder
    // never fills.
    for (int i = 0; (i < 200) && (failed < 3); i++) {
        ClickWidget(driver, "Generate Singular");
        if (ExportAvatar(driver.state.canvas, "small/")) written++;
        else failed++;
    }
    EXPECT_EQ(failed, 3) << (mounted ? "tmpfs" : "file size limit");
    EXPECT_TRUE(Has(RunDriverFrame(driver), "Could not write small/")) ;
    // What is there is complete; no temporary is left behind
    int files = 0;
    // Each file left must be a finished avatar: a 40-character name, no leading dot as a temporary
    // would have, and an image that loads at width 64.
    for (const fs::directory_entry &entry : fs::directory_iterator(small)) {
        std::string name = entry.path().filename().string();
        EXPECT_EQ(name.size(), 40u) << name;
        EXPECT_NE(name[0], '.') << name;
        Image image = LoadImage(entry.path().c_str());
        EXPECT_EQ(image.width, 64) << name;
        UnloadImage(image);
        files++;
    }
    // The count of files equals the count of successful exports, so no failed export left a file
    // behind.
    EXPECT_EQ(files, written);
    if (mounted) umount(small.c_str());
    StopDriver(driver);
}

TEST(SafeFile, TemporaryIsHiddenBesideItsFile)
{
    // The temporary stays in the file's own folder, with a dot put before the file name and
    // ".part" after it.
    EXPECT_EQ(TemporaryPathFor("output/abc.png"), "output/.abc.png.part");
    EXPECT_EQ(TemporaryPathFor("abc.png"), ".abc.png.part");
    EXPECT_EQ(TemporaryPathFor("a/b/bareabc.png"), "a/b/.bareabc.png.part");
}

// ---- The failure line stays inside the panel ----

TEST(FailedWrite, TheWholePathIsShownInsideThePanel)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("fault-message"));
    // The folder does not exist, so the export fails, and its long path has to wrap inside the
    // panel.
    std::string folder = "a-folder-that-does-not-exist-with-a-long-name/and-a-second-level/";
    strcpy(OutputFolderBuffer, folder.c_str());
    ClickWidget(driver, "Download Singular");
    std::string path = LastExportFailure();
    // rfind from position 0 only matches at the start, so this checks the reported path begins
    // with the folder.
    ASSERT_EQ(path.rfind(folder, 0), 0u);
    RunDriverFrame(driver);
    // Every row of the message lies within the window's width
    ImGuiWindow *window = ImGui::FindWindowByName("Settings");
    ASSERT_NE(window, nullptr);
    // The content must fit in 400 less the window padding on both sides, or the message would
    // widen the window.
    EXPECT_LE(window->ContentSize.x, 400.0f - 2*ImGui::GetStyle().WindowPadding.x);
    std::string text = RunDriverFrame(driver);
    std::string joined;
    // Line breaks and spaces are dropped so a wrapped message still matches in one piece: "Could
    // not write a-folder…" becomes "Couldnotwritea-folder…".
    for (char ch : text) if ((ch != '\n') && (ch != ' ')) joined += ch;
    EXPECT_TRUE(Has(joined, "Couldnotwrite" + path)) << text;
    StopDriver(driver);
}
