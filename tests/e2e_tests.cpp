// The real tool as a user runs it: the binary on a private Xvfb, with a
// recording audio device, driven by xdotool and looked at through screenshots.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <map>
#include "export/batch.h"
#include "gui/item_probe.h"
#include "tests/support/app_driver.h"
#include "tests/support/audio_sink.h"
#include "tests/support/fixture_images.h"
#include "tests/support/test_display.h"
#include "tests/support/tool_process.h"

namespace fs = std::filesystem;
extern char **environ;

class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { layout = LearnLayout(); }
    static std::map<std::string, ImVec2> layout;
};

std::map<std::string, ImVec2> EndToEnd::layout;

TEST_F(EndToEnd, WindowAppearsWithItsTitleAndEscapeEndsItCleanly)
{
    Tool tool = StartTool("e2e-start");
    ASSERT_FALSE(tool.window.empty());
    EXPECT_EQ(Output("xdotool getwindowname " + tool.window), "VORMIKx64");
    // The music starts with the tool: on a busy machine its first samples may
    // come late, so wait for them to be heard rather than read a fixed window
    bool heard = false;
    for (int i = 0; (i < 600) && !heard; i++) {
        heard = (AudioLevel(RecordedAudio(), 0.0f, 1.0e6f) > 0.001f);
        if (!heard) usleep(100000);
    }
    StopTool(tool);
    EXPECT_TRUE(heard) << "no music in " << RecordedAudio().size()/2 << " recorded frames";
}

TEST_F(EndToEnd, GenerateChangesThePictureAndDownloadSavesWhatIsOnScreen)
{
    Tool tool = StartTool("e2e-singular");
    ASSERT_FALSE(tool.window.empty());
    // A new random avatar may repeat the old one now and then: a person would click again
    int changed = 0;
    for (int i = 0; (i < 4) && (changed == 0); i++) {
        Image before = Screenshot(tool);
        ImageCrop(&before, Rectangle{ 5, 5, 64, 64 });
        Click(tool, layout["Generate Singular"]);
        for (int poll = 0; (poll < 50) && (changed == 0); poll++) {
            Image after = Screenshot(tool);
            ImageCrop(&after, Rectangle{ 5, 5, 64, 64 });
            if (memcmp(before.data, after.data, 64*64*4) != 0) changed++;
            else usleep(100000);
            UnloadImage(after);
        }
        UnloadImage(before);
    }
    EXPECT_GT(changed, 0);

    ASSERT_EQ(ClickForFiles(tool, layout["Download Singular"], 1, 30.0), 1);
    Image screen = Screenshot(tool);
    ImageCrop(&screen, Rectangle{ 5, 5, 64, 64 });
    std::string file = fs::directory_iterator(tool.folder + "/output")->path().string();
    Image saved = LoadImage(file.c_str());
    EXPECT_EQ(saved.width, 64);
    EXPECT_EQ(saved.height, 64);
    EXPECT_EQ(CountMismatches(screen, saved), 0);
    UnloadImage(screen);
    UnloadImage(saved);
    StopTool(tool);
}

TEST_F(EndToEnd, BatchesOfFiveAndOfAThousandComplete)
{
    Tool tool = StartTool("e2e-batch");
    ASSERT_FALSE(tool.window.empty());
    TypeInto(tool, layout["##MyIntegerInput"], "5");
    Click(tool, layout["Download Random Set"]);
    EXPECT_EQ(WaitForFiles(tool, 6, 60.0), 6);

    TypeInto(tool, layout["##MyIntegerInput"], "1000");
    Click(tool, layout["Download Random Set"]);
    // At 10 frames a second a thousand take 100 s
    EXPECT_EQ(WaitForFiles(tool, 1007, 300.0), 1007);
    StopTool(tool);
}

TEST_F(EndToEnd, CancelStopsARunningBatch)
{
    ASSERT_TRUE(layout.count("Cancel"));
    Tool tool = StartTool("e2e-cancel");
    ASSERT_FALSE(tool.window.empty());
    Click(tool, layout["Download Random Set"]);
    ASSERT_GT(WaitForFiles(tool, 1, 30.0), 0);
    // Scroll the panel to its end, where Cancel is, and press it; a person whose
    // press did not stop the count presses again
    Shell("xdotool mousemove --window " + tool.window + " 200 150 click --repeat 10 --delay 30 5");
    std::string output = tool.folder + "/output";
    bool stopped = false;
    for (int press = 0; (press < 3) && !stopped; press++) {
        Click(tool, layout["Cancel"]);
        for (int poll = 0; (poll < 20) && !stopped; poll++) {
            int before = CountFiles(output);
            usleep(500000);
            stopped = (CountFiles(output) == before);
        }
    }
    EXPECT_TRUE(stopped);
    int after = CountFiles(output);
    EXPECT_GT(after, 0);
    EXPECT_LT(after, 100000);
    Shell("xdotool sleep 1");
    EXPECT_EQ(CountFiles(output), after);
    StopTool(tool);
}

TEST_F(EndToEnd, EscapeWhileTypingInTheFolderFieldClosesTheTool)
{
    Tool tool = StartTool("e2e-escape");
    ASSERT_FALSE(tool.window.empty());
    Click(tool, layout["##FilePath"]);
    Shell("xdotool type --delay 60 abc");
    Shell("xdotool key Escape");
    EXPECT_EQ(WaitForExit(tool, 60.0), 0);
    StopAudioSink();
}

TEST_F(EndToEnd, DraggingThePanelLeavesItWhereItIs)
{
    Tool tool = StartTool("e2e-drag");
    ASSERT_FALSE(tool.window.empty());
    // The buttons' area (the status line above it shows a changing rate), with
    // the pointer on an empty corner of the panel, once nothing moves any more
    Rectangle area = { 0, 90, 400, 150 };
    const std::string corner = "mousemove --window " + tool.window + " 395 295";
    Shell("xdotool " + corner);
    Image before = SettledScreen(tool, area);
    Shell("xdotool mousemove --window " + tool.window + " 350 200 sleep 0.1 mousedown 1 sleep 0.1 "
        "mousemove_relative -- -40 30 sleep 0.1 mousemove_relative -- -40 30 sleep 0.1 mouseup 1 sleep 0.2 " + corner);
    Image after = SettledScreen(tool, area);
    EXPECT_EQ(0, memcmp(before.data, after.data, 400*150*4));
    UnloadImage(before);
    UnloadImage(after);
    StopTool(tool);
}
