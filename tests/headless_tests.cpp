// vormikx64-batch: the same avatars as the tool, written without a window.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include "avatar/avatar_composer.h"
#include "avatar/avatar_size.h"
#include "export/avatar_export.h"
#include "avatar/avatar_render.h"
#include "avatar/traits.h"
#include "headless/headless_batch.h"
#include "tests/support/app_driver.h"
#include "tests/support/batch_manifest.h"
#include "tests/support/batch_program.h"
#include "tests/support/fixture_images.h"

namespace fs = std::filesystem;

// ---- Pixel-identical to the tool ----

static int IndexOf(const std::vector<std::string> &names, const std::string &name)
{
    // Linear search by exact string match: the first match wins, and -1 means the name is absent,
    // which every caller checks with ASSERT_GE before using the result as an index.
    for (size_t i = 0; i < names.size(); i++) if (names[i] == name) return (int)i;
    return -1;
}

// The avatar of given picks drawn by the tool (canvas pass through the palette
// shader, read back) and by the headless path, byte for byte
TEST(Headless, EveryPickComesOutAsTheToolDrawsIt)
{
    std::string root = MakeTempFolder("headless-identity");
    // The repository's palettes are copied into the temporary root so that narrow.png, written
    // next, joins a copy rather than the repository's own folder.
    fs::create_directories(root + "/resources/palletes");
    for (const fs::directory_entry &entry : fs::directory_iterator(RepoResources() + "/palletes")) {
        fs::copy_file(entry.path(), root + "/resources/palletes/" + entry.path().filename().string());
    }
    // A narrow palette: every index from 4 on lies past its strip and is drawn black
    WritePng(root + "/resources/palletes/narrow.png", RowImage({ RED, GREEN, BLUE, YELLOW }, 4, BLANK));
    AppDriver driver = {};
    StartDriver(driver, root);
    // The relative path must reach the root's resources/, and the ASSERT_GE on narrow below
    // confirms that the added palette was loaded.
    ArtPack resources = LoadArtPack("resources/");
    PickCounts counts = CountPicks(resources);
    ASSERT_GT(counts.body, 0);
    int narrow = IndexOf(resources.paletteNames, "narrow.png");
    ASSERT_GE(narrow, 0);

    // The headless lists are sorted by name, the tool's palettes are in folder order
    std::vector<std::string> folderOrder = ListFolderNames("resources/palletes/");
    // Looping to the largest layer count reaches every body, eyes and nose at least once per
    // palette. With 10 bodies and 6 eyes, i runs 0 to 9 and eyes wrap: i = 7 gives eyes (7 + 3) %
    // 6 = 4.
    int widest = std::max(counts.body, std::max(counts.eyes, counts.nose));
    int compared = 0;
    // This draws the first, middle and last palette plus the narrow one. If narrow.png is also one
    // of those three, that palette is simply drawn twice, and compared still ends at 4*widest.
    for (int palette : { 0, counts.palettes/2, counts.palettes - 1, narrow }) {
        for (int i = 0; i < widest; i++) {
            // The offsets 3 and 5 keep eyes and nose from always sharing the body's index. For
            // example, i = 0 picks eyes 3 and nose 5, modulo their counts.
            AvatarPicks picks = { i%counts.body, (i + 3)%counts.eyes, (i + 5)%counts.nose, palette };
            // ShowOnCanvas takes a palette's position in folder order, while picks.palette indexes
            // the name-sorted list, so the palette is matched by its file name.
            int shown = IndexOf(folderOrder, resources.paletteNames[palette]);
            ASSERT_GE(shown, 0);
            Image gui = ShowOnCanvas(driver, ComposePickedAvatar(resources.library, picks.body, picks.eyes, picks.nose), shown);
            Image headless = RenderPickedAvatar(resources, picks);
            ASSERT_EQ(headless.width, AVATAR_SIZE);
            // The comparison covers four bytes per pixel over the full AVATAR_SIZE square, and the
            // message names the picks of any mismatch.
            EXPECT_EQ(0, memcmp(gui.data, headless.data, AVATAR_SIZE*AVATAR_SIZE*4))
                << "body " << picks.body << " eyes " << picks.eyes << " nose " << picks.nose << " palette " << palette;
            UnloadImage(gui);
            UnloadImage(headless);
            compared++;
        }
    }
    // This confirms the double loop ran every case: four palettes times widest picks.
    EXPECT_EQ(compared, 4*widest);
    UnloadArtPack(resources);
    StopDriver(driver);
}

// ---- Seeds, jobs, manifests ----

TEST(Headless, SameSeedSamePicksWhateverTheJobsAndEachFileIsItsRow)
{
    std::string folder = Workspace("headless-seed");
    // Runs one and two share seed 7 and differ only in jobs, while run other changes only the
    // seed. The picks must match between the first two and differ for the third.
    ProgramRun one = RunBatch({ "--count", "300", "--seed", "7", "--jobs", "1", "--out", "one", "--manifest", "one.csv", "--quiet" }, folder);
    ProgramRun two = RunBatch({ "--count", "300", "--seed", "7", "--jobs", "2", "--out", "two", "--manifest", "two.csv", "--quiet" }, folder);
    ProgramRun other = RunBatch({ "--count", "300", "--seed", "8", "--out", "other", "--manifest", "other.csv", "--quiet" }, folder);
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    // Even with --quiet, the closing summary line still reaches stdout.
    EXPECT_TRUE(Has(one.out, "wrote 300 files to one in")) << one.out;
    std::vector<ManifestRow> rowsOne = ReadManifest(folder + "/one.csv");
    std::vector<ManifestRow> rowsTwo = ReadManifest(folder + "/two.csv");
    ASSERT_EQ(rowsOne.size(), 300u);
    EXPECT_EQ(PicksOf(rowsOne), PicksOf(rowsTwo));
    EXPECT_NE(PicksOf(rowsOne), PicksOf(ReadManifest(folder + "/other.csv")));
    ExpectManifestMatchesFiles(rowsTwo, folder + "/two");
    // File names are fresh identifiers
    std::set<std::string> names;
    for (const ManifestRow &row : rowsOne) names.insert(row.file);
    for (const ManifestRow &row : rowsTwo) EXPECT_EQ(names.count(row.file), 0u);

    // Each file holds the avatar of its row's picks
    ASSERT_EQ(chdir(folder.c_str()), 0);
    ArtPack resources = LoadArtPack("resources/");
    // The manifest names traits: file names without their extension
    std::vector<std::string> bodies = TraitNames(resources.layerNames.body);
    std::vector<std::string> eyesNames = TraitNames(resources.layerNames.eyes);
    std::vector<std::string> noses = TraitNames(resources.layerNames.nose);
    std::vector<std::string> palettes = TraitNames(resources.paletteNames);
    // The index column must count 0, 1, 2 and so on in row order.
    for (size_t i = 0; i < rowsTwo.size(); i++) EXPECT_EQ(rowsTwo[i].index, std::to_string(i));
    // Every seventh row is rendered and compared, which is rows 0, 7, up to 294: 43 of the 300.
    for (size_t i = 0; i < rowsTwo.size(); i += 7) {
        // The picks field holds body, eyes, nose and palette names, in that order, separated by
        // commas.
        std::stringstream fields(rowsTwo[i].picks);
        std::string body, eyes, nose, palette;
        std::getline(fields, body, ',');
        std::getline(fields, eyes, ',');
        std::getline(fields, nose, ',');
        std::getline(fields, palette, ',');
        AvatarPicks picks = { IndexOf(bodies, body), IndexOf(eyesNames, eyes), IndexOf(noses, nose), IndexOf(palettes, palette) };
        // The smallest of the four indices being 0 or more means all four names were found among
        // the traits.
        ASSERT_GE(std::min(std::min(picks.body, picks.eyes), std::min(picks.nose, picks.palette)), 0) << rowsTwo[i].picks;
        Image expected = RenderPickedAvatar(resources, picks);
        Image file = LoadImage(("two/" + rowsTwo[i].file).c_str());
        EXPECT_EQ(0, memcmp(expected.data, file.data, AVATAR_SIZE*AVATAR_SIZE*4)) << rowsTwo[i].file;
        UnloadImage(expected);
        UnloadImage(file);
    }
    UnloadArtPack(resources);
}

TEST(Headless, UniqueGivesEveryCombinationOnceAndRefusesMore)
{
    std::string folder = SmallResources("headless-unique");
    // There are 24 unique avatars, and 24 distinct picks among 24 rows means no combination
    // repeats, so each appears exactly once.
    ProgramRun all = RunBatch({ "--count", "24", "--unique", "--seed", "3", "--manifest", "all.csv", "--quiet" }, folder);
    ASSERT_EQ(all.status, 0) << all.err;
    std::vector<std::string> picks = PicksOf(ReadManifest(folder + "/all.csv"));
    EXPECT_EQ(picks.size(), 24u);
    EXPECT_EQ(std::set<std::string>(picks.begin(), picks.end()).size(), 24u);

    // One more than the 24 combinations must fail with status 2 before the output folder is made.
    ProgramRun more = RunBatch({ "--count", "25", "--unique", "--out", "refused", "--quiet" }, folder);
    EXPECT_EQ(more.status, 2);
    EXPECT_TRUE(Has(more.err, "at most 24 avatars")) << more.err;
    EXPECT_FALSE(fs::exists(folder + "/refused"));
}

// Three shards through GNU parallel make exactly the run one process makes:
// shard K of 3 (counted from 1) makes avatars i with i mod 3 = K - 1, and the
// manifests merged by their index column are the single run's
TEST(Headless, ShardsThroughGnuParallelMakeTheSingleRun)
{
    std::string folder = Workspace("headless-shards");
    ProgramRun single = RunBatch({ "--count", "90", "--unique", "--seed", "11", "--out", "single", "--manifest", "single.csv", "--quiet" }, folder);
    ASSERT_EQ(single.status, 0) << single.err;
    // GNU parallel runs this command once per argument after :::, replacing {} with 1/3, 2/3 or
    // 3/3 and {#} with the job number 1 to 3. All three runs write into the one shards folder, and
    // --halt now,fail=1 stops the rest when one fails.
    std::string command = "cd '" + folder + "' && parallel --will-cite --halt now,fail=1 '" + BuiltProgram("vormikx64-batch") +
        " --count 90 --unique --seed 11 --shard {} --out shards --manifest shard-{#}.csv --quiet' ::: 1/3 2/3 3/3 >/dev/null";
    ASSERT_EQ(system(command.c_str()), 0);
    // Keyed by index, the merge orders rows like the single run. A repeated index would overwrite
    // an entry and show up as a size mismatch below.
    std::map<long, std::string> merged;
    std::vector<ManifestRow> allRows;
    for (int shard = 1; shard <= 3; shard++) {
        std::vector<ManifestRow> rows = ReadManifest(folder + "/shard-" + std::to_string(shard) + ".csv");
        EXPECT_EQ(rows.size(), 30u);
        for (const ManifestRow &row : rows) {
            // For example, shard 2 holds indices 1, 4, 7, up to 88.
            EXPECT_EQ(std::stol(row.index)%3, shard - 1) << row.index;
            merged[std::stol(row.index)] = row.picks;
            allRows.push_back(row);
        }
    }
    std::vector<ManifestRow> alone = ReadManifest(folder + "/single.csv");
    ASSERT_EQ(merged.size(), alone.size());
    for (const ManifestRow &row : alone) EXPECT_EQ(merged[std::stol(row.index)], row.picks) << row.index;
    std::set<std::string> distinct;
    for (const auto &entry : merged) distinct.insert(entry.second);
    // Ninety distinct picks across the shards means --unique held across all three runs, not only
    // within each.
    EXPECT_EQ(distinct.size(), 90u);
    ExpectManifestMatchesFiles(allRows, folder + "/shards");
}

// ---- Faults ----

TEST(Headless, AFailedWriteStopsTheRunAndLeavesOnlyCompleteListedFiles)
{
    std::string folder = Workspace("headless-full");
    std::string small = folder + "/small";
    fs::create_directories(small);
    // A 64k tmpfs fills after a few files. Mounting needs privileges, so a failure falls back to
    // the file size limit.
    bool mounted = (mount("vormik-test", small.c_str(), "tmpfs", 0, "size=64k") == 0);
    std::vector<std::string> args = { "--count", "5000", "--jobs", "2", "--out", "small", "--manifest", "rows.csv", "--quiet" };
    ProgramRun run = {};
    if (mounted) run = RunBatch(args, folder);
    else {
        // No mount allowed here: a file size limit fails the same partial writes
        std::string command = "cd '" + folder + "' && ulimit -f 1 && exec '" + BuiltProgram("vormikx64-batch") + "'";
        for (const std::string &arg : args) command += " '" + arg + "'";
        int status = system((command + " >stdout.txt 2>stderr.txt").c_str());
        run = ProgramRun{ WEXITSTATUS(status), ReadText(folder + "/stdout.txt"), ReadText(folder + "/stderr.txt") };
    }
    // Status 1 marks a failed write, apart from the 2 of refused arguments. The manifest must list
    // fewer rows than asked for, each a complete file.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Has(run.err, "cannot write small/")) << run.err;
    EXPECT_TRUE(Has(run.out, "wrote ")) << run.out;
    std::vector<ManifestRow> rows = ReadManifest(folder + "/rows.csv");
    EXPECT_LT(rows.size(), 5000u);
    ExpectManifestMatchesFiles(rows, small);
    if (mounted) umount(small.c_str());
}

// One case is the label used in test names, the signal to send, and the exit status expected after
// it.
struct SignalCase {
    const char *name;
    int signal;
    int status;
};

// gtest finds this PrintTo by argument lookup and labels each parameter by its name.
static void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

class HeadlessSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(HeadlessSignals, StopTheRunCleanlyWithTheClosingLine)
{
    const SignalCase &c = GetParam();
    std::string folder = Workspace("headless-signal");
    // A million avatars keeps the run busy when the signal arrives.
    pid_t pid = SpawnIn(BuiltProgram("vormikx64-batch"), { "--count", "1000000", "--out", "out", "--manifest", "rows.csv", "--quiet" }, folder);
    ASSERT_GT(pid, 0);
    // This polls every 50 ms, up to 600 times (30 seconds), for 20 files, and sends the signal
    // even if the wait times out.
    for (int i = 0; (i < 600) && (FilesIn(folder + "/out").size() < 20); i++) usleep(50000);
    kill(pid, c.signal);
    ProgramRun run = Finish(pid, folder);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(Has(run.out, "stopped by a signal")) << run.out;
    std::vector<ManifestRow> rows = ReadManifest(folder + "/rows.csv");
    // The 20 files awaited before the signal must all appear as rows.
    EXPECT_GE(rows.size(), 20u);
    ExpectManifestMatchesFiles(rows, folder + "/out");
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadlessSignals, ::testing::Values(
    SignalCase{ "SIGINT", SIGINT, 130 },
    SignalCase{ "SIGTERM", SIGTERM, 143 }
));

struct ArgumentCase {
    const char *name;
    std::vector<std::string> args;
};

static void PrintTo(const ArgumentCase &c, std::ostream *os) { *os << c.name; }

class HeadlessArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(HeadlessArguments, AreRefusedWithAUsageLine)
{
    std::string folder = Workspace("headless-args");
    // Every case must fail with status 2 and the usage line before the default output folder is
    // made.
    ProgramRun run = RunBatch(GetParam().args, folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, "usage: vormikx64-batch --count N")) << run.err;
    EXPECT_FALSE(fs::exists(folder + "/output"));
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadlessArguments, ::testing::Values(
    ArgumentCase{ "no count", {} },
    ArgumentCase{ "count 0", { "--count", "0" } },
    ArgumentCase{ "negative count", { "--count", "-5" } },
    ArgumentCase{ "count not a number", { "--count", "many" } },
    ArgumentCase{ "shard past its total", { "--count", "5", "--shard", "4/3" } },
    ArgumentCase{ "shard counted from 0", { "--count", "5", "--shard", "0/3" } },
    ArgumentCase{ "rules with names", { "--name", "ada", "--rules", "rules.txt" } },
    ArgumentCase{ "pins with names", { "--name", "ada", "--pin", "body=body_00" } },
    ArgumentCase{ "shard not K/M", { "--count", "5", "--shard", "two" } },
    ArgumentCase{ "no jobs", { "--count", "5", "--jobs", "0" } },
    ArgumentCase{ "unknown option", { "--count", "5", "--colour", "red" } }
));

TEST(Headless, HelpAndVersionAnswerAndExitZero)
{
    std::string folder = Workspace("headless-help");
    ProgramRun help = RunBatch({ "--help" }, folder);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(Has(help.out, "--count")) << help.out;
    ProgramRun version = RunBatch({ "--version" }, folder);
    EXPECT_EQ(version.status, 0);
    // Only the program name and a major version of 1 are checked.
    EXPECT_TRUE(Has(version.out, "vormikx64-batch 1.")) << version.out;
}

TEST(Headless, NoReadableLayerEndsWithAMessageInsteadOfBlankFiles)
{
    std::string folder = MakeTempFolder("headless-nolayers");
    // The layer folders exist but are empty, so the pack has no image to read.
    for (const char *layer : { "body", "eyes", "nose" }) fs::create_directories(folder + "/empty/" + layer);
    ProgramRun run = RunBatch({ "--count", "5", "--resources", "empty" }, folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, "no layer image could be read")) << run.err;
    // One clear line, not the graphics library's warnings before it
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(folder + "/output"));
}
