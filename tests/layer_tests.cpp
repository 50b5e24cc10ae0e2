// Layer folders and avatar composition (no window needed).
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include "avatar/avatar_composer.h"
#include "avatar/palette_set.h"
#include "tests/support/app_driver.h"
#include "tests/support/fifo_watch.h"
#include "tests/support/fixture_images.h"

namespace fs = std::filesystem;

// Frees every image of the three layer lists, whether the images were loaded from disk or built in
// memory by a test.
static void UnloadLibrary(LayerLibrary &library)
{
    for (std::vector<Image> *layers : { &library.eyes, &library.nose, &library.body }) {
        for (Image image : *layers) UnloadImage(image);
    }
}

// Gives entry names in the order directory_iterator yields them, hidden files and subfolders
// included, so tests compare against the file system's own order rather than a sorted one.
static std::vector<std::string> IterationOrder(const std::string &folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(ListFolderFiles, ListsEveryEntryInIterationOrderAsFolderPlusName)
{
    std::string root = MakeTempFolder("list");
    std::string folder = root + "/";
    WritePng(folder + "a.png", SolidImage(2, 2, RED));
    WritePng(folder + "b.png", SolidImage(2, 2, BLUE));
    fs::create_directory(folder + "sub");
    WriteText(folder + ".hidden", "x");
    WriteText(folder + "notes.txt", "not an image");

    // All five entries are listed, not only the images: a.png, b.png, sub, .hidden and notes.txt.
    // Each is the folder, with its trailing slash, plus the name.
    std::vector<std::string> paths = ListFolderFiles(folder);
    std::vector<std::string> expected;
    for (const std::string &name : IterationOrder(folder)) expected.push_back(folder + name);
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(paths.size(), 5u);
}

TEST(ListFolderFiles, EmptyAndMissingFoldersGiveNoEntries)
{
    std::string root = MakeTempFolder("list-empty");
    EXPECT_TRUE(ListFolderFiles(root + "/").empty());
    // A folder that does not exist gives the same empty list as an empty one, not a failure.
    EXPECT_TRUE(ListFolderFiles(root + "/does-not-exist/").empty());
}

// A working folder whose layer folders hold the given files
static void ChangeToLayerFolders(const char *name)
{
    // LoadLayerLibrary takes no folder and the tests write to relative "resources/..." paths, so
    // the working directory moves into a fresh temporary folder that holds the three layer
    // folders.
    std::string root = MakeTempFolder(name);
    for (const char *kind : { "eyes", "nose", "body" }) fs::create_directories(root + "/resources/" + kind);
    ASSERT_EQ(chdir(root.c_str()), 0);
}

TEST(LoadLayerLibrary, EveryEntryBecomesAnImageInPlaceUnreadableOnesEmpty)
{
    ChangeToLayerFolders("library");
    WritePng("resources/nose/n1.png", SolidImage(3, 3, RED));
    fs::create_directory("resources/nose/sub");
    WriteText("resources/nose/.hidden", "x");
    WriteText("resources/nose/readme.txt", "text");
    WritePng("resources/eyes/e1.png", SolidImage(4, 4, GREEN));
    // Silences raylib's log, which would otherwise report each entry it cannot load.
    SetTraceLogLevel(LOG_NONE);

    LayerLibrary library = LoadLayerLibrary();
    std::vector<std::string> order = IterationOrder("resources/nose/");
    // The nose list keeps one slot per entry, at its iteration position. Only n1.png has pixel
    // data and width 3; the subfolder, the hidden file and the text file are empty images of width
    // 0.
    ASSERT_EQ(library.nose.size(), order.size());
    for (size_t i = 0; i < order.size(); i++) {
        bool readable = (order[i] == "n1.png");
        EXPECT_EQ(library.nose[i].data != NULL, readable) << order[i];
        EXPECT_EQ(library.nose[i].width, readable? 3 : 0) << order[i];
    }
    EXPECT_EQ(library.eyes.size(), 1u);
    EXPECT_TRUE(library.body.empty());
    UnloadLibrary(library);
}

// A FIFO, a socket or a folder named like an image keeps its place as an empty
// image, as any entry raylib cannot read, but is never opened: reading a FIFO
// waits for a writer, and the tool would hang before its first frame
TEST(LoadLayerLibrary, EntriesThatAreNoRegularFilesAreEmptyInPlaceAndNeverOpened)
{
    ChangeToLayerFolders("library-fifo");
    fs::create_directories("resources/palletes");
    WritePng("resources/body/b1.png", SolidImage(3, 3, RED));
    // A folder named like an image, then a symlink to b1.png. The link counts as readable below,
    // so it is followed to its regular file.
    fs::create_directory("resources/body/x.png");
    fs::create_symlink(fs::absolute("resources/body/b1.png"), "resources/body/link.png");
    WritePng("resources/palletes/p1.png", SolidImage(3, 1, RED));
    FifoWatch layer;
    FifoWatch palette;
    // Each watch puts a FIFO into a folder the loaders read. The watches are stopped only after
    // both loaders have returned, and each must report 0.
    StartFifoWatch(layer, "resources/body/fifo.png");
    StartFifoWatch(palette, "resources/palletes/fifo.png");
    SetTraceLogLevel(LOG_NONE);

    LayerLibrary library = LoadLayerLibrary();
    // Palettes follow the same rule: the FIFO keeps a slot of width 0 beside p1.png, which has
    // width 3.
    std::vector<Image> palettes = LoadPaletteImages("resources/palletes/");
    EXPECT_EQ(StopFifoWatch(layer), 0);
    EXPECT_EQ(StopFifoWatch(palette), 0);
    std::vector<std::string> order = IterationOrder("resources/body/");
    ASSERT_EQ(library.body.size(), order.size());
    for (size_t i = 0; i < order.size(); i++) {
        bool readable = (order[i] == "b1.png") || (order[i] == "link.png");
        EXPECT_EQ(library.body[i].width, readable? 3 : 0) << order[i];
    }
    order = IterationOrder("resources/palletes/");
    ASSERT_EQ(palettes.size(), order.size());
    for (size_t i = 0; i < order.size(); i++) EXPECT_EQ(palettes[i].width, (order[i] == "p1.png")? 3 : 0) << order[i];
    for (Image image : palettes) UnloadImage(image);
    UnloadLibrary(library);
}

// The batch reads weights from "NAME#W.png"; the tool picks uniformly and reads
// such files, a weight of 0 or one that is not a number included, like any other
TEST(LoadLayerLibrary, FilesWithWeightsInTheirNamesAreOrdinaryLayersToTheTool)
{
    ChangeToLayerFolders("library-weights");
    // Three names with '#': one with weight 0 and one whose weight is not a number. All three load
    // as 5 x 5 images, so the tool drops none of them.
    for (const char *name : { "wizard#5.png", "ghost#0.png", "hat#blue.png" }) WritePng(std::string("resources/body/") + name, SolidImage(5, 5, BLUE));
    SetTraceLogLevel(LOG_NONE);
    LayerLibrary library = LoadLayerLibrary();
    ASSERT_EQ(library.body.size(), 3u);
    for (const Image &image : library.body) EXPECT_EQ(image.width, 5);
    UnloadLibrary(library);
}

TEST(LoadLayerLibrary, MissingLayerFolderIsAnEmptyList)
{
    ChangeToLayerFolders("library-missing");
    // Only the body folder is removed, so its list is empty while the eyes still load.
    fs::remove("resources/body");
    WritePng("resources/eyes/e1.png", SolidImage(4, 4, GREEN));
    LayerLibrary library = LoadLayerLibrary();
    EXPECT_TRUE(library.body.empty());
    EXPECT_EQ(library.eyes.size(), 1u);
    UnloadLibrary(library);
}

struct ComposeCase {
    const char *name;
    // Only the width is tested: a width of 0 leaves that layer's list empty. The same holds for
    // eyesSize and noseSize.
    int bodySize[2];        // width, height of the body layer (0: no body image)
    int eyesSize[2];
    int noseSize[2];
    int x;                  // Probe pixel
    int y;
    Color expected;
};

static const Color BODY_COLOR = { 200, 0, 0, 255 };
static const Color EYES_COLOR = { 0, 200, 0, 255 };
static const Color NOSE_COLOR = { 0, 0, 200, 255 };

// gtest prints a parameter through this overload in failure messages, so only the case name
// appears.
static void PrintTo(const ComposeCase &c, std::ostream *os) { *os << c.name; }

class ComposeTable : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeTable, LayersAreDrawnBodyEyesNoseAtOwnSizeFromTopLeft)
{
    const ComposeCase &c = GetParam();
    LayerLibrary library = {};
    if (c.bodySize[0] > 0) library.body.push_back(SolidImage(c.bodySize[0], c.bodySize[1], BODY_COLOR));
    if (c.eyesSize[0] > 0) library.eyes.push_back(SolidImage(c.eyesSize[0], c.eyesSize[1], EYES_COLOR));
    if (c.noseSize[0] > 0) library.nose.push_back(SolidImage(c.noseSize[0], c.noseSize[1], NOSE_COLOR));

    Image avatar = ComposeAvatarFrom(library);
    EXPECT_EQ(avatar.width, AVATAR_SIZE);
    EXPECT_EQ(avatar.height, AVATAR_SIZE);
    EXPECT_EQ(avatar.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    Color got = PixelAt(avatar, c.x, c.y);
    EXPECT_TRUE(SameColor(got, c.expected)) << c.name << ": got " << (int)got.r << "," << (int)got.g << "," << (int)got.b << "," << (int)got.a;
    UnloadImage(avatar);
    UnloadLibrary(library);
}

// Traces, for the 64 x 64 avatar the case names give: 32 x 32 eyes cover x and y from 0 to 31, so
// (31,31) is eyes and (32,5) is blank. An 8 x 8 nose leaves (20,20) to the eyes, and a 10 x 10
// body leaves (40,40) blank.
INSTANTIATE_TEST_SUITE_P(Cases, ComposeTable, ::testing::Values(
    ComposeCase{ "nose over eyes over body", { 64, 64 }, { 64, 64 }, { 64, 64 }, 10, 10, NOSE_COLOR },
    ComposeCase{ "eyes over body where no nose", { 64, 64 }, { 64, 64 }, { 8, 8 }, 20, 20, EYES_COLOR },
    ComposeCase{ "100x80 body cut to 64x64", { 100, 80 }, { 0, 0 }, { 0, 0 }, 63, 63, BODY_COLOR },
    ComposeCase{ "32x32 eyes cover the top-left", { 0, 0 }, { 32, 32 }, { 0, 0 }, 31, 31, EYES_COLOR },
    ComposeCase{ "32x32 eyes stop at 32", { 0, 0 }, { 32, 32 }, { 0, 0 }, 32, 5, BLANK },
    ComposeCase{ "uncovered pixels stay blank", { 10, 10 }, { 0, 0 }, { 0, 0 }, 40, 40, BLANK },
    ComposeCase{ "no layers at all still give a blank avatar", { 0, 0 }, { 0, 0 }, { 0, 0 }, 0, 0, BLANK }
), [](const ::testing::TestParamInfo<ComposeCase> &info) { return "Case" + std::to_string(info.index); });

TEST(ComposeAvatar, PicksNoseThenEyesThenBodyOneValueEachEvenFromSingleImageLists)
{
    const Color shades[4] = { RED, GREEN, BLUE, YELLOW };
    LayerLibrary library = {};
    library.nose.push_back(SolidImage(1, 1, WHITE));                   // One image: still one draw
    for (Color c : shades) library.eyes.push_back(SolidImage(2, 2, c));
    for (Color c : shades) library.body.push_back(SolidImage(4, 4, c));

    for (unsigned int seed = 1; seed <= 20; seed++) {
        // Replays the draws ComposeAvatarFrom makes from this seed: one for the nose, even from
        // its single image, then one for the eyes and one for the body, each from 0 to 3 for four
        // images.
        SetRandomSeed(seed);
        GetRandomValue(0, 0);
        int eyes = GetRandomValue(0, 3);
        int body = GetRandomValue(0, 3);

        // Reseeding gives the composer the same sequence. The predicted eyes and body match only
        // if the composer also draws for the nose first.
        SetRandomSeed(seed);
        Image avatar = ComposeAvatarFrom(library);
        // (1,1) lies outside the 1 x 1 nose but inside the 2 x 2 eyes, and (3,3) lies only inside
        // the 4 x 4 body, so each probe shows one layer's pick.
        EXPECT_TRUE(SameColor(PixelAt(avatar, 1, 1), shades[eyes])) << "seed " << seed;
        EXPECT_TRUE(SameColor(PixelAt(avatar, 3, 3), shades[body])) << "seed " << seed;
        UnloadImage(avatar);
    }
    UnloadLibrary(library);
}

TEST(ComposeAvatar, SameSeedGivesSameAvatar)
{
    LayerLibrary library = {};
    for (int i = 0; i < 5; i++) {
        library.body.push_back(SolidImage(64, 64, Color{ (unsigned char)(40*i), 0, 0, 255 }));
        library.eyes.push_back(SolidImage(32, 32, Color{ 0, (unsigned char)(40*i), 0, 255 }));
        library.nose.push_back(SolidImage(8, 8, Color{ 0, 0, (unsigned char)(40*i), 255 }));
    }
    SetRandomSeed(77);
    Image first = ComposeAvatarFrom(library);
    SetRandomSeed(77);
    Image second = ComposeAvatarFrom(library);
    // The avatar is R8G8B8A8, four bytes per pixel, so this compares every byte of both images.
    EXPECT_EQ(0, memcmp(first.data, second.data, AVATAR_SIZE*AVATAR_SIZE*4));
    UnloadImage(first);
    UnloadImage(second);
    UnloadLibrary(library);
}

TEST(ComposeAvatar, EmptyOrUnreadableLayerIsLeftOut)
{
    LayerLibrary library = {};
    library.body.push_back(SolidImage(64, 64, BODY_COLOR));
    library.nose.push_back(Image{});    // What LoadImage gives for an unreadable entry
    // The composer must skip the empty nose rather than fail; the body's colour then shows at
    // (5,5).
    Image avatar = ComposeAvatarFrom(library);
    EXPECT_TRUE(SameColor(PixelAt(avatar, 5, 5), BODY_COLOR));
    UnloadImage(avatar);
    UnloadLibrary(library);
}
