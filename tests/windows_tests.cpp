// The Windows build, run under Wine on the test's own display as a user would
// run it, and the Linux release archive unpacked into a fresh folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include "avatar/avatar_size.h"
#include "export/batch.h"
#include "tests/support/app_driver.h"
#include "tests/support/audio_sink.h"
#include "tests/support/batch_manifest.h"
#include "tests/support/batch_program.h"
#include "tests/support/fixture_images.h"
#include "tests/support/picture_decode.h"
#include "tests/support/tool_process.h"

namespace fs = std::filesystem;

static bool IsUuidPng(const std::string &name)
{
    if (name.size() != 40 || name.substr(36) != ".png") return false;
    for (int i = 0; i < 36; i++) {
        char c = name[i];
        if ((i == 8) || (i == 13) || (i == 18) || (i == 23)) { if (c != '-') return false; }
        else if (i == 14) { if (c != '4') return false; }
        else if (i == 19) { if ((c != '8') && (c != '9') && (c != 'a') && (c != 'b')) return false; }
        else if (!(((c >= '0') && (c <= '9')) || ((c >= 'a') && (c <= 'f')))) return false;
    }
    return true;
}

// Wine with the prefix scripts/build-windows made, asking for nothing
static std::vector<std::string> UnderWine(const std::string &program)
{
    setenv("WINEPREFIX", (std::string(VORMIK_SOURCE_DIR) + "/.cache/wine").c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    return { "/usr/lib/wine/wine64", std::string(VORMIK_SOURCE_DIR) + "/build-windows/" + program };
}

// A Linux path as Wine's drive Z: shows it to a Windows program, with backslashes
static std::string OnDriveZ(const std::string &path)
{
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

// A Windows program under Wine in folder, with arguments as a Windows user types them
static ProgramRun RunUnderWine(const char *program, const std::vector<std::string> &args, const std::string &folder)
{
    std::vector<std::string> wine = UnderWine(program);
    std::vector<std::string> all = { wine[1] };
    all.insert(all.end(), args.begin(), args.end());
    return Finish(SpawnIn(wine[0], all, folder), folder);
}

// A folder whose name has spaces and other scripts, in a fresh one
static const std::string PLACE = "my files \xc3\xa9\xe6\x9d\x8e";

// The two ways of typing PLACE inside folder: from a drive, and relative to folder
static std::vector<std::string> PlaceSpellings(const std::string &folder)
{
    return { OnDriveZ(folder + "/" + PLACE), PLACE };
}

// Where the next avatar saved lands: folder (inside typed) once it holds one;
// "elsewhere" (the stray file removed) for the tool's output folder or its
// working folder; "" after the time given
static std::string WaitForAvatarIn(const Tool &tool, const std::string &typed, const std::string &folder, double seconds)
{
    for (int i = 0; i < (int)(seconds*10); i++) {
        if (CountFiles(typed + "/" + folder) > 0) return folder;
        std::vector<std::string> strays;
        for (const std::string &name : EntryNames(tool.folder + "/output")) strays.push_back(tool.folder + "/output/" + name);
        for (const std::string &name : EntryNames(tool.folder)) {
            if ((name != "screen.png") && (name.find(".png") != std::string::npos)) strays.push_back(tool.folder + "/" + name);
        }
        if (!strays.empty()) {
            // Give a slow writer a moment to finish before the file goes
            usleep(500000);
            for (const std::string &path : strays) fs::remove(path);
            return "elsewhere";
        }
        usleep(100000);
    }
    return "";
}

class Windows : public ::testing::Test {
protected:
    static void SetUpTestSuite() { layout = LearnLayout(); }
    static std::map<std::string, ImVec2> layout;
};

std::map<std::string, ImVec2> Windows::layout;

TEST_F(Windows, TheToolOpensSavesWhatIsOnScreenRunsABatchAndClosesCleanly)
{
    Tool tool = StartTool("windows-tool", UnderWine("vormikx64.exe"), RepoResources());
    ASSERT_FALSE(tool.window.empty()) << Output("cat '" + tool.folder + "/tool.log'");
    EXPECT_EQ(Output("xdotool getwindowgeometry " + tool.window + " | sed -n 's/.*Geometry: //p'"), "400x300");

    // Saved, then the square on screen once it has settled: the avatar stays
    ASSERT_EQ(ClickForFiles(tool, layout["Download Singular"], 1, 30.0), 1);
    Image screen = SettledScreen(tool, Rectangle{ 5, 5, 64, 64 });
    std::string name = EntryNames(tool.folder + "/output")[0];
    EXPECT_TRUE(IsUuidPng(name)) << name;
    Image saved = LoadImage((tool.folder + "/output/" + name).c_str());
    EXPECT_EQ(saved.width, AVATAR_SIZE);
    EXPECT_EQ(saved.height, AVATAR_SIZE);
    EXPECT_EQ(saved.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    EXPECT_EQ(CountMismatches(screen, saved), 0);
    UnloadImage(screen);
    UnloadImage(saved);

    TypeInto(tool, layout["##MyIntegerInput"], "5");
    EXPECT_EQ(ClickForFiles(tool, layout["Download Random Set"], 7, 60.0), 7);
    StopTool(tool);
    // The audio device opened and the music was heard
    EXPECT_GT(AudioLevel(RecordedAudio(), 0.5f, 3.0f), 0.001f);
}

// The folder field takes the folders a Windows user types: from a drive with
// backslashes, with and without the separator at the end, with forward slashes,
// and relative with backslashes; and one named in other scripts as Explorer's
// "Copy as path" gives it, pasted. Each avatar lands inside the folder named
TEST_F(Windows, TheFolderFieldTakesWindowsFolders)
{
    Tool tool = StartTool("windows-folders", UnderWine("vormikx64.exe"), RepoResources());
    ASSERT_FALSE(tool.window.empty()) << Output("cat '" + tool.folder + "/tool.log'");
    const std::string typed = tool.folder + "/typed here";
    struct { std::string folder; std::string text; bool pasted; } cases[] = {
        { "drive", OnDriveZ(typed + "/drive") + "\\", false },
        { "bare", OnDriveZ(typed + "/bare"), false },
        { "slashes", "z:" + typed + "/slashes/", false },
        { "relative", "typed here\\relative\\", false },
        { "relative bare", "typed here\\relative bare", false },
        { PLACE, "\"" + OnDriveZ(typed + "/" + PLACE) + "\"", true },
    };
    for (const auto &c : cases) fs::create_directories(typed + "/" + c.folder);
    for (const auto &c : cases) {
        // Under load Wine can drop keys or fail to open the clipboard; the avatar
        // then lands in the default place, and a person enters the folder again.
        // A folder the tool reads wrongly lands wrongly every time.
        std::string landed;
        for (int attempt = 0; (attempt < 3) && (landed != c.folder); attempt++) {
            if (c.pasted) PasteInto(tool, layout["##FilePath"], c.text);
            else TypeInto(tool, layout["##FilePath"], c.text);
            Click(tool, layout["Download Singular"]);
            landed = WaitForAvatarIn(tool, typed, c.folder, 60.0);
        }
        EXPECT_EQ(landed, c.folder) << c.text << "\n" << Output("tail -n 5 '" + tool.folder + "/tool.log'");
    }
    StopTool(tool);
    // Nothing beside the folders, nor in the tool's own (its screenshots aside)
    EXPECT_EQ(EntryNames(typed).size(), sizeof(cases)/sizeof(cases[0]));
    EXPECT_EQ(CountFiles(tool.folder + "/output"), 0);
    for (const std::string &name : EntryNames(tool.folder)) EXPECT_TRUE((name == "screen.png") || (name.find(".png") == std::string::npos)) << name;
}

static std::string PicksColumns(const std::string &path)
{
    std::ifstream file(path);
    std::string line, picks;
    while (std::getline(file, line)) picks += line.substr(line.find(',') + 1) + "\n";
    return picks;
}

// The Windows program under Wine and the Linux one with the same arguments (and
// windowsArguments and linuxArguments for one of them), in the current folder:
// files into win/ and linux/, manifests win.csv and linux.csv
static void RunBothBuilds(const std::string &arguments, const std::string &windowsArguments = "", const std::string &linuxArguments = "")
{
    std::vector<std::string> wine = UnderWine("vormikx64-batch.exe");
    std::string command = "'" + wine[0] + "' '" + wine[1] + "' " + arguments + " " + windowsArguments +
                          " --out win --manifest win.csv --quiet > win.log 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << Output("cat win.log");
    command = std::string(VORMIK_BINARY_DIR) + "/vormikx64-batch " + arguments + " " + linuxArguments + " --out linux --manifest linux.csv --quiet > linux.log 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << Output("cat linux.log");
}

// Row by row, the two builds' files decode to the same pixels
static void ExpectSamePixels(const std::vector<ManifestRow> &windows, const std::vector<ManifestRow> &native, int side)
{
    ASSERT_EQ(windows.size(), native.size());
    for (size_t i = 0; i < windows.size(); i++) {
        Image a = LoadImage(("win/" + windows[i].file).c_str());
        Image b = LoadImage(("linux/" + native[i].file).c_str());
        ASSERT_EQ(a.width, side) << windows[i].file;
        ASSERT_EQ(b.width, side) << native[i].file;
        EXPECT_EQ(0, memcmp(a.data, b.data, (size_t)side*side*4)) << "row " << i << " " << windows[i].name;
        UnloadImage(a);
        UnloadImage(b);
    }
}

TEST(WindowsHeadless, WritesTheSameAvatarsAsTheLinuxBuildForTheSameSeed)
{
    std::string folder = MakeTempFolder("windows-headless");
    fs::create_symlink(RepoResources(), folder + "/resources");
    ASSERT_EQ(chdir(folder.c_str()), 0);
    RunBothBuilds("--count 50 --seed 7");
    if (HasFatalFailure()) return;
    std::vector<std::string> files = EntryNames("win");
    EXPECT_EQ(files.size(), 50u);
    for (const std::string &name : files) {
        EXPECT_TRUE(IsUuidPng(name)) << name;
        Image image = LoadImage(("win/" + name).c_str());
        EXPECT_EQ(image.width, AVATAR_SIZE) << name;
        UnloadImage(image);
    }
    std::string picks = PicksColumns("win.csv");
    EXPECT_EQ(std::count(picks.begin(), picks.end(), '\n'), 51);
    EXPECT_EQ(picks, PicksColumns("linux.csv"));
    ExpectSamePixels(ReadManifest("win.csv"), ReadManifest("linux.csv"), AVATAR_SIZE);
}

// Lossless WebP from the libwebp built for Windows: the Linux build's pixels
TEST(WindowsHeadless, WebpFilesDecodeAsTheLinuxBuilds)
{
    std::string folder = MakeTempFolder("windows-webp");
    fs::create_symlink(RepoResources(), folder + "/resources");
    ASSERT_EQ(chdir(folder.c_str()), 0);
    RunBothBuilds("--count 12 --seed 7 --scale 3 --format webp");
    if (HasFatalFailure()) return;
    std::vector<ManifestRow> windows = ReadManifest("win.csv");
    std::vector<ManifestRow> native = ReadManifest("linux.csv");
    ASSERT_EQ(windows.size(), 12u) << Output("cat win.log");
    ASSERT_EQ(native.size(), 12u);
    for (size_t i = 0; i < windows.size(); i++) {
        std::string a = ReadText("win/" + windows[i].file);
        std::string b = ReadText("linux/" + native[i].file);
        Decoded x = DecodeWithLibwebp((const unsigned char *)a.data(), a.size());
        Decoded y = DecodeWithLibwebp((const unsigned char *)b.data(), b.size());
        ASSERT_EQ(x.width, 3*AVATAR_SIZE) << windows[i].file;
        ASSERT_EQ(y.width, 3*AVATAR_SIZE) << native[i].file;
        ASSERT_EQ(x.pixels.size(), y.pixels.size()) << windows[i].file;
        EXPECT_EQ(0, memcmp(x.pixels.data(), y.pixels.data(), x.pixels.size()*sizeof(Color))) << "row " << i;
    }
}

// Names in several scripts typed on the command line reach the Windows build as
// the user typed them (not through the system's code page): the same files and
// pixels as on Linux. The pack's folder has such a name too, given to the Windows
// build the Windows way, with backslashes: the manifest names plain traits
TEST(WindowsHeadless, NamesInAnyScriptGiveTheLinuxBuildsAvatars)
{
    std::string folder = MakeTempFolder("windows-names");
    const std::string pack = "pack \xc3\xa9\xe6\x9d\x8e";
    fs::create_symlink(RepoResources(), folder + "/" + pack);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    const char *names[] = { "Zo\xc3\xab", "\xe6\x9d\x8e\xe5\xb0\x8f\xe9\xbe\x99", "\xf0\x9f\xa6\x8a", "\xd0\x90\xd0\xbd\xd0\xbd\xd0\xb0 K",
                            "\xd9\x84\xd9\x8a\xd9\x84\xd9\x89", "na\xc3\xafve caf\xc3\xa9", "plain" };
    std::string arguments = "--scale 2";
    for (const char *name : names) arguments += std::string(" --name '") + name + "'";
    std::string windowsFolder = "Z:" + folder + "/" + pack + "/";
    std::replace(windowsFolder.begin(), windowsFolder.end(), '/', '\\');
    RunBothBuilds(arguments, "--resources '" + windowsFolder + "'", "--resources '" + pack + "'");
    if (HasFatalFailure()) return;
    std::vector<ManifestRow> windows = ReadManifest("win.csv");
    std::vector<ManifestRow> native = ReadManifest("linux.csv");
    ASSERT_EQ(windows.size(), sizeof(names)/sizeof(names[0])) << Output("cat win.log");
    for (size_t i = 0; i < windows.size(); i++) {
        EXPECT_EQ(windows[i].name, names[i]);
        EXPECT_EQ(windows[i].file, native[i].file) << names[i];
        EXPECT_EQ(windows[i].picks, native[i].picks) << names[i];
    }
    ExpectSamePixels(windows, native, 2*AVATAR_SIZE);
}

// Weighted picks and the order of a weighted unique run (keys from a logarithm
// of our own) come out alike on both
TEST(WindowsHeadless, WeightedRunsWithRulesAreTheLinuxBuildsToo)
{
    std::string folder = MakeTempFolder("windows-weighted");
    int i = 0;
    for (const char *layer : { "body", "eyes", "nose", "palletes" }) {
        fs::create_directories(folder + "/pack/" + layer);
        for (const std::string &name : EntryNames(RepoResources() + "/" + layer)) {
            const char *weights[4] = { "1", "2.5", "0.3", "7" };
            std::string trait = name.substr(0, name.size() - 4) + "#" + weights[i++%4] + ".png";
            fs::copy_file(RepoResources() + "/" + layer + "/" + name, folder + "/pack/" + layer + "/" + trait);
        }
    }
    WriteText(folder + "/rules.txt", "never body=body_0* palette=palette_1*\nnever eyes=eyes_1? nose=nose_0?\n");
    ASSERT_EQ(chdir(folder.c_str()), 0);
    for (const char *unique : { "", "--unique" }) {
        fs::remove_all("win");
        fs::remove_all("linux");
        RunBothBuilds(std::string("--count 1000 --seed 12 --resources pack --rules rules.txt ") + unique);
        if (HasFatalFailure()) return;
        std::string picks = PicksColumns("win.csv");
        EXPECT_EQ(std::count(picks.begin(), picks.end(), '\n'), 1001) << unique;
        EXPECT_EQ(picks, PicksColumns("linux.csv")) << unique;
    }
}

// Every path option of the batch as Windows users type paths: from a drive
// with backslashes, and relative with backslashes, into a folder whose name has
// spaces and other scripts; folders with and without the separator at the end.
// Each file lands where it was asked and nothing anywhere else
TEST(WindowsHeadless, EveryPathOptionTakesWindowsSpellings)
{
    std::string folder = MakeTempFolder("windows-paths");
    std::string place = folder + "/" + PLACE;
    fs::create_directories(place);
    fs::create_symlink(RepoResources(), place + "/pack");
    WriteText(place + "/rules.txt", "never body=body_0* palette=palette_1*\n");
    WriteText(place + "/names.txt", "Zo\xc3\xab\nplain\n");
    int runs = 0;
    for (const std::string &base : PlaceSpellings(folder)) {
        for (bool named : { false, true }) {
            std::string run = "run " + std::to_string(++runs);
            fs::create_directory(place + "/" + run);
            std::string to = base + "\\" + run + "\\";
            std::vector<std::string> args = { "--resources", base + "\\pack", "--manifest", to + "m.csv", "--report", to + "r.csv",
                                              "--sheet", to + "s.png", "--quiet" };
            // A folder's separator at its end or not
            std::vector<std::string> extra = named? std::vector<std::string>{ "--names", base + "\\names.txt", "--out", to + "out", "--metadata", to + "meta" }
                                                  : std::vector<std::string>{ "--count", "6", "--rules", base + "\\rules.txt", "--out", to + "out\\", "--metadata", to + "meta\\" };
            args.insert(args.end(), extra.begin(), extra.end());
            ProgramRun done = RunUnderWine("vormikx64-batch.exe", args, folder);
            ASSERT_EQ(done.status, 0) << base << " " << run << ":\n" << done.out << done.err;
            std::string written = place + "/" + run;
            std::vector<ManifestRow> rows = ReadManifest(written + "/m.csv");
            EXPECT_EQ(rows.size(), named? 2u : 6u) << base;
            ExpectManifestMatchesFiles(rows, written + "/out");
            EXPECT_EQ(CountFiles(written + "/meta"), (int)rows.size()) << base;
            EXPECT_TRUE(Has(ReadText(written + "/r.csv"), "layer,trait,weight,count,share")) << base;
            Image sheet = LoadImage((written + "/s.png").c_str());
            EXPECT_GT(sheet.width, 0) << base;
            UnloadImage(sheet);
            EXPECT_EQ(EntryNames(written), (std::vector<std::string>{ "m.csv", "meta", "out", "r.csv", "s.png" })) << base;
        }
    }
    EXPECT_EQ(EntryNames(folder), (std::vector<std::string>{ PLACE, "stderr.txt", "stdout.txt" }));
}

// Every path argument of the pack tool as Windows users type paths (as above):
// check with a rules file, paint and import back, and a new pack from another
TEST(WindowsPack, EveryPathArgumentTakesWindowsSpellings)
{
    std::string folder = MakeTempFolder("windows-pack-paths");
    std::string place = folder + "/" + PLACE;
    fs::create_directories(place);
    fs::create_symlink(RepoResources(), place + "/pack");
    WriteText(place + "/rules.txt", "never body=body_0* palette=palette_1*\n");
    ProgramRun native = Finish(SpawnIn(BuiltProgram("vormikx64-pack"), { "check", "pack", "--rules", "rules.txt" }, place), place);
    ASSERT_EQ(native.status, 0) << native.out << native.err;
    int runs = 0;
    for (const std::string &base : PlaceSpellings(folder)) {
        std::string run = "run " + std::to_string(++runs);
        std::string to = base + "\\" + run + "\\";
        ProgramRun check = RunUnderWine("vormikx64-pack.exe", { "check", base + "\\pack", "--rules", base + "\\rules.txt" }, folder);
        EXPECT_EQ(check.status, 0) << base << ":\n" << check.out << check.err;
        // The same findings; the last line names the folder as it was typed
        std::string expected = native.out;
        expected.replace(expected.rfind("pack/: "), strlen("pack/"), base + "\\pack\\");
        std::string out = check.out;
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        EXPECT_EQ(out, expected) << base;

        std::string palette = base + "\\pack\\palletes\\palette_03.png";
        ProgramRun paint = RunUnderWine("vormikx64-pack.exe", { "paint", "--palette", palette, "--out", to + "colour",
                                        base + "\\pack\\body\\body_05.png", base + "\\pack\\eyes\\eyes_01.png" }, folder);
        EXPECT_EQ(paint.status, 0) << base << ":\n" << paint.out << paint.err;
        ProgramRun import = RunUnderWine("vormikx64-pack.exe", { "import", "--palette", palette, "--out", to + "grey\\",
                                         to + "colour\\body_05.png", to + "colour\\eyes_01.png" }, folder);
        EXPECT_EQ(import.status, 0) << base << ":\n" << import.out << import.err;
        // Painted and brought back: the layers as they were
        for (const char *layer : { "body/body_05.png", "eyes/eyes_01.png" }) {
            std::string name = fs::path(layer).filename().string();
            Image original = LoadImage((RepoResources() + "/" + layer).c_str());
            Image back = LoadImage((place + "/" + run + "/grey/" + name).c_str());
            ASSERT_EQ(back.width, AVATAR_SIZE) << base << " " << name;
            ImageFormat(&original, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
            ImageFormat(&back, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
            EXPECT_EQ(CountMismatches(back, original), 0) << base << " " << name;
            UnloadImage(original);
            UnloadImage(back);
        }

        ProgramRun made = RunUnderWine("vormikx64-pack.exe", { "new", to + "new pack", "--from", base + "\\pack\\" }, folder);
        EXPECT_EQ(made.status, 0) << base << ":\n" << made.out << made.err;
        ProgramRun checked = Finish(SpawnIn(BuiltProgram("vormikx64-pack"), { "check", run + "/new pack" }, place), place);
        EXPECT_EQ(checked.status, 0) << base << ":\n" << checked.out << checked.err;
        EXPECT_EQ(EntryNames(place + "/" + run), (std::vector<std::string>{ "colour", "grey", "new pack" })) << base;
    }
}

// The pack checker and painter under Wine: the same report and the same pixels as the Linux build
TEST(WindowsPack, ChecksAndPaintsLikeTheLinuxBuild)
{
    std::string folder = MakeTempFolder("windows-pack");
    fs::create_symlink(RepoResources(), folder + "/resources");
    ASSERT_EQ(chdir(folder.c_str()), 0);
    std::vector<std::string> wine = UnderWine("vormikx64-pack.exe");
    std::string paint = " paint --palette resources/palletes/palette_03.png --out ";
    ASSERT_EQ(system(("'" + wine[0] + "' '" + wine[1] + "'" + paint + "win resources/body/body_05.png > win.log 2>&1").c_str()), 0) << Output("cat win.log");
    ASSERT_EQ(system(("'" + wine[0] + "' '" + wine[1] + "' check resources > win.txt 2>&1").c_str()), 0) << Output("cat win.txt");
    std::string native = std::string(VORMIK_BINARY_DIR) + "/vormikx64-pack";
    ASSERT_EQ(system((native + " check resources > linux.txt 2>&1").c_str()), 0);
    ASSERT_EQ(system((native + paint + "linux resources/body/body_05.png > linux.log 2>&1").c_str()), 0);
    // Text written by the Windows build ends its lines with CR LF
    EXPECT_EQ(Output("tr -d '\\r' < win.txt"), Output("cat linux.txt"));
    Image windows = LoadImage("win/body_05.png");
    Image nativeImage = LoadImage("linux/body_05.png");
    ASSERT_EQ(windows.width, AVATAR_SIZE);
    ASSERT_EQ(nativeImage.width, AVATAR_SIZE);
    EXPECT_EQ(0, memcmp(windows.data, nativeImage.data, AVATAR_SIZE*AVATAR_SIZE*4));
    UnloadImage(windows);
    UnloadImage(nativeImage);
}

// The archive a Linux user downloads: unpacked anywhere, started from there
TEST(Package, TheLinuxArchiveRunsFromAFreshFolder)
{
    std::string version = Output("sed -n 's/^project(VORMIKx64 VERSION \\([0-9.]*\\).*/\\1/p' '" + std::string(VORMIK_SOURCE_DIR) + "/CMakeLists.txt'");
    std::string archive = std::string(VORMIK_SOURCE_DIR) + "/dist/vormikx64-" + version + "-linux-x86_64.tar.gz";
    ASSERT_TRUE(fs::exists(archive)) << archive << " (made by scripts/package)";
    std::string folder = MakeTempFolder("package");
    ASSERT_EQ(Shell("tar -xzf '" + archive + "' -C '" + folder + "'"), 0);
    std::string unpacked = folder + "/vormikx64-" + version;
    for (const char *part : { "vormikx64", "vormikx64-batch", "vormikx64-pack", "README.txt", "resources/morvel.ttf", "resources/morvel.LICENSE", "output" }) {
        EXPECT_TRUE(fs::exists(unpacked + "/" + part)) << part;
    }
    // The pack shipped is one the checker passes
    EXPECT_EQ(Shell("cd '" + unpacked + "' && ./vormikx64-pack check --strict resources >/dev/null"), 0);
    std::map<std::string, ImVec2> layout = LearnLayout();
    Tool tool = StartToolIn(unpacked, { unpacked + "/vormikx64" });
    ASSERT_FALSE(tool.window.empty());
    Click(tool, layout["Download Singular"]);
    EXPECT_EQ(WaitForFiles(tool, 1, 60.0), 1);
    StopTool(tool);
}
