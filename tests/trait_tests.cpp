// One art pack read the same way by vormikx64-batch, vormikx64-serve and
// vormikx64-pack check: which entries are traits, and which weights are refused.
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include "avatar/traits.h"
#include "tests/support/app_driver.h"
#include "tests/support/batch_manifest.h"
#include "tests/support/batch_program.h"
#include "tests/support/fifo_watch.h"
#include "tests/support/fixture_images.h"
#include "tests/support/http_client.h"

namespace fs = std::filesystem;

// Ten names mixing case, a space and non-ASCII letters. NamedPicks asks the batch for each of
// them, so the same rows can be compared before and after an odd entry is made.
static const std::vector<std::string> NAMES = { "alpha", "Beta", "gamma 3", "Zoë", "δέλτα", "e", "f", "g", "h", "i" };

// Counts matches that do not overlap: each search resumes past the end of the last match, so "aa"
// in "aaaa" counts 2, not 3.
static int Occurrences(const std::string &text, const std::string &part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) count++;
    return count;
}

// The batch's avatars for NAMES over the pack in folder, as manifest rows
static std::vector<std::string> NamedPicks(const std::string &folder)
{
    std::vector<std::string> args = { "--out", "named", "--manifest", "named.csv", "--quiet" };
    for (const std::string &name : NAMES) args.insert(args.end(), { "--name", name });
    // Runs in folder, so the relative named/ and named.csv land beside that folder's resources/.
    ProgramRun run = RunBatch(args, folder);
    EXPECT_EQ(run.status, 0) << run.err;
    // Called once before the odd entry exists and once after, so the two results can be compared
    // row for row.
    return PicksOf(ReadManifest(folder + "/named.csv"));
}

// ---- Entries that are no traits ----

struct OddEntryCase {
    const char *name;
    const char *entry;                                      // In body/
    std::function<void(const std::string &path)> make;      // Makes it at path
    // When trait is true this is never looked for as an error line: check is then expected to
    // print no error for the entry.
    const char *reason;                                     // What all three say of it
    // True only for the link to an image, which then counts as a third body and may appear in
    // picks.
    bool trait;                                             // A link to a regular image is one
};

// Lets gtest print a case by its name in messages about the parameter, instead of the struct's
// bytes.
static void PrintTo(const OddEntryCase &c, std::ostream *os) { *os << c.name; }

class OddEntry : public ::testing::TestWithParam<OddEntryCase> {};

// The batch, the server and check count the same traits; each names the entry
// once; the names' avatars are those of the pack without it; and none of them
// opens a FIFO (the watch lets a program that does go on, and counts it)
TEST_P(OddEntry, IsSkippedAlikeByTheBatchTheServerAndCheck)
{
    const OddEntryCase &c = GetParam();
    std::string folder = SmallResources("odd-entry");
    std::vector<std::string> clean = NamedPicks(folder);
    std::string path = folder + "/resources/body/" + c.entry;
    FifoWatch watch;
    // The FIFO case has no maker: StartFifoWatch puts the FIFO at path and watches for readers.
    if (c.make) c.make(path);
    else StartFifoWatch(watch, path);
    // The small pack has two bodies, and only a linked image adds a third. For example, 3 bodies
    // give 3*2*2*3 = 36 combinations below, and 2 bodies give 24.
    int bodies = c.trait? 3 : 2;
    std::string said = std::string("body/") + c.entry + ": " + c.reason;

    // check runs inside folder on resources/ and prints the image count per layer. The odd entry
    // shows in that count only when it is a trait.
    ProgramRun check = Finish(SpawnIn(BuiltProgram("vormikx64-pack"), { "check", "resources" }, folder), folder);
    EXPECT_TRUE(Has(check.out, "images: body " + std::to_string(bodies) + ", eyes 2, nose 2, palletes 3")) << check.out;
    EXPECT_EQ(Has(check.out, "error: " + said), !c.trait) << check.out;

    ServerProcess server = StartServer(folder);
    // A port of 0 means the server did not come up; its stderr says why.
    ASSERT_GT(server.port, 0) << ReadText(folder + "/stderr.txt");
    HttpAnswer answer = Request(server.port, "/avatar/alpha.json");
    // Stopped before stderr is read, so serverErr holds everything the server printed while
    // loading the pack.
    EXPECT_EQ(StopServer(server), 0);
    std::string serverErr = ReadText(folder + "/stderr.txt");

    // Every combination of the traits once, and not one more
    std::string most = std::to_string(bodies*2*2*3);
    // One past the number of combinations must be refused with status 2. With 2 bodies that is 24,
    // so --count 25 is asked for.
    ProgramRun refused = RunBatch({ "--unique", "--count", std::to_string(bodies*2*2*3 + 1), "--seed", "3", "--quiet" }, folder);
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(Has(refused.err, "--unique allows at most " + most + " avatars")) << refused.err;
    // Exactly that many must succeed, which puts every combination in the manifest once.
    ProgramRun all = RunBatch({ "--unique", "--count", most, "--seed", "3", "--out", "all", "--manifest", "all.csv", "--quiet" }, folder);
    EXPECT_EQ(all.status, 0) << all.err;
    for (const std::string &picks : PicksOf(ReadManifest(folder + "/all.csv"))) {
        // The comma after the trait's name matches it as a whole field of the row, not as the
        // start of a longer name.
        EXPECT_TRUE(c.trait || !Has(picks, TraitName(c.entry) + ",")) << picks;
    }
    std::vector<std::string> named = NamedPicks(folder);
    EXPECT_EQ(StopFifoWatch(watch), 0) << "a program opened the FIFO for reading";

    if (!c.trait) {
        EXPECT_EQ(named, clean);
        EXPECT_EQ(Occurrences(all.err, std::string("body/") + c.entry), 1) << all.err;
        EXPECT_TRUE(Has(all.err, "vormikx64-batch: resources/" + said)) << all.err;
        EXPECT_EQ(Occurrences(serverErr, std::string("body/") + c.entry), 1) << serverErr;
        EXPECT_TRUE(Has(serverErr, "vormikx64-serve: resources/" + said)) << serverErr;
    } else {
        // A link to an image is an ordinary trait, so the batch prints nothing at all.
        EXPECT_EQ(all.err, "");
    }
    // The server's picks for a name are the batch's
    std::string body = named[0].substr(0, named[0].find(','));
    EXPECT_TRUE(Has(answer.body, "\"body\":\"" + body + "\"")) << answer.body << " against " << named[0];
}

// A real image from the repository: the truncated case keeps its first 100 bytes and the link case
// points at it.
static std::string RepoBody(void)
{
    return RepoResources() + "/body/body_05.png";
}

INSTANTIATE_TEST_SUITE_P(Cases, OddEntry, ::testing::Values(
    OddEntryCase{ "sub-folder", "old", [](const std::string &p) { fs::create_directory(p); }, "a folder, not an image", false },
    OddEntryCase{ "folder named as an image", "x.png", [](const std::string &p) { fs::create_directory(p); }, "a folder, not an image", false },
    OddEntryCase{ "FIFO", "fifo.png", nullptr, "a FIFO (named pipe), not an image", false },
    OddEntryCase{ "zero-byte file", "empty.png", [](const std::string &p) { WriteText(p, ""); }, "an empty file", false },
    OddEntryCase{ "truncated image", "cut.png", [](const std::string &p) { WriteText(p, ReadText(RepoBody()).substr(0, 100)); },
                  "not a readable image", false },
    OddEntryCase{ "text file", "notes.txt", [](const std::string &p) { WriteText(p, "to do\n"); }, "not a readable image", false },
    OddEntryCase{ "dangling link", "gone.png", [](const std::string &p) { fs::create_symlink("nowhere.png", p); }, "a link to nothing", false },
    OddEntryCase{ "looping link", "loop.png", [](const std::string &p) { fs::create_symlink("loop.png", p); }, "a link that loops", false },
    OddEntryCase{ "link to an image", "link.png", [](const std::string &p) { fs::create_symlink(RepoBody(), p); }, "", true }
));

// ---- Weights: one verdict, in the same words ----

struct WeightVerdictCase {
    const char *name;
    // Given in order to the entries as EntryNames lists them, so a single name renames only the
    // first body.
    std::vector<std::string> bodies;    // New names of body_00.png and body_01.png
    // The batch and the server put their own name and resources/ before it, and check puts "error:
    // " before it.
    std::string says;                   // Relative to the pack
};

static void PrintTo(const WeightVerdictCase &c, std::ostream *os) { *os << c.name; }

class WeightVerdict : public ::testing::TestWithParam<WeightVerdictCase> {};

TEST_P(WeightVerdict, TheBatchTheServerAndCheckRefuseThePackAlike)
{
    const WeightVerdictCase &c = GetParam();
    std::string folder = SmallResources("weight-verdict");
    std::string body = folder + "/resources/body/";
    std::vector<std::string> before = EntryNames(body);
    // Renaming, not adding: the layer keeps its two images and only the weights in the names
    // change.
    for (size_t i = 0; i < c.bodies.size(); i++) fs::rename(body + before[i], body + c.bodies[i]);

    ProgramRun batch = RunBatch({ "--count", "3", "--out", "set" }, folder);
    EXPECT_EQ(batch.status, 2);
    EXPECT_TRUE(Has(batch.err, "vormikx64-batch: resources/" + c.says)) << batch.err;
    // The refusal comes before any output, so the set folder is never made.
    EXPECT_FALSE(fs::exists(folder + "/set"));

    ServerProcess server = StartServer(folder);
    EXPECT_EQ(server.port, 0) << "the server took the pack";
    // If the server took the pack anyway, it is stopped so it does not outlive the test.
    if (server.port > 0) StopServer(server);
    std::string serverErr = ReadText(folder + "/stderr.txt");
    EXPECT_TRUE(Has(serverErr, "vormikx64-serve: resources/" + c.says)) << serverErr;

    ProgramRun check = Finish(SpawnIn(BuiltProgram("vormikx64-pack"), { "check", "resources" }, folder), folder);
    // check reports the bad pack with status 1, where the batch refuses it with 2.
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(Has(check.out, "error: " + c.says)) << check.out;
}

// The whole sentence is checked only where the text after '#' cannot be read as a number; the
// other cases check its opening words.
static const std::string NOT_A_WEIGHT = ": the weight after '#' is not a number from 0 to 1000000 (NAME#W.png, e.g. wizard#0.5.png)";

// Two hundred nines must get the not-a-number message, like "nan". The zero-weight case renames
// both bodies, so the whole layer weighs 0.
INSTANTIATE_TEST_SUITE_P(Cases, WeightVerdict, ::testing::Values(
    WeightVerdictCase{ "not a number", { "a#nan.png" }, "body/a#nan.png" + NOT_A_WEIGHT },
    WeightVerdictCase{ "negative", { "a#-1.png" }, "body/a#-1.png: the weight after '#'" },
    WeightVerdictCase{ "exponent", { "a#1e400.png" }, "body/a#1e400.png: the weight after '#'" },
    WeightVerdictCase{ "too large", { "a#2000000.png" }, "body/a#2000000.png: the weight after '#'" },
    WeightVerdictCase{ "two hundred digits", { "a#" + std::string(200, '9') + ".png" }, "body/a#" + std::string(200, '9') + ".png" + NOT_A_WEIGHT },
    WeightVerdictCase{ "every trait of a layer weighs 0", { "a#0.png", "b#0.0.png" }, "body/: every trait weighs 0 (#0), so none is ever drawn" }
));
