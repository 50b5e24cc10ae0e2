// Batch generation, driven through real GUI frames.
#include <gtest/gtest.h>
#include <limits.h>
#include <filesystem>
#include "app/control_panel.h"
#include "export/batch.h"
#include "avatar/avatar_size.h"
#include "tests/support/app_driver.h"

namespace fs = std::filesystem;

// One frame of a batch: the text that frame showed and the cues StartedCues reported for it.
struct BatchFrame {
    std::string text;
    std::string cues;
};

// Starts a batch with the button and runs it to its end (or maxFrames)
static std::vector<BatchFrame> RunBatch(AppDriver &driver, int maxFrames)
{
    std::vector<BatchFrame> frames;
    // Cues are cleared before every frame, so each entry holds only the cues its own frame
    // started.
    StopCues(driver);
    std::string text = ClickWidget(driver, "Download Random Set");
    frames.push_back({ text, StartedCues(driver) });
    // The click frame is the first entry. Frames then run while batchState.running stays set,
    // capped at maxFrames so a batch that never ends cannot hang the test.
    while (batchState.running && ((int)frames.size() < maxFrames)) {
        StopCues(driver);
        text = RunDriverFrame(driver);
        frames.push_back({ text, StartedCues(driver) });
    }
    return frames;
}

static bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// One file is written per frame, so files is amount plus one for a positive amount and one for
// zero or a negative amount.
struct AmountCase {
    int amount;
    int files;
    const char *lastCount;      // Progress text of the last frame
};

static void PrintTo(const AmountCase &c, std::ostream *os) { *os << "amount " << c.amount; }

class BatchAmounts : public ::testing::TestWithParam<AmountCase> {};

TEST_P(BatchAmounts, AmountNWritesNPlusOneFilesAndEndsWithTheFinishCue)
{
    const AmountCase &c = GetParam();
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("batch-amount"));
    batchState.amount = c.amount;
    std::vector<BatchFrame> frames = RunBatch(driver, 50);

    // Once a batch ends, running and count are both back at 0.
    EXPECT_EQ(batchState.running, 0);
    EXPECT_EQ(batchState.count, 0);
    EXPECT_EQ((int)frames.size(), c.files);
    EXPECT_EQ(CountFiles("output"), c.files);
    EXPECT_TRUE(Has(frames.front().text, "Count: 0 / " + std::to_string(c.amount))) << frames.front().text;
    EXPECT_TRUE(Has(frames.back().text, c.lastCount)) << frames.back().text;
    // The first frame's cues begin with the button's click.
    EXPECT_EQ(frames.front().cues.rfind("click", 0), 0u) << frames.front().cues;
    for (size_t i = 0; i < frames.size(); i++) {
        bool last = (i + 1 == frames.size());
        // Only the last frame starts the finish cue and no longer shows the Cancel button; every
        // earlier frame still shows it.
        EXPECT_EQ(Has(frames[i].cues, "finish"), last) << "frame " << i;
        EXPECT_FALSE(Has(frames[i].cues, "cancel")) << "frame " << i;
        EXPECT_EQ(Has(frames[i].text, "Cancel"), !last) << "frame " << i << ": " << frames[i].text;
        EXPECT_FALSE(Has(frames[i].text, "nan")) << frames[i].text;
    }
    // The rows go once the batch has ended
    EXPECT_FALSE(Has(RunDriverFrame(driver), "Count:"));
    StopDriver(driver);
}

// For example, amount 5 writes 6 files over 6 frames and ends at "Count: 5 / 5". Zero and negative
// amounts write their one file in the click frame itself and show the amount as it was entered.
INSTANTIATE_TEST_SUITE_P(Cases, BatchAmounts, ::testing::Values(
    AmountCase{ 5, 6, "Count: 5 / 5" },
    AmountCase{ 1, 2, "Count: 1 / 1" },
    AmountCase{ 0, 1, "Count: 0 / 0" },
    AmountCase{ -3, 1, "Count: 0 / -3" }
));

TEST(Batch, ZeroAndNegativeAmountsShowAnEmptyBarInTheirOneFrame)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("batch-zero"));
    for (int amount : { 0, -3 }) {
        batchState.amount = amount;
        std::vector<BatchFrame> frames = RunBatch(driver, 5);
        // In that single frame the click and finish cues both start, in that order.
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_TRUE(Has(frames[0].text, "0%")) << frames[0].text;
        EXPECT_EQ(frames[0].cues, "click finish");
    }
    StopDriver(driver);
}

TEST(Batch, CancelStopsAtTheFileOfItsFrameAndKeepsThatAvatarOnShow)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("batch-cancel"));
    // A large amount keeps the batch running through the four frames RunBatch is allowed.
    batchState.amount = 1000;
    RunBatch(driver, 4);
    ASSERT_EQ(batchState.running, 1);
    StopCues(driver);
    std::string text = ClickWidget(driver, "Cancel");
    EXPECT_EQ(batchState.running, 0);
    EXPECT_EQ(StartedCues(driver), "cancel");

    // The cancel frame showed count k - 1 and wrote file k
    size_t at = text.find("Count: ");
    ASSERT_NE(at, std::string::npos) << text;
    int shown = atoi(text.c_str() + at + 7);
    EXPECT_EQ(CountFiles("output"), shown + 1);

    Image square = CanvasSquare(driver);
    int matching = 0;
    // At least one written file must equal, pixel for pixel, the avatar on show when Cancel was
    // pressed.
    for (const fs::directory_entry &entry : fs::directory_iterator("output")) {
        Image file = LoadImage(entry.path().c_str());
        if (CountMismatches(square, file) == 0) matching++;
        UnloadImage(file);
    }
    EXPECT_GE(matching, 1);
    for (int i = 0; i < 3; i++) RunDriverFrame(driver);
    Image later = CanvasSquare(driver);
    // Three more frames change neither the 64 by 64 RGBA canvas nor the number of files, so a
    // cancelled batch stays stopped.
    EXPECT_EQ(0, memcmp(square.data, later.data, 64*64*4));
    EXPECT_EQ(CountFiles("output"), shown + 1);
    UnloadImage(square);
    UnloadImage(later);
    StopDriver(driver);
}

TEST(Batch, EditsDuringABatchTakeEffectAtTheNextStep)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("batch-edits"));
    fs::create_directory("second");
    batchState.amount = 1000;
    RunBatch(driver, 3);
    // The click frame and two more frames wrote three files into output.
    EXPECT_EQ(CountFiles("output"), 3);

    // A new folder text moves the following files
    strcpy(OutputFolderBuffer, "second/");
    RunDriverFrame(driver);
    RunDriverFrame(driver);
    // Both frames after the folder change wrote into second.
    EXPECT_EQ(CountFiles("second"), 2);

    // Pressing the start button again neither restarts nor clicks
    int before = batchState.count;
    StopCues(driver);
    ClickWidget(driver, "Download Random Set");
    EXPECT_EQ(StartedCues(driver), "");
    // The batch keeps stepping through the click's frames, and its count grows by three.
    EXPECT_EQ(batchState.count, before + 3);

    // Lowering the amount to the count ends the batch one step later, with a full bar
    batchState.amount = batchState.count;
    StopCues(driver);
    std::string text = RunDriverFrame(driver);
    EXPECT_EQ(batchState.running, 0);
    EXPECT_EQ(StartedCues(driver), "finish");
    EXPECT_TRUE(Has(text, "100%")) << text;
    StopDriver(driver);
}

TEST(Batch, UnwritableFolderStopsTheBatchWithTheCancelCueAndAMessage)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("batch-missing"));
    // The folder does not exist, so the first step fails: the click frame starts the click and
    // then the cancel cue, no folder is created, and the next frame shows the message.
    strcpy(OutputFolderBuffer, "missing/");
    batchState.amount = 10;
    std::vector<BatchFrame> frames = RunBatch(driver, 20);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].cues, "click cancel");
    EXPECT_EQ(batchState.running, 0);
    EXPECT_FALSE(fs::exists("missing"));
    EXPECT_TRUE(Has(RunDriverFrame(driver), "Could not write missing/"));
    StopDriver(driver);
}

TEST(Batch, LargestAmountEndsInsteadOfOverflowing)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("batch-largest"));
    // Starting one below INT_MAX, the first frame reaches INT_MAX and is still running. The next
    // frame ends the batch, with count back at 0, instead of counting past INT_MAX. One file is
    // written per frame, two in all.
    batchState.amount = INT_MAX;
    batchState.running = 1;
    batchState.count = INT_MAX - 1;
    RunDriverFrame(driver);
    EXPECT_EQ(batchState.running, 1);
    EXPECT_EQ(batchState.count, INT_MAX);
    StopCues(driver);
    RunDriverFrame(driver);
    EXPECT_EQ(batchState.running, 0);
    EXPECT_EQ(batchState.count, 0);
    EXPECT_EQ(StartedCues(driver), "finish");
    EXPECT_EQ(CountFiles("output"), 2);
    StopDriver(driver);
}

// Every file of a long batch is exactly the avatar its step made, recoloured with
// the palette its step picked: each step writes into a folder of its own, so the
// file can be matched with the avatar and palette on show after its frame
TEST(Batch, EveryFileOfAThousandIsItsOwnAvatarInItsOwnPalette)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("batch-exact"));
    const int steps = 1000;
    // An amount of steps - 1 gives exactly 1000 steps, and the click frame is step 0, writing into
    // b0.
    batchState.amount = steps - 1;
    fs::create_directory("b0");
    strcpy(OutputFolderBuffer, "b0/");
    ClickWidget(driver, "Download Random Set");
    int wrong = 0;
    for (int i = 0; i < steps; i++) {
        // Each later step gets a fresh folder before its frame, so every folder holds exactly that
        // step's file.
        if (i > 0) {
            std::string folder = "b" + std::to_string(i) + "/";
            fs::create_directory(folder);
            strcpy(OutputFolderBuffer, folder.c_str());
            RunDriverFrame(driver);
        }
        std::string folder = "b" + std::to_string(i);
        ASSERT_EQ(CountFiles(folder), 1) << "step " << i;
        Image saved = LoadImage(fs::directory_iterator(folder)->path().c_str());
        Image expected = ExpectedAvatarSquare(driver);
        // A file is wrong when its width differs, or its RGBA bytes differ, from
        // ExpectedAvatarSquare taken right after its frame.
        if ((saved.width != AVATAR_SIZE) || (memcmp(saved.data, expected.data, AVATAR_SIZE*AVATAR_SIZE*4) != 0)) wrong++;
        UnloadImage(saved);
        UnloadImage(expected);
    }
    EXPECT_EQ(wrong, 0);
    // After the last step the batch has ended by itself, with no further frame needed.
    EXPECT_EQ(batchState.running, 0);
    StopDriver(driver);
}
