// The control panel, driven through real GUI frames.
#include <gtest/gtest.h>
#include <filesystem>
#include "app/control_panel.h"
#include "export/batch.h"
#include "gui/item_probe.h"
#include "imgui_internal.h"
#include "tests/support/app_driver.h"
#include "tests/support/fixture_images.h"

namespace fs = std::filesystem;

TEST(Panel, FirstFrameShowsPaletteZeroDefaultFolderAndAmountWithoutStepButtons)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("panel-first"));
    const std::string &text = driver.firstFrameText;
    EXPECT_NE(text.find("Current Pallete 0"), std::string::npos) << text;
    EXPECT_NE(text.find("Generation Speed)"), std::string::npos) << text;
    EXPECT_NE(text.find("output/"), std::string::npos) << text;
    EXPECT_NE(text.find("100000"), std::string::npos) << text;
    EXPECT_EQ(FindProbedItem("+"), nullptr);
    EXPECT_EQ(FindProbedItem("-"), nullptr);
    for (const char *label : { "##FilePath", "Generate Singular", "Download Singular", "Change Pallete", "##MyIntegerInput", "Download Random Set" }) {
        EXPECT_NE(FindProbedItem(label), nullptr) << label;
    }
    EXPECT_EQ(FindProbedItem("Cancel"), nullptr);
    StopDriver(driver);
}

static void ThreePalettes(const std::string &root)
{
    fs::create_directories(root + "/resources/palletes");
    for (int i = 0; i < 3; i++) WritePng(root + "/resources/palletes/p" + std::to_string(i) + ".png", RowImage({ Color{ (unsigned char)(80*i), 0, 0, 255 } }, 1, BLANK));
}

TEST(Panel, ChangePalleteCyclesWithAClickAndTheTextFollowsNextFrame)
{
    AppDriver driver = {};
    std::string root = MakeTempFolder("panel-palette");
    ThreePalettes(root);
    StartDriver(driver, root);
    const int expected[4] = { 1, 2, 0, 1 };
    for (int i = 0; i < 4; i++) {
        StopCues(driver);
        std::string clickFrame = ClickWidget(driver, "Change Pallete");
        EXPECT_EQ(driver.state.paletteSet.current, expected[i]);
        EXPECT_EQ(StartedCues(driver), "click");
        // Drawn before the handler ran: the old index in the click's frame
        EXPECT_NE(clickFrame.find("Current Pallete " + std::to_string((expected[i] + 2)%3)), std::string::npos) << clickFrame;
        std::string next = RunDriverFrame(driver);
        EXPECT_NE(next.find("Current Pallete " + std::to_string(expected[i])), std::string::npos) << next;
    }
    StopDriver(driver);
}

TEST(Panel, GenerateSingularReplacesTheAvatarInTheSameFrameWithAClick)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("panel-generate"));
    int changed = 0;
    for (int i = 0; i < 5; i++) {
        Image before = CanvasSquare(driver);
        StopCues(driver);
        ClickWidget(driver, "Generate Singular");
        EXPECT_EQ(StartedCues(driver), "click");
        // The canvas already shows the new avatar in its new palette
        Image after = CanvasSquare(driver);
        Image expected = ExpectedAvatarSquare(driver);
        EXPECT_EQ(CountMismatches(after, expected), 0);
        UnloadImage(expected);
        if (memcmp(before.data, after.data, 64*64*4) != 0) changed++;
        UnloadImage(before);
        UnloadImage(after);
    }
    // Random picks may repeat, but not five times running
    EXPECT_GT(changed, 0);
    StopDriver(driver);
}

TEST(Panel, DownloadSingularWritesOneFileIntoTheTypedFolderPerClick)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("panel-download"));
    StopCues(driver);
    ClickWidget(driver, "Download Singular");
    EXPECT_EQ(StartedCues(driver), "click");
    EXPECT_EQ(CountFiles("output"), 1);

    fs::create_directory("elsewhere");
    TypeIntoWidget(driver, "##FilePath", "elsewhere/");
    EXPECT_STREQ(OutputFolderBuffer, "elsewhere/");
    ClickWidget(driver, "Download Singular");
    ClickWidget(driver, "Download Singular");
    EXPECT_EQ(CountFiles("elsewhere"), 2);
    EXPECT_EQ(CountFiles("output"), 1);
    StopDriver(driver);
}

TEST(Panel, FieldsTakeTypedTextFolderAtMost255Characters)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("panel-fields"));
    TypeIntoWidget(driver, "##FilePath", std::string(300, 'x'));
    EXPECT_EQ(strlen(OutputFolderBuffer), 255u);
    TypeIntoWidget(driver, "##MyIntegerInput", "-42");
    EXPECT_EQ(batchState.amount, -42);
    StopDriver(driver);
}

TEST(Panel, DraggingThePanelDoesNotMoveIt)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("panel-drag"));
    ImGuiIO &io = ImGui::GetIO();
    // Grab empty panel space right of the buttons and drag
    SetMousePosition(350, 200);
    RunDriverFrame(driver);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    RunDriverFrame(driver);
    for (int step = 1; step <= 5; step++) {
        SetMousePosition(350 - 10*step, 200 + 8*step);
        RunDriverFrame(driver);
    }
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    RunDriverFrame(driver);
    ImGuiWindow *window = ImGui::FindWindowByName("Settings");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Pos.x, 0.0f);
    EXPECT_EQ(window->Pos.y, 0.0f);
    EXPECT_EQ(window->Size.x, 400.0f);
    EXPECT_EQ(window->Size.y, 300.0f);
    StopDriver(driver);
}

TEST(Panel, MissingFontFallsBackToTheDefaultFont)
{
    AppDriver driver = {};
    std::string root = MakeTempFolder("panel-font");
    fs::create_directories(root + "/resources");
    fs::create_symlink(root + "/absent.ttf", root + "/resources/morvel.ttf");
    StartDriver(driver, root);
    EXPECT_EQ(driver.state.uiFont, nullptr);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
    EXPECT_NE(driver.firstFrameText.find("Current Pallete 0"), std::string::npos);
    ClickWidget(driver, "Change Pallete");
    EXPECT_EQ(driver.state.paletteSet.current, 1);
    StopDriver(driver);
}

// The frame clears to the panel's backdrop instead of blending the panel's
// see-through background over the window every frame: the screen must come out
// byte for byte as with the blend, whatever the panel shows

struct ScreenCase {
    const char *name;
    bool batch;             // A batch runs (its rows, bar and Cancel are shown)
    float scroll;           // Panel scrolled by this much
    const char *hover;      // Widget under the pointer, or NULL for an empty spot
};

static void PrintTo(const ScreenCase &c, std::ostream *os) { *os << c.name; }

class PanelScreens : public ::testing::TestWithParam<ScreenCase> {};

// One frame of the given state, as the X server shows it
static Image ShowState(AppDriver &driver, const ScreenCase &c, bool blend)
{
    driver.state.blendPanelBackground = blend;
    if (c.batch) {
        batchState.running = 1;
        batchState.count = 3;
        SetRandomSeed(7);
    }
    if (c.scroll > 0.0f) ImGui::SetScrollY(ImGui::FindWindowByName("Settings"), c.scroll);
    RunDriverFrame(driver);
    return WindowOnScreen();
}

TEST_P(PanelScreens, AreTheSameWithTheBackdropAsWithTheBlendedBackground)
{
    const ScreenCase &c = GetParam();
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("panel-screens"));
    batchState.amount = 1000;
    ImVec2 at = (c.hover != NULL)? ProbedItemCentre(c.hover) : ImVec2(380.0f, 200.0f);
    SetMousePosition((int)at.x, (int)at.y);
    // Let the state settle: rows placed, scroll applied, tooltip shown after its delay
    for (int i = 0; i < 3; i++) UnloadImage(ShowState(driver, c, false));
    if (c.hover != NULL) {
        double end = GetTime() + 10.0;
        ImGuiWindow *tooltip = NULL;
        while ((GetTime() < end) && !((tooltip = ImGui::FindWindowByName("##Tooltip_00")) && tooltip->Active)) RunDriverFrame(driver);
        ASSERT_TRUE((tooltip != NULL) && tooltip->Active);
    }
    float scroll = ImGui::FindWindowByName("Settings")->Scroll.y;
    EXPECT_EQ(scroll, c.scroll);

    Image blended = ShowState(driver, c, true);
    Image cleared = ShowState(driver, c, false);
    // The rate line changes from frame to frame: left out of the comparison
    int rateTop = 6 - (int)scroll;
    int differing = 0;
    for (int y = 0; y < blended.height; y++) {
        for (int x = 0; x < blended.width; x++) {
            if ((x >= 100) && (y >= rateTop) && (y < rateTop + 22)) continue;
            if (!SameColor(PixelAt(blended, x, y), PixelAt(cleared, x, y))) differing++;
        }
    }
    EXPECT_EQ(differing, 0);
    // The backdrop is what the panel's background looks like over the window's grey
    EXPECT_TRUE(SameColor(PixelAt(cleared, 80, 40), PixelAt(blended, 80, 40)));
    EXPECT_FALSE(SameColor(PixelAt(blended, 80, 40), Color{ 80, 80, 80, 255 }));
    UnloadImage(blended);
    UnloadImage(cleared);
    batchState.running = 0;
    batchState.count = 0;
    StopDriver(driver);
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelScreens, ::testing::Values(
    ScreenCase{ "idle", false, 0.0f, NULL },
    ScreenCase{ "hovered", false, 0.0f, "Download Random Set" },
    ScreenCase{ "batch running", true, 0.0f, NULL },
    ScreenCase{ "scrolled", true, 20.0f, NULL }
));
