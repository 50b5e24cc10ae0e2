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
