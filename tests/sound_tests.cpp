// Music and cues, heard through a recording audio device.
#include <gtest/gtest.h>
#include <math.h>
#include <filesystem>
#include "export/batch.h"
#include "tests/support/app_driver.h"
#include "tests/support/audio_sink.h"

namespace fs = std::filesystem;

// A working folder whose named sound files are missing
static std::string FolderWithout(const char *name, std::initializer_list<const char *> missing)
{
    // MakeTempFolder gives a fresh, empty folder, so nothing exists at root/absent and each link
    // made below points at nothing.
    std::string root = MakeTempFolder(name);
    fs::create_directories(root + "/resources");
    // Each named file becomes a dangling link. StartDriver links a repository resource only where
    // no entry exists yet, so these links stay in place and the real file is never linked in.
    for (const char *file : missing) fs::create_symlink(root + "/absent", root + "/resources/" + file);
    return root;
}

// First and last sample times (seconds) louder than the threshold, left channel
static void AudibleSpan(const std::vector<float> &samples, float threshold, double *first, double *last)
{
    *first = -1.0;
    *last = -1.0;
    // Samples are interleaved stereo, so even indices are the left channel and i/2 is the frame
    // number. At 48000 frames a second, index 96000 gives t = 1.0 s.
    for (size_t i = 0; i < samples.size(); i += 2) {
        if (fabsf(samples[i]) < threshold) continue;
        double t = (double)(i/2)/SINK_SAMPLE_RATE;
        // first stays at -1 until a sample at or above the threshold is seen, so a recording that
        // never reaches it leaves both values at -1.
        if (*first < 0.0) *first = t;
        *last = t;
    }
}

TEST(Sound, MusicPlaysAtAPlausibleLevelAndLoopsPastItsEnd)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("sound-music"));
    // The loop is 16 seconds long
    RunDriverFor(driver, 18.5);
    EXPECT_TRUE(IsMusicStreamPlaying(driver.state.sounds.music));
    StopDriver(driver);

    std::vector<float> recording = RecordedAudio();
    // There are two interleaved samples per frame, so this requires more than 17 seconds of
    // recording and the 16.5 to 17.5 s window lies inside it.
    ASSERT_GT(recording.size(), 2u*SINK_SAMPLE_RATE*17);
    float early = AudioLevel(recording, 1.0f, 4.0f);
    // This window is past the 16-second loop end, so it only has sound if the stream started over.
    float looped = AudioLevel(recording, 16.5f, 17.5f);
    EXPECT_GT(early, 0.005f);
    EXPECT_LT(early, 0.5f);
    EXPECT_GT(looped, 0.005f);
}

TEST(Sound, ACuePlayedAgainRestartsFromItsBeginning)
{
    AppDriver driver = {};
    // The music file is left out so that only the cue can rise above the threshold.
    StartDriver(driver, FolderWithout("sound-restart", { "bg.mp3" }));
    RunDriverFor(driver, 0.3);
    PlaySound(driver.state.sounds.finish);
    RunDriverFor(driver, 0.3);
    PlaySound(driver.state.sounds.finish);
    RunDriverFor(driver, 1.5);
    StopDriver(driver);

    double first = 0.0;
    double last = 0.0;
    AudibleSpan(RecordedAudio(), 0.01f, &first, &last);
    // A value of -1 means no left-channel sample ever reached 0.01.
    ASSERT_GE(first, 0.0);
    // One play lasts about 0.6 s; restarted after 0.3 s it sounds for about 0.9 s
    EXPECT_GT(last - first, 0.75);
    EXPECT_LT(last - first, 1.2);
}

TEST(Sound, CuesSoundOverTheMusic)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("sound-over"));
    RunDriverFor(driver, 1.0);
    // A burst of cancel cues for a second
    for (int i = 0; i < 10; i++) {
        PlaySound(driver.state.sounds.cancel);
        RunDriverFor(driver, 0.1);
    }
    RunDriverFor(driver, 1.0);
    StopDriver(driver);
    std::vector<float> recording = RecordedAudio();
    // This window ends before the first cue at 1.0 s, so it holds music alone.
    float musicOnly = AudioLevel(recording, 0.2f, 0.9f);
    float withCues = AudioLevel(recording, 1.2f, 1.9f);
    // The cues must raise the left-channel RMS by more than a fifth over the music alone.
    EXPECT_GT(withCues, musicOnly*1.2f);
}

TEST(Sound, MissingClickLeavesEverythingElseWorking)
{
    AppDriver driver = {};
    StartDriver(driver, FolderWithout("sound-noclick", { "click.mp3" }));
    StopCues(driver);
    batchState.amount = 0;
    ClickWidget(driver, "Download Random Set");
    // Only finish is expected. StartedCues never lists a cue whose buffer is null, however often
    // PlaySound was called with it.
    EXPECT_EQ(StartedCues(driver), "finish");
    EXPECT_EQ(CountFiles("output"), 1);
    ClickWidget(driver, "Generate Singular");
    RunDriverFor(driver, 2.0);
    EXPECT_TRUE(IsMusicStreamPlaying(driver.state.sounds.music));
    StopDriver(driver);
    // The music must still reach the recording device between 0.5 and 1.5 s.
    EXPECT_GT(AudioLevel(RecordedAudio(), 0.5f, 1.5f), 0.005f);
}

TEST(Sound, WithoutAnyAudioDeviceTheToolStillRuns)
{
    AppDriver driver = {};
    // With no sink started, StartDriver only points HOME at the folder and writes no .asoundrc
    // there.
    driver.withoutAudio = true;
    StartDriver(driver, MakeTempFolder("sound-none"));
    batchState.amount = 2;
    ClickWidget(driver, "Download Random Set");
    RunDriverFor(driver, 0.5);
    // The test expects three files in output/ with amount set to 2.
    EXPECT_EQ(CountFiles("output"), 3);
    StopDriver(driver);
}
