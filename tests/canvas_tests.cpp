// The canvas pass with the real palette shader.
#include <gtest/gtest.h>
#include <filesystem>
#include <functional>
#include "avatar/avatar_size.h"
#include "tests/support/app_driver.h"
#include "tests/support/batch_program.h"
#include "tests/support/fifo_watch.h"
#include "tests/support/fixture_images.h"
#include "export/avatar_export.h"
#include "rlgl.h"

namespace fs = std::filesystem;

// Gives each palette index its own colour, with no channel wrapping for indices 0 to 15; for
// example, index 2 gives (40, 228, 118, 255) and index 15 gives (235, 85, 235, 255).
static Color PaletteColor(int i)
{
    return Color{ (unsigned char)(15*i + 10), (unsigned char)(250 - 11*i), (unsigned char)(100 + 9*i), 255 };
}

// The tool with one 16-colour palette, and a 4-wide one second
static void StartWithKnownPalettes(AppDriver &driver, const char *name)
{
    // The strip of PaletteColor(0..15) is written into the temporary resources before StartDriver,
    // so it is there when the tool loads its palettes at startup.
    std::string root = MakeTempFolder(name);
    fs::create_directories(root + "/resources/palletes");
    std::vector<Color> colors;
    for (int i = 0; i < 16; i++) colors.push_back(PaletteColor(i));
    WritePng(root + "/resources/palletes/full.png", RowImage(colors, 16, BLANK));
    StartDriver(driver, root);
}

static void ShowAvatar(AppDriver &driver, Image avatar)
{
    AppState &state = driver.state;
    // The old texture and image are released before being replaced. ShowAvatar takes ownership of
    // the passed image, so callers must not unload it afterwards.
    UnloadTexture(state.paletteSet.avatarTexture);
    UnloadImage(state.avatarImage);
    state.avatarImage = avatar;
    // The texture is uploaded again from the new image before the canvas pass runs, so the pass
    // reads the new pixels rather than the old ones.
    state.paletteSet.avatarTexture = LoadTextureFromImage(state.avatarImage);
    DrawAvatarToCanvas(state.canvas, state.paletteSet, state.paletteLocation);
}

static Image ReadCanvas(AppDriver &driver)
{
    // Reads the canvas render texture back into CPU memory. The caller unloads the returned image.
    return LoadImageFromTexture(driver.state.canvas.texture);
}

// An opaque avatar where pixel (x, y) holds index (x + 3*y) % 16
static Image PatternAvatar(void)
{
    // Every pixel is drawn over the blank start, so the avatar is fully opaque. For example, pixel
    // (5, 2) holds index (5 + 6) % 16 = 11.
    Image avatar = GenImageColor(AVATAR_SIZE, AVATAR_SIZE, BLANK);
    for (int y = 0; y < AVATAR_SIZE; y++) for (int x = 0; x < AVATAR_SIZE; x++) ImageDrawPixel(&avatar, x, y, IndexColor((x + 3*y)%16));
    return avatar;
}

TEST(Canvas, AvatarIsRecolouredMirroredAndUprightInTheFirstRowsOfStorage)
{
    AppDriver driver = {};
    StartWithKnownPalettes(driver, "canvas-map");
    ShowAvatar(driver, PatternAvatar());
    Image canvas = ReadCanvas(driver);
    // The canvas is wider than the avatar, which fills only its top-left AVATAR_SIZE square.
    ASSERT_EQ(canvas.width, 400);
    // Samples every 7th row and 5th column rather than every pixel.
    for (int y = 0; y < AVATAR_SIZE; y += 7) {
        for (int x = 0; x < AVATAR_SIZE; x += 5) {
            // Storage x comes from avatar x' = 63 - x, and y is unchanged. For example, storage
            // (5, 7) comes from avatar (58, 7), whose index is (58 + 21) % 16 = 15, so it expects
            // PaletteColor(15).
            Color expected = PaletteColor(((63 - x) + 3*y)%16);
            ASSERT_TRUE(SameColor(PixelAt(canvas, x, y), expected)) << "storage pixel " << x << "," << y;
        }
    }
    UnloadImage(canvas);
    StopDriver(driver);
}

TEST(Canvas, OutsideTheAvatarSquareStaysTransparentOverFrames)
{
    AppDriver driver = {};
    StartWithKnownPalettes(driver, "canvas-outside");
    for (int i = 0; i < 3; i++) ClickWidget(driver, "Generate Singular");
    Image canvas = ReadCanvas(driver);
    int opaqueOutside = 0;
    for (int y = 0; y < canvas.height; y++) {
        for (int x = 0; x < canvas.width; x++) {
            if ((x < AVATAR_SIZE) && (y < AVATAR_SIZE)) continue;
            // Only alpha is checked: any non-zero alpha outside the square counts as a failure.
            if (PixelAt(canvas, x, y).a != 0) opaqueOutside++;
        }
    }
    EXPECT_EQ(opaqueOutside, 0);
    UnloadImage(canvas);
    StopDriver(driver);
}

TEST(Canvas, SameOpaqueAvatarTwiceChangesNothingAndTransparentPixelsLeaveNoGhost)
{
    AppDriver driver = {};
    StartWithKnownPalettes(driver, "canvas-twice");
    ShowAvatar(driver, PatternAvatar());
    Image first = ReadCanvas(driver);
    // The pass runs again with the same avatar. Identical bytes show that drawing over the
    // previous result adds nothing to it.
    DrawAvatarToCanvas(driver.state.canvas, driver.state.paletteSet, driver.state.paletteLocation);
    Image second = ReadCanvas(driver);
    // The byte count of width*height*4 assumes RGBA8 readback.
    EXPECT_EQ(0, memcmp(first.data, second.data, (size_t)first.width*first.height*4));

    // A new avatar, transparent at its top-left quarter
    Image holey = GenImageColor(AVATAR_SIZE, AVATAR_SIZE, IndexColor(2));
    // Clears the top-left 32x32 quarter. ShowAvatar then owns holey.
    ImageDrawRectangle(&holey, 0, 0, 32, 32, BLANK);
    ShowAvatar(driver, holey);
    Image third = ReadCanvas(driver);
    // Avatar (5, 5) is storage (58, 5): transparent now, nothing of the old pattern left
    EXPECT_EQ(PixelAt(third, 58, 5).a, 0);
    // Storage (5, 40) is avatar (58, 40), which lies below the hole and holds index 2.
    EXPECT_TRUE(SameColor(PixelAt(third, 5, 40), PaletteColor(2)));
    Image square = CanvasSquare(driver);
    Image expected = ExpectedAvatarSquare(driver);
    EXPECT_EQ(0, memcmp(square.data, expected.data, AVATAR_SIZE*AVATAR_SIZE*4));
    UnloadImage(square);
    UnloadImage(expected);
    UnloadImage(first);
    UnloadImage(second);
    UnloadImage(third);
    StopDriver(driver);
}

// Opaque pixels that are neither a colour of the palette nor the black drawn past its width
static int ForeignColours(Image file, Image strip)
{
    // Counts only opaque pixels and compares RGB alone. Each pixel is scanned against every strip
    // texel, so the cost is pixels × strip width.
    int foreign = 0;
    for (int i = 0; i < file.width*file.height; i++) {
        Color c = ((Color *)file.data)[i];
        if (c.a == 0) continue;
        // Black is accepted because an index past the strip's width draws opaque black.
        bool known = (c.r == 0) && (c.g == 0) && (c.b == 0);
        for (int x = 0; (x < strip.width) && !known; x++) {
            Color p = ((Color *)strip.data)[x];
            known = (p.r == c.r) && (p.g == c.g) && (p.b == c.b);
        }
        if (!known) foreign++;
    }
    return foreign;
}

// Each avatar of a run, in the file and on screen, is its own avatar in its own
// palette: nothing of the avatars before it shows where it is transparent
TEST(Canvas, EveryAvatarOfASequenceIsExactlyItsOwnRecolouredImage)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("canvas-sequence"));
    const Color backdrop = { 200, 30, 160, 255 };
    for (int i = 0; i < 12; i++) {
        ClickWidget(driver, "Generate Singular");
        std::string folder = "seq" + std::to_string(i) + "/";
        // A fresh folder for each avatar means it holds only the exported file, so the first
        // directory entry is that file.
        fs::create_directory(folder);
        ASSERT_TRUE(ExportAvatar(driver.state.canvas, folder));
        std::string file = fs::directory_iterator(folder)->path().string();
        Image saved = LoadImage(file.c_str());
        Image expected = ExpectedAvatarSquare(driver);
        ASSERT_EQ(saved.width, AVATAR_SIZE);
        EXPECT_EQ(0, memcmp(saved.data, expected.data, AVATAR_SIZE*AVATAR_SIZE*4)) << "avatar " << i;
        const PaletteSet &set = driver.state.paletteSet;
        // The current palette's strip is read back so the saved file can be checked against its
        // colours.
        Image strip = LoadImageFromTexture(set.stripTextures[set.current]);
        EXPECT_EQ(ForeignColours(saved, strip), 0) << "avatar " << i;

        // On screen the square shows the backdrop wherever the avatar is transparent
        BeginDrawing();
        ClearBackground(backdrop);
        DrawTextureRec(driver.state.canvas.texture, Rectangle{ 0, 0, AVATAR_SIZE, AVATAR_SIZE }, Vector2{ 5, 5 }, WHITE);
        // LoadImageFromScreen reads the framebuffer, so the draws still queued in the batch are
        // flushed first.
        rlDrawRenderBatchActive();
        Image screen = LoadImageFromScreen();
        EndDrawing();
        int wrong = 0;
        for (int y = 0; y < AVATAR_SIZE; y++) {
            for (int x = 0; x < AVATAR_SIZE; x++) {
                Color want = PixelAt(expected, x, y);
                Color got = PixelAt(screen, 5 + x, 5 + y);
                // Pixels with alpha strictly between 0 and 255 are not checked. Opaque pixels are
                // compared by RGB only.
                if (want.a == 0) wrong += !SameColor(got, backdrop);
                else if (want.a == 255) wrong += !((got.r == want.r) && (got.g == want.g) && (got.b == want.b));
            }
        }
        EXPECT_EQ(wrong, 0) << "avatar " << i;
        UnloadImage(screen);
        UnloadImage(strip);
        UnloadImage(saved);
        UnloadImage(expected);
    }
    StopDriver(driver);
}

// A window manager may force another size on the window: the pass must still
// land in the canvas's avatar square
TEST(Canvas, ExportsStayRightWhenTheWindowIsGivenAnotherSize)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("canvas-resized"));
    SetWindowSize(CANVAS_WIDTH, CANVAS_HEIGHT + 80);
    // The resize may take effect only after some frames, so frames run until the height changes,
    // for at most 100 frames.
    for (int i = 0; (i < 100) && (GetScreenHeight() == CANVAS_HEIGHT); i++) RunDriverFrame(driver);
    // If the window kept its size, the test would not exercise a resized window, so it stops here.
    ASSERT_NE(GetScreenHeight(), CANVAS_HEIGHT);
    for (int i = 0; i < 3; i++) {
        ClickWidget(driver, "Generate Singular");
        Image square = CanvasSquare(driver);
        Image expected = ExpectedAvatarSquare(driver);
        EXPECT_EQ(0, memcmp(square.data, expected.data, AVATAR_SIZE*AVATAR_SIZE*4)) << "avatar " << i;
        UnloadImage(square);
        UnloadImage(expected);
    }
    StopDriver(driver);
}

TEST(Canvas, IndexPastANarrowStripIsOpaqueBlack)
{
    AppDriver driver = {};
    std::string root = MakeTempFolder("canvas-narrow");
    fs::create_directories(root + "/resources/palletes");
    // A 4-colour strip: indices 0 to 3 map to RED, GREEN, BLUE and YELLOW.
    WritePng(root + "/resources/palletes/narrow.png", RowImage({ RED, GREEN, BLUE, YELLOW }, 4, BLANK));
    StartDriver(driver, root);
    Image avatar = GenImageColor(AVATAR_SIZE, AVATAR_SIZE, IndexColor(2));
    // Index 9 lies past the strip's width of 4.
    ImageDrawPixel(&avatar, 0, 0, IndexColor(9));
    ShowAvatar(driver, avatar);
    Image canvas = ReadCanvas(driver);
    // Avatar (0, 0) is mirrored to storage (63, 0).
    EXPECT_TRUE(SameColor(PixelAt(canvas, 63, 0), BLACK));
    // Index 2 gives the third strip entry, BLUE, which shows that indices start at 0.
    EXPECT_TRUE(SameColor(PixelAt(canvas, 10, 10), BLUE));
    UnloadImage(canvas);
    StopDriver(driver);
}

// What the frame draws of the canvas: only its avatar square, since the rest is
// transparent. The screen must come out as if the whole canvas were drawn
TEST(Canvas, DrawingOnlyTheAvatarSquareGivesTheSameScreenAsTheWholeCanvas)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("canvas-square"));
    for (int i = 0; i < 3; i++) ClickWidget(driver, "Generate Singular");
    Image screens[2] = {};
    for (int whole = 0; whole < 2; whole++) {
        BeginDrawing();
        ClearBackground(Color{ 80, 80, 80, 255 });
        // The gradient's alpha falls to 120 on the right, so any difference in blending over it
        // would change the screen bytes.
        DrawRectangleGradientH(0, 0, 400, 300, Color{ 200, 30, 30, 255 }, Color{ 30, 30, 200, 120 });
        // whole == 1 draws the full texture; whole == 0 draws only the avatar square.
        if (whole) DrawTexture(driver.state.canvas.texture, 5, 5, WHITE);
        else DrawTextureRec(driver.state.canvas.texture, Rectangle{ 0, 0, AVATAR_SIZE, AVATAR_SIZE }, Vector2{ 5, 5 }, WHITE);
        rlDrawRenderBatchActive();
        screens[whole] = LoadImageFromScreen();
        EndDrawing();
    }
    ASSERT_EQ(screens[0].width, screens[1].width);
    // Equal screens mean the canvas outside the square leaves what is under it unchanged.
    EXPECT_EQ(0, memcmp(screens[0].data, screens[1].data, (size_t)screens[0].width*screens[0].height*4));
    UnloadImage(screens[0]);
    UnloadImage(screens[1]);
    StopDriver(driver);
}

// ---- Without the palette shader ----

struct ShaderCase {
    // Used by PrintTo to name the parameterised case.
    const char *name;
    std::function<void(const std::string &path)> make;     // Makes resources/palette.fs; NULL: a FIFO there
    bool missing;                                           // No file at all
};

// Makes gtest print the case by its name.
static void PrintTo(const ShaderCase &c, std::ostream *os) { *os << c.name; }

class ShaderFallback : public ::testing::TestWithParam<ShaderCase> {};

// raylib's default shader would draw and save the layers' raw greys (or, for a
// shader that does not compile, nothing): the tool recolours on the CPU instead,
// says so, and shows and saves the pixels the shader draws
TEST_P(ShaderFallback, TheToolRecoloursOnTheCpuAndSavesTheRightPixels)
{
    // Three setups: no file, with the driver told to start without a shader; a file written by
    // make; or a FIFO at the shader path, watched for being opened.
    const ShaderCase &c = GetParam();
    AppDriver driver = {};
    std::string folder = MakeTempFolder("canvas-no-shader");
    fs::create_directories(folder + "/resources");
    std::string shader = folder + "/resources/palette.fs";
    FifoWatch watch;
    if (c.missing) driver.withoutShader = true;
    else if (c.make) c.make(shader);
    else StartFifoWatch(watch, shader);
    // Capture starts before StartDriver so that the startup message is recorded.
    StartLogCapture();
    StartDriver(driver, folder);
    EXPECT_TRUE(Has(CapturedLog(), "avatars are recoloured on the CPU")) << CapturedLog();
    for (int i = 0; i < 6; i++) {
        // Even steps generate an avatar and odd steps change the palette, so both paths are
        // exported and checked. For example, i = 0 generates and i = 1 changes the palette.
        ClickWidget(driver, (i%2 == 0)? "Generate Singular" : "Change Pallete");
        // One more frame runs after the click before exporting.
        RunDriverFrame(driver);
        std::string out = "out" + std::to_string(i) + "/";
        fs::create_directory(out);
        ASSERT_TRUE(ExportAvatar(driver.state.canvas, out));
        std::string file = fs::directory_iterator(out)->path().string();
        Image saved = LoadImage(file.c_str());
        Image expected = ExpectedAvatarSquare(driver);
        ASSERT_EQ(saved.width, AVATAR_SIZE);
        EXPECT_EQ(0, memcmp(saved.data, expected.data, AVATAR_SIZE*AVATAR_SIZE*4)) << "avatar " << i;
        UnloadImage(saved);
        UnloadImage(expected);
    }
    StopDriver(driver);
    // A result of 0 from StopFifoWatch means the FIFO was never opened, as the failure message
    // states.
    EXPECT_EQ(StopFifoWatch(watch), 0) << "the tool opened the FIFO";
}

INSTANTIATE_TEST_SUITE_P(Cases, ShaderFallback, ::testing::Values(
    ShaderCase{ "missing", nullptr, true },
    ShaderCase{ "FIFO", nullptr, false },
    ShaderCase{ "not compiling", [](const std::string &p) { WriteText(p, "#version 330\nthis is no shader\n"); }, false }
));
