// Palette strips and the palette set.
#include <gtest/gtest.h>
#include <filesystem>
#include <map>
#include "app/control_panel.h"
#include "avatar/avatar_size.h"
#include "tests/support/app_driver.h"
#include "tests/support/fixture_images.h"

namespace fs = std::filesystem;

// Each channel is a linear function of i: r = 10+13i, g = 200-7i, b = 5i, always opaque. For i
// from 0 to 17, the largest index the cases use, every channel stays within 0..255, and r rises
// with i, so no two indices give the same colour. For example, i = 3 gives (49, 179, 15, 255).
static Color Distinct(int i)
{
    return Color{ (unsigned char)(10 + 13*i), (unsigned char)(200 - 7*i), (unsigned char)(5*i), 255 };
}

// Returns Distinct(0) through Distinct(count-1) in index order. The fixture images and the
// expected strips are both built from it, so both sides agree on which colour is which.
static std::vector<Color> DistinctColors(int count)
{
    std::vector<Color> colors;
    for (int i = 0; i < count; i++) colors.push_back(Distinct(i));
    return colors;
}

// One table row: a factory for the input image and the exact strip expected from it, padding
// included. The expected list's length must equal the image width, which the test asserts.
struct StripCase {
    const char *name;
    Image (*make)(void);
    std::vector<Color> expected;    // The whole strip, left to right
};

// Gives gtest the case name for the test's label and failure output instead of a byte dump of the
// struct.
static void PrintTo(const StripCase &c, std::ostream *os) { *os << c.name; }

// Takes the list by value and pads it with `blacks` opaque BLACK entries, which are the filler the
// strip ends with once the palette colours run out.
static std::vector<Color> Concat(std::vector<Color> a, int blacks)
{
    for (int i = 0; i < blacks; i++) a.push_back(BLACK);
    return a;
}

// Keeps the first count colours; the 18-colour case uses it to model the 16-colour cap.
static std::vector<Color> FirstOf(std::vector<Color> colors, int count)
{
    colors.resize(count);
    return colors;
}

static Image EightOpaque(void) { return RowImage(DistinctColors(8), 8, BLANK); }

// 4 pixels wide, 16 colours over 4 rows
static Image FourWideSixteenColors(void)
{
    // Pixel i goes to column i%4, row i/4, so i = 5 lands at (1, 1). With the strip only 4 wide,
    // the expectation holds just Distinct(0..3), the top row.
    Image image = GenImageColor(4, 4, BLANK);
    for (int i = 0; i < 16; i++) ImageDrawPixel(&image, i%4, i/4, Distinct(i));
    return image;
}

static Image TransparentAndHalf(void)
{
    // Two pixels have alpha 0 and must be skipped; the alpha-128 pixel must appear with its alpha
    // unchanged. That leaves 2 colours for a width of 4, so 2 blacks follow.
    return RowImage({ Color{ 1, 2, 3, 0 }, Distinct(0), Color{ 9, 9, 9, 0 }, Color{ 50, 60, 70, 128 } }, 4, BLANK);
}

// Distinct(0) appears twice but must enter the strip once, giving 3 colours followed by 7 blacks
// in a strip 10 wide.
static Image TenWideThreeColors(void) { return RowImage({ Distinct(0), Distinct(1), Distinct(0), Distinct(2) }, 10, Distinct(2)); }

// 18 colours fit in a width of 20, yet only the first 16 are expected, followed by 4 blacks. The
// cap is 16, not the width.
static Image TwentyWideEighteenColors(void) { return RowImage(DistinctColors(18), 20, Distinct(17)); }

static Image ExactlySixteen(void) { return RowImage(DistinctColors(16), 16, BLANK); }

class StripTable : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripTable, StripHoldsPaletteColoursThenOpaqueBlack)
{
    const StripCase &c = GetParam();
    // Silences the library's logging for the image calls below.
    SetTraceLogLevel(LOG_NONE);
    Image image = c.make();
    Image strip = BuildPaletteStrip(image);
    EXPECT_EQ(strip.width, image.width);
    EXPECT_EQ(strip.height, 1);
    EXPECT_EQ(strip.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    // ASSERT rather than EXPECT, so the loop never reads expected past its end.
    ASSERT_EQ((size_t)strip.width, c.expected.size());
    for (int x = 0; x < strip.width; x++) {
        Color got = PixelAt(strip, x, 0);
        // Channels are cast to int because unsigned char would print as characters.
        EXPECT_TRUE(SameColor(got, c.expected[x])) << "pixel " << x << ": " << (int)got.r << "," << (int)got.g << "," << (int)got.b << "," << (int)got.a;
    }
    UnloadImage(strip);
    UnloadImage(image);
}

INSTANTIATE_TEST_SUITE_P(Cases, StripTable, ::testing::Values(
    StripCase{ "8x1 of 8 opaque colours", EightOpaque, DistinctColors(8) },
    StripCase{ "4 wide with 16 colours keeps 4", FourWideSixteenColors, DistinctColors(4) },
    StripCase{ "alpha 0 never enters, half alpha does", TransparentAndHalf, { Distinct(0), Color{ 50, 60, 70, 128 }, BLACK, BLACK } },
    StripCase{ "10 wide with 3 colours", TenWideThreeColors, Concat(DistinctColors(3), 7) },
    StripCase{ "20 wide with 18 colours keeps 16", TwentyWideEighteenColors, Concat(FirstOf(DistinctColors(18), 16), 4) },
    StripCase{ "exactly 16 colours", ExactlySixteen, DistinctColors(16) }
));

// Starts the tool with the given palette folder contents (or none at all)
static void StartWithPalettes(AppDriver &driver, const char *name, void (*fill)(const std::string &folder))
{
    // The folder is spelled "palletes", as the test below reads it back.
    std::string root = MakeTempFolder(name);
    fs::create_directories(root + "/resources");
    if (fill != NULL) {
        fs::create_directories(root + "/resources/palletes");
        fill(root + "/resources/palletes/");
    } else {
        // Without this the repository's palettes would be linked in
        fs::create_symlink(root + "/no-such-folder", root + "/resources/palletes");
    }
    // The test below lists "resources/palletes/" by a relative path, which relies on the driver
    // running from root.
    StartDriver(driver, root);
}

static void ThreePalettesAndASubFolder(const std::string &folder)
{
    WritePng(folder + "a.png", RowImage({ RED }, 1, BLANK));
    WritePng(folder + "b.png", RowImage({ GREEN, BLUE }, 2, BLANK));
    // The sub-folder is created between b.png and c.png; it must load as a palette of width 0.
    fs::create_directory(folder + "sub");
    WritePng(folder + "c.png", RowImage({ YELLOW, RED, BLUE }, 3, BLANK));
}

TEST(PaletteSet, PalettesFollowListingOrderAndASubFolderIsAnEmptyPalette)
{
    AppDriver driver = {};
    StartWithPalettes(driver, "palettes", ThreePalettesAndASubFolder);
    const PaletteSet &set = driver.state.paletteSet;
    std::vector<std::string> listed;
    // Directory listing order is unspecified, so the expectations follow the real listing and look
    // widths up by file name rather than assuming a fixed order.
    for (const fs::directory_entry &entry : fs::directory_iterator("resources/palletes/")) listed.push_back(entry.path().filename().string());

    ASSERT_EQ(set.stripTextures.size(), 4u);
    ASSERT_EQ(set.paletteImages.size(), 4u);
    const std::map<std::string, int> widths = { { "a.png", 1 }, { "b.png", 2 }, { "sub", 0 }, { "c.png", 3 } };
    for (size_t i = 0; i < listed.size(); i++) {
        EXPECT_EQ(set.paletteImages[i].width, widths.at(listed[i])) << listed[i];
        EXPECT_EQ(set.stripTextures[i].width, widths.at(listed[i])) << listed[i];
        // Only the empty palette has no uploaded texture, shown by an id of 0.
        EXPECT_EQ(set.stripTextures[i].id == 0, listed[i] == "sub") << listed[i];
    }
    // The active strip texture and strip are those of the last palette loaded, while the current
    // index stays 0.
    EXPECT_EQ(set.stripTexture.id, set.stripTextures.back().id);
    EXPECT_EQ(set.strip.width, widths.at(listed.back()));
    EXPECT_EQ(set.current, 0);
    EXPECT_NE(set.avatarTexture.id, 0u);

    // Every palette, the empty one included, can be shown and stepped through
    for (int i = 0; i < 5; i++) ClickWidget(driver, "Change Pallete");
    EXPECT_EQ(set.current, 1);
    StopDriver(driver);
}

// Unlike passing NULL, this creates the folder and leaves it empty.
static void EmptyFolder(const std::string &folder) { (void)folder; }

TEST(PaletteSet, MissingFolderFallsBackToABuiltInPaletteAndTheAvatarStillShows)
{
    AppDriver driver = {};
    StartWithPalettes(driver, "palettes-missing", NULL);
    EXPECT_EQ(driver.state.paletteSet.stripTextures.size(), 1u);
    ClickWidget(driver, "Generate Singular");
    ClickWidget(driver, "Change Pallete");
    // With only the built-in palette, stepping wraps straight back to 0.
    EXPECT_EQ(driver.state.paletteSet.current, 0);
    Image canvas = LoadImageFromTexture(driver.state.canvas.texture);
    bool drawn = false;
    // Any pixel with alpha above 0 in the avatar square counts as drawn.
    for (int y = 0; y < AVATAR_SIZE; y++) for (int x = 0; x < AVATAR_SIZE; x++) drawn = drawn || (PixelAt(canvas, x, y).a > 0);
    EXPECT_TRUE(drawn);
    UnloadImage(canvas);
    StopDriver(driver);
}

TEST(PaletteSet, EmptyFolderFallsBackToABuiltInPalette)
{
    AppDriver driver = {};
    StartWithPalettes(driver, "palettes-empty", EmptyFolder);
    const PaletteSet &set = driver.state.paletteSet;
    EXPECT_EQ(set.stripTextures.size(), 1u);
    EXPECT_EQ(set.paletteImages.size(), 1u);
    EXPECT_NE(set.stripTexture.id, 0u);
    ClickWidget(driver, "Generate Singular");
    EXPECT_EQ(set.current, 0);
    StopDriver(driver);
}
