// vormikx64-pack: packs checked as the tool reads them, layers brought from
// colour into index greys and back, starter packs, and an imported pack drawn
// the same by the batch program and the tool.
#include <gtest/gtest.h>
#include <string.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include "avatar/avatar_composer.h"
#include "avatar/avatar_size.h"
#include "avatar/layer_encoding.h"
#include "avatar/palette_set.h"
#include "avatar/style_file.h"
#include "tests/support/app_driver.h"
#include "tests/support/fixture_images.h"
#include "tests/support/batch_program.h"

namespace fs = std::filesystem;

// Starts the built vormikx64-pack with these arguments and the given folder, and hands the process
// to Finish with that same folder; every test reads the returned status, out and err, and relative
// paths in the arguments are meant to be found in that folder.
static ProgramRun RunPack(const std::vector<std::string> &args, const std::string &folder)
{
    return Finish(SpawnIn(BuiltProgram("vormikx64-pack"), args, folder), folder);
}

// 16 distinct colours: the palette of the fixtures
static std::vector<Color> FixtureColours(void)
{
    // Built from a formula rather than listed, so each channel changes linearly: i = 0 gives (0,
    // 200, 40, 255) and i = 15 gives (225, 50, 145, 255), and red alone, 15*i, already keeps all
    // 16 colours apart.
    std::vector<Color> colours;
    // Alpha is 255 for each colour, so a palette made from these never has a transparent entry
    // among its first 16 pixels.
    for (int i = 0; i < 16; i++) colours.push_back(Color{ (unsigned char)(15*i), (unsigned char)(200 - 10*i), (unsigned char)(40 + 7*i), 255 });
    return colours;
}

// A layer whose rows from top to bottom hold index x/4 in columns x: every index, 4 columns each
static Image IndexRamp(int width, int height, int top, int bottom)
{
    // The layer starts fully transparent, so rows outside [top, bottom) stay uncovered.
    Image image = GenImageColor(width, height, BLANK);
    for (int y = top; y < bottom; y++) {
        // Column x gets index (x/4)%16: in a 64-wide layer x = 0..3 are index 0 and x = 60..63
        // index 15, while in an 80-wide layer the %16 wraps x = 64 back to index 0.
        for (int x = 0; x < width; x++) ImageDrawPixel(&image, x, y, IndexColor((x/4)%16));
    }
    return image;
}

static void WriteBytes(const std::string &path, const std::vector<unsigned char> &bytes)
{
    // Opened in binary mode so each byte lands unchanged, as the deliberately broken image headers
    // need.
    std::ofstream file(path, std::ios::binary);
    // The size is cast because write takes a signed streamsize, not size_t.
    file.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

// The start of a PNG whose header gives this size (no pixel data follows)
static std::vector<unsigned char> PngHeader(unsigned int width, unsigned int height)
{
    // A fixed sixteen-byte prefix; the two dimensions follow it.
    std::vector<unsigned char> bytes = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
    // Width then height, each as four bytes with the highest first: 100000 becomes 00 01 86 A0.
    for (unsigned int value : { width, height }) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back((unsigned char)(value >> shift));
    }
    // Nine fixed bytes end the header; nothing follows, so the file declares a size but holds no
    // pixels to decode.
    for (unsigned char rest : { 8, 6, 0, 0, 0, 0, 0, 0, 0 }) bytes.push_back(rest);
    return bytes;
}

// The start of a BMP, GIF or QOI file whose header gives this size: raylib
// would allocate the whole picture before finding the pixels missing
static std::vector<unsigned char> ImageHeader(const std::string &format, unsigned int width, unsigned int height)
{
    // Appends the lowest `size` bytes of value, lowest first: value 514 with size 4 gives 02 02 00
    // 00.
    auto little = [](std::vector<unsigned char> &bytes, unsigned int value, int size) {
        for (int i = 0; i < size; i++) bytes.push_back((unsigned char)(value >> (8*i)));
    };
    // The format tag itself becomes the file's first bytes: the tests pass "BM", "GIF89a" and
    // "qoif".
    std::vector<unsigned char> bytes(format.begin(), format.end());
    // BMP fields are four- and two-byte little-endian values; width and height each take four
    // bytes, so 131072 goes in as 00 00 02 00.
    if (format == "BM") {
        little(bytes, 54, 4);
        little(bytes, 0, 4);
        little(bytes, 54, 4);
        for (unsigned int value : { 40u, width, height }) little(bytes, value, 4);
        little(bytes, 1, 2);
        little(bytes, 32, 2);
        // Six zero fields close the header; no pixel bytes follow, though the offset fields
        // written above point past the header.
        for (int i = 0; i < 6; i++) little(bytes, 0, 4);
    } else if (format == "GIF89a") {
        // GIF stores each dimension in two bytes, so nothing wider or taller than 65535 fits,
        // which is the size the GIF case asks for.
        little(bytes, width, 2);
        little(bytes, height, 2);
        little(bytes, 0, 3);
    } else {
        // Any other tag gets both dimensions as four bytes with the highest first, like the PNG
        // header above.
        for (unsigned int value : { width, height }) {
            for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back((unsigned char)(value >> shift));
        }
        little(bytes, 0x0004, 2);
    }
    return bytes;
}

// ---- the palette order shared with the tool ----

struct PaletteCase {
    // Shown by PrintTo as the test's parameter name.
    const char *name;
    // Builds a fresh palette image for each run; the test unloads what it returns.
    std::function<Image(void)> make;
    size_t colours;             // How many indices have a colour
};

// Lets gtest print a case by its name in failure messages instead of dumping the struct's bytes.
static void PrintTo(const PaletteCase &c, std::ostream *os) { *os << c.name; }

class PackPaletteOrder : public ::testing::TestWithParam<PaletteCase> {};

// Index i has the colour the tool's strip gives it, and every index past the list is drawn black by the tool
TEST_P(PackPaletteOrder, IsTheToolsStrip)
{
    // A new image for this case; it is unloaded at the end along with the strip.
    Image image = GetParam().make();
    // The colour list the pack code reads from the palette image, in index order.
    std::vector<Color> colours = PaletteColours(image);
    // The strip the tool builds from the same image: pixel i of its first row is the colour drawn
    // for index i.
    Image strip = BuildPaletteStrip(image);
    EXPECT_EQ(colours.size(), GetParam().colours);
    for (int i = 0; i < MAX_PALETTE_COLORS; i++) {
        // Indices at or past the strip's width read as black, the colour the tool draws for them.
        Color drawn = (i < strip.width)? PixelAt(strip, i, 0) : BLACK;
        // The first colours.size() indices must agree one by one; past that point the strip itself
        // must hold black or be too short to reach.
        if (i < (int)colours.size()) EXPECT_TRUE(SameColor(colours[i], drawn)) << "index " << i;
        else EXPECT_TRUE(SameColor(drawn, BLACK)) << "index " << i;
    }
    // Both images belong to this test, so both are released here.
    UnloadImage(strip);
    UnloadImage(image);
}

// The expected counts trace the reading rules: 12 colours then transparent padding give 12, a
// 21-colour row is capped at 16, an 8-wide two-row image gives only the 8 of its first row, and
// the sparse 6 x 3 image of five drawn pixels, red twice and two blues differing only in alpha,
// must give 4.
INSTANTIATE_TEST_SUITE_P(Cases, PackPaletteOrder, ::testing::Values(
    PaletteCase{ "one row of 16", []() { return RowImage(FixtureColours(), 16, BLANK); }, 16 },
    PaletteCase{ "padded with transparent pixels", []() {
            // Only the first 12 fixture colours are kept; RowImage then fills the row out to 16
            // pixels with BLANK.
            std::vector<Color> colours = FixtureColours();
            colours.resize(12);
            return RowImage(colours, 16, BLANK);
        }, 12 },
    PaletteCase{ "repeats and gaps", []() {
            Image image = GenImageColor(6, 3, BLANK);
            ImageDrawPixel(&image, 5, 0, RED);
            ImageDrawPixel(&image, 0, 1, GREEN);
            ImageDrawPixel(&image, 1, 1, RED);
            ImageDrawPixel(&image, 2, 2, Color{ 0, 0, 255, 100 });
            ImageDrawPixel(&image, 3, 2, Color{ 0, 0, 255, 255 });
            return image;
        }, 4 },
    PaletteCase{ "two rows, narrower than its colours", []() {
            Image image = GenImageColor(8, 2, BLANK);
            std::vector<Color> colours = FixtureColours();
            for (int i = 0; i < 16; i++) ImageDrawPixel(&image, i%8, i/8, colours[i]);
            return image;
        }, 8 },
    PaletteCase{ "more than 16 colours", []() {
            std::vector<Color> colours = FixtureColours();
            for (int i = 0; i < 5; i++) colours.push_back(Color{ 255, 255, (unsigned char)(10*i), 255 });
            return RowImage(colours, 21, BLANK);
        }, 16 }
));

// ---- check ----

// A clean pack in folder/pack: a body using every index, eyes, a nose, one palette
static std::string CleanPack(const char *name)
{
    // Each call makes its own temporary folder, so the test cases never share damage done by
    // another.
    std::string folder = MakeTempFolder(name);
    std::string pack = folder + "/pack/";
    // The palettes folder is spelled "palletes" here, the name the check reports and the tool
    // reads.
    for (const char *sub : { "body", "eyes", "nose", "palletes" }) fs::create_directories(pack + sub);
    // Rows 0 to 7 hold all 16 indices, which makes the clean report say "indices used: 0-15".
    WritePng(pack + "body/b.png", IndexRamp(AVATAR_SIZE, AVATAR_SIZE, 0, 8));
    Image eyes = GenImageColor(AVATAR_SIZE, AVATAR_SIZE, BLANK);
    // One row of eyes at y = 30 with index 10 + x%3: x = 20 gives 12, x = 21 gives 10, so indices
    // 10 to 12 appear.
    for (int x = 20; x < 44; x++) ImageDrawPixel(&eyes, x, 30, IndexColor(10 + x%3));
    WritePng(pack + "eyes/e.png", eyes);
    Image nose = GenImageColor(AVATAR_SIZE, AVATAR_SIZE, BLANK);
    // A single covered pixel of index 13, enough for the nose folder to hold one readable trait.
    ImageDrawPixel(&nose, 32, 36, IndexColor(13));
    WritePng(pack + "nose/n.png", nose);
    // The palette holds all 16 fixture colours, as many as the body's indices need.
    WritePng(pack + "palletes/p.png", RowImage(FixtureColours(), 16, BLANK));
    // Without the shader the check warns and --strict fails, so the clean pack must carry it.
    fs::copy_file(RepoResources() + "/palette.fs", pack + "palette.fs");
    // The temporary folder is returned, not the pack, because the checks run in that folder and
    // name the pack as "pack".
    return folder;
}

static void DrawInto(const std::string &path, int x, int y, Color colour)
{
    // Loads the file the pack already holds, so only one pixel of the layer changes.
    Image image = LoadImage(path.c_str());
    // Converted to 8-bit RGBA so the pixel is stored with exactly the given channels, alpha
    // included, before the PNG is written again.
    ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    ImageDrawPixel(&image, x, y, colour);
    WritePng(path, image);
}

struct CheckCase {
    const char *name;
    // Receives the pack path with its trailing slash, so lambdas append names such as
    // "body/b.png".
    std::function<void(const std::string &pack)> breakPack;
    // In the cases, 1 means at least one error was found and 0 means none.
    int status;                             // Plain check's exit code
    // Warnings alone give 0 in a plain check but 1 with --strict, as the warning cases record.
    int strictStatus;                       // With --strict
    // Each entry only has to appear somewhere in stdout; order and the other text are not checked.
    std::vector<std::string> lines;         // Text each expected in the report
};

static void PrintTo(const CheckCase &c, std::ostream *os) { *os << c.name; }

class PackCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PackCheck, NamesEachProblemWithItsFileAndFirstPixel)
{
    // Bound by reference to the parameter that gtest keeps for the whole test.
    const CheckCase &c = GetParam();
    // A fresh clean pack for every case, damaged by that case only.
    std::string folder = CleanPack("pack-check");
    c.breakPack(folder + "/pack/");
    // Run in the temporary folder, so "pack" is found there and reported as "pack/".
    ProgramRun run = RunPack({ "check", "pack" }, folder);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // Every expected line is checked, and the report is printed in full when one is missing.
    for (const std::string &line : c.lines) EXPECT_TRUE(Has(run.out, line)) << "missing: " << line << "\nin:\n" << run.out;
    // The same damaged pack checked again with --strict; only the exit code is compared this time.
    ProgramRun strict = RunPack({ "check", "--strict", "pack" }, folder);
    EXPECT_EQ(strict.status, c.strictStatus) << strict.out;
}

// Taken together the cases cover unreadable files, oversized headers caught by their content
// whatever the file name, layers off the avatar size, off-level greys, short or long palettes,
// trait names and weights, a missing shader and missing or empty folders; fully transparent pixels
// of any colour stay allowed.
INSTANTIATE_TEST_SUITE_P(Cases, PackCheck, ::testing::Values(
    CheckCase{ "clean", [](const std::string &) {}, 0, 0,
        { "images: body 1, eyes 1, nose 1, palletes 1", "indices used: 0-15", "combinations: 1 (1 x 1 x 1 x 1)", "pack/: 0 errors, 0 warnings" } },
    CheckCase{ "text file among the layers", [](const std::string &p) { WriteText(p + "body/notes.txt", "a note"); }, 1, 1,
        { "error: body/notes.txt: not a readable image", "pack/: 1 error, 0 warnings" } },
    CheckCase{ "text named .png", [](const std::string &p) { WriteText(p + "eyes/fake.png", "not a picture"); }, 1, 1,
        { "error: eyes/fake.png: not a readable image" } },
    CheckCase{ "empty file", [](const std::string &p) { WriteText(p + "nose/empty.png", ""); }, 1, 1,
        { "error: nose/empty.png: an empty file" } },
    CheckCase{ "zero-size image", [](const std::string &p) { WriteBytes(p + "body/zero.png", PngHeader(0, 0)); }, 1, 1,
        { "error: body/zero.png: not a readable image" } },
    CheckCase{ "huge image", [](const std::string &p) { WriteBytes(p + "body/huge.png", PngHeader(100000, 100000)); }, 1, 1,
        { "error: body/huge.png: 100000 x 100000 pixels: too large to read (more than 4096 x 4096), so not checked" } },
    // Every format raylib reads has its size checked first, and by what the file holds, not its name
    CheckCase{ "huge BMP", [](const std::string &p) { WriteBytes(p + "body/huge.bmp", ImageHeader("BM", 131072, 514)); }, 1, 1,
        { "error: body/huge.bmp: 131072 x 514 pixels: too large to read (more than 4096 x 4096), so not checked" } },
    CheckCase{ "huge GIF", [](const std::string &p) { WriteBytes(p + "eyes/huge.gif", ImageHeader("GIF89a", 65535, 65535)); }, 1, 1,
        { "error: eyes/huge.gif: 65535 x 65535 pixels: too large to read" } },
    CheckCase{ "huge QOI", [](const std::string &p) { WriteBytes(p + "nose/huge.qoi", ImageHeader("qoif", 20000, 20000)); }, 1, 1,
        { "error: nose/huge.qoi: 20000 x 20000 pixels: too large to read" } },
    CheckCase{ "huge BMP named .png", [](const std::string &p) { WriteBytes(p + "body/wide.png", ImageHeader("BM", 100000, 200)); }, 1, 1,
        { "error: body/wide.png: 100000 x 200 pixels: too large to read" } },
    // A format the decoder would guess without a signature: 27 bytes of a TGA header declaring 1025 x 65024 pixels
    CheckCase{ "TGA header named .jpg", [](const std::string &p) {
            // These bytes are written as they stand under a .jpg name; the case expects only "not
            // a readable image", with no size in the message, unlike the signed formats above.
            WriteBytes(p + "body/guess.jpg", { 0x66, 0, 3, 0x94, 0x69, 0x71, 0x10, 0, 1, 0, 0, 0, 1, 4, 0, 0xfe, 0x10, 0x10, 0xe6, 0, 0, 6, 0, 0, 0, 0, 1 });
        }, 1, 1,
        { "error: body/guess.jpg: not a readable image" } },
    CheckCase{ "folder among the layers", [](const std::string &p) { fs::create_directories(p + "body/more"); }, 1, 1,
        { "error: body/more: a folder, not an image" } },
    CheckCase{ "layer larger than the avatar", [](const std::string &p) { WritePng(p + "body/big.png", IndexRamp(80, 70, 0, 70)); }, 0, 1,
        { "warning: body/big.png: 80 x 70, not 64 x 64: the tool clips it to its top-left 64 x 64" } },
    CheckCase{ "layer smaller than the avatar", [](const std::string &p) { WritePng(p + "nose/small.png", IndexRamp(32, 16, 0, 16)); }, 0, 1,
        { "warning: nose/small.png: 32 x 16, not 64 x 64: the tool draws it in the avatar's top-left corner" } },
    CheckCase{ "pixels not grey", [](const std::string &p) {
            // (200, 30, 30) breaks R = G = B; the report's index is R/16 = 200/16 = 12, which it
            // names pupil.
            DrawInto(p + "body/b.png", 5, 7, Color{ 200, 30, 30, 255 });
            // (10, 10, 12) is off-grey only in blue, so the count reaches 2 while the first pixel,
            // in row order, stays (5, 7).
            DrawInto(p + "body/b.png", 6, 7, Color{ 10, 10, 12, 255 });
        }, 1, 1,
        { "error: body/b.png (5, 7): 2 pixels not grey (R = G = B), the first (200, 30, 30, 255); the tool draws each as index R/16, here 12 (pupil)" } },
    CheckCase{ "grey between index levels", [](const std::string &p) { DrawInto(p + "eyes/e.png", 9, 2, Color{ 100, 100, 100, 255 }); }, 1, 1,
        { "error: eyes/e.png (9, 2): 1 grey pixel not at 16 x index + 8, the first grey 100; the tool draws it as index 6 (hair light), grey 104" } },
    CheckCase{ "a covered-nothing pixel of any colour is fine", [](const std::string &p) { DrawInto(p + "eyes/e.png", 9, 2, Color{ 250, 0, 0, 0 }); }, 0, 0,
        { "pack/: 0 errors, 0 warnings" } },
    CheckCase{ "palette of fewer colours", [](const std::string &p) { WritePng(p + "palletes/p.png", RowImage({ RED, GREEN, BLUE, YELLOW }, 4, BLANK)); }, 1, 1,
        { "error: palletes/p.png: 4 colours, fewer than the layers use (indices up to 15)",
          "error: body/b.png (16, 0): index 4 (hair shadow) has no colour in palletes/p.png: drawn opaque black",
          "error: body/b.png (60, 0): index 15 (shine) has no colour in palletes/p.png" } },
    CheckCase{ "palette narrower than its colours", [](const std::string &p) {
            // Eight pixels wide with the 16 colours over two rows, so only the first row's 8 are
            // read.
            Image image = GenImageColor(8, 2, BLANK);
            std::vector<Color> colours = FixtureColours();
            // Colour i goes to (i%8, i/8): colour 9 lands at (1, 1), out of the row that is read.
            for (int i = 0; i < 16; i++) ImageDrawPixel(&image, i%8, i/8, colours[i]);
            // The body uses index 8 first at x = 32, since 32/4 = 8, which is the pixel the
            // expected error names.
            WritePng(p + "palletes/p.png", image);
        }, 1, 1,
        { "error: palletes/p.png: 8 colours (the image is only 8 pixels wide), fewer than the layers use (indices up to 15)",
          "error: body/b.png (32, 0): index 8 (clothes) has no colour in palletes/p.png" } },
    CheckCase{ "palette of more than 16 colours", [](const std::string &p) {
            // Four extra yellows follow the 16 fixture colours, making a 20-colour row.
            std::vector<Color> colours = FixtureColours();
            for (int i = 0; i < 4; i++) colours.push_back(Color{ 255, 255, (unsigned char)(10*i), 255 });
            // The warning points at (16, 0), the first colour past the 16 that are used.
            WritePng(p + "palletes/p.png", RowImage(colours, 20, BLANK));
        }, 0, 1,
        { "warning: palletes/p.png (16, 0): 20 colours: only the first 16 are used" } },
    CheckCase{ "trait names differing only in case", [](const std::string &p) { fs::copy_file(p + "body/b.png", p + "body/B.png"); }, 0, 1,
        { "warning: body/b.png: the same trait name as body/B.png" } },
    CheckCase{ "weight that is not a number", [](const std::string &p) { fs::copy_file(p + "body/b.png", p + "body/wizard#lots.png"); }, 1, 1,
        { "error: body/wizard#lots.png: the weight after '#' is not a number from 0 to 1000000" } },
    CheckCase{ "weight of a file that is no trait", [](const std::string &p) { WriteText(p + "body/wizard#lots.png", "a note"); }, 1, 1,
        { "error: body/wizard#lots.png: not a readable image", "pack/: 1 error, 0 warnings" } },
    CheckCase{ "every trait of a layer weighing 0", [](const std::string &p) { fs::rename(p + "nose/n.png", p + "nose/n#0.png"); }, 1, 1,
        { "error: nose/: every trait weighs 0 (#0), so none is ever drawn" } },
    CheckCase{ "no palette shader", [](const std::string &p) { fs::remove(p + "palette.fs"); }, 0, 1,
        { "warning: palette.fs: no such file: the tool needs its palette shader", "pack/: 0 errors, 1 warning" } },
    CheckCase{ "a folder for the palette shader", [](const std::string &p) { fs::remove(p + "palette.fs"); fs::create_directory(p + "palette.fs"); },
        0, 1, { "warning: palette.fs: not a regular file: the tool needs its palette shader" } },
    CheckCase{ "weights that read", [](const std::string &p) { fs::copy_file(p + "body/b.png", p + "body/rare#0.25.png"); }, 0, 0,
        { "pack/: 0 errors, 0 warnings", "combinations: 2 (2 x 1 x 1 x 1)" } },
    CheckCase{ "trait names differing only in weight", [](const std::string &p) { fs::copy_file(p + "body/b.png", p + "body/b#5.png"); }, 0, 1,
        { "warning: body/b.png: the same trait name as body/b#5.png (names differ only in case, extension or weight)" } },
    CheckCase{ "empty layer folder", [](const std::string &p) { fs::remove(p + "nose/n.png"); }, 1, 1,
        { "error: nose/: no files: avatars are drawn without nose layers", "images: body 1, eyes 1, nose 0, palletes 1" } },
    CheckCase{ "layer folder of unreadable files", [](const std::string &p) { WriteText(p + "nose/n.png", "gone"); }, 1, 1,
        { "error: nose/: no readable image: avatars are drawn without nose layers" } },
    CheckCase{ "missing layer folder", [](const std::string &p) { fs::remove_all(p + "eyes"); }, 1, 1,
        { "error: eyes/: no such folder: avatars are drawn without eyes layers" } },
    CheckCase{ "no palettes", [](const std::string &p) { fs::remove(p + "palletes/p.png"); }, 1, 1,
        { "error: palletes/: no files: the tool uses a built-in grey palette" } }
));

// A rules file for vormikx64-batch --rules, read against the pack's traits as the batch reads it
TEST(PackCheckRules, AreReadAgainstThePacksTraits)
{
    // Each case gives the rules text, the exit code expected and text that must be in stdout;
    // errors are reported as "rules.txt: " followed by file:line.
    const struct { const char *rules; int status; const char *says; } CASES[] = {
        { "# fine\nnever body=b* palette=p\n", 0, "pack/: 0 errors, 0 warnings" },
        { "never body=b eyes=x*\n", 1, "error: rules.txt: rules.txt:1:" },
        { "never body=b\n", 1, "error: rules.txt: rules.txt:1:" },
        { "\nalways body=b eyes=e\n", 1, "error: rules.txt: rules.txt:2:" },
    };
    for (const auto &test : CASES) {
        // A clean pack per case, so the rules are always read against the same traits: body b,
        // eyes e, nose n, palette p.
        std::string folder = CleanPack("pack-rules");
        // Written beside the pack and passed by the relative name, which is how the errors name
        // it.
        WriteText(folder + "/rules.txt", test.rules);
        ProgramRun run = RunPack({ "check", "pack", "--rules", "rules.txt" }, folder);
        // The rules text goes into the failure message, showing which case broke.
        EXPECT_EQ(run.status, test.status) << test.rules << run.out << run.err;
        EXPECT_TRUE(Has(run.out, test.says)) << test.rules << run.out;
    }
}

TEST(PackCheckReport, JsonHoldsTheSameFindingsAndSummary)
{
    // The same two problems as the text cases, one error and one warning, are reported as JSON
    // objects here.
    std::string folder = CleanPack("pack-json");
    // One off-grey pixel, so the message is singular: "1 pixel not grey".
    DrawInto(folder + "/pack/body/b.png", 5, 7, Color{ 200, 30, 30, 255 });
    // Adds a second nose trait that is readable but smaller than the avatar, raising the nose
    // count to 2.
    WritePng(folder + "/pack/nose/small.png", IndexRamp(32, 16, 0, 16));
    ProgramRun run = RunPack({ "check", "--json", "pack" }, folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.out, "{\"level\":\"error\",\"kind\":\"not-grey\",\"file\":\"body/b.png\",\"x\":5,\"y\":7,\"message\":\"1 pixel not grey")) << run.out;
    EXPECT_TRUE(Has(run.out, "{\"level\":\"warning\",\"kind\":\"size\",\"file\":\"nose/small.png\",\"message\":")) << run.out;
    // Both nose files, n.png and small.png, are counted and read.
    EXPECT_TRUE(Has(run.out, "\"nose\":{\"files\":2,\"readable\":2}")) << run.out;
    // 1 body x 1 eyes x 2 noses x 1 palette gives 2 combinations, and the summary closes with one
    // error and one warning.
    EXPECT_TRUE(Has(run.out, "\"combinations\":2},\"errors\":1,\"warnings\":1}")) << run.out;
}

TEST(PackCheckReport, OurOwnPackIsClean)
{
    // The folder is empty and only gives the run somewhere to start; the pack itself is named by
    // its full path.
    std::string folder = MakeTempFolder("pack-ours");
    // --strict, so even a single warning in the repository's own pack fails this test.
    ProgramRun run = RunPack({ "check", "--strict", RepoResources() }, folder);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "images: body 12, eyes 12, nose 10, palletes 16")) << run.out;
    EXPECT_TRUE(Has(run.out, "indices used: 0-15")) << run.out;
    // 12 x 12 x 10 x 16 = 23040 avatars from the shipped pack.
    EXPECT_TRUE(Has(run.out, "combinations: 23040 (12 x 12 x 10 x 16)")) << run.out;
    // Matched from the colon on, since the summary starts with the pack's path, which differs from
    // machine to machine.
    EXPECT_TRUE(Has(run.out, ": 0 errors, 0 warnings")) << run.out;
}

// ---- import and paint ----

// A layer drawn in colour: pixel (x, y) in palette colour (x + y) % 16, some half
// covered, the top rows left uncovered
static Image ColourLayer(const std::vector<Color> &palette)
{
    // Rows 0 to 3 are never drawn and stay transparent.
    Image image = GenImageColor(AVATAR_SIZE, AVATAR_SIZE, BLANK);
    for (int y = 4; y < AVATAR_SIZE; y++) {
        for (int x = 0; x < AVATAR_SIZE; x++) {
            // The palette entry is chosen by (x + y) % size: (7, 4) gets colour 11.
            Color colour = palette[(x + y)%palette.size()];
            // Alpha 130 wherever x*y is a multiple of 7, which covers all of column 0 and (7, 4);
            // (1, 4) gives 4 and stays opaque.
            colour.a = ((x*y)%7 == 0)? 130 : 255;
            ImageDrawPixel(&image, x, y, colour);
        }
    }
    return image;
}

static Image LoadRgba(const std::string &path)
{
    // A failed load leaves data NULL; that image is returned unconverted, so a caller's size check
    // fails instead of reading pixels.
    Image image = LoadImage(path.c_str());
    // Converted to 8-bit RGBA so PixelAt and byte comparisons see four bytes per pixel in one
    // layout.
    if (image.data != NULL) ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    return image;
}

// A folder with the fixture palette as palette.png and a colour layer as art.png
static std::string ImportFolder(const char *name)
{
    std::string folder = MakeTempFolder(name);
    // The 16 fixture colours as palette.png, the file each import in these tests names with
    // --palette.
    WritePng(folder + "/palette.png", RowImage(FixtureColours(), 16, BLANK));
    // A layer using only palette colours, so a plain import needs no --nearest.
    WritePng(folder + "/art.png", ColourLayer(FixtureColours()));
    return folder;
}

TEST(PackImport, ExactColoursBecomeTheirIndexGreysWithCoverageKept)
{
    std::string folder = ImportFolder("pack-import");
    // Relative names, resolved in the temporary folder; the converted layer keeps its file name
    // under layers/.
    ProgramRun run = RunPack({ "import", "--palette", "palette.png", "--out", "layers", "art.png" }, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "art.png -> layers/art.png")) << run.out;
    // The colour art is read back for its alpha, which the imported layer must keep pixel for
    // pixel.
    Image drawn = LoadRgba(folder + "/art.png");
    Image layer = LoadRgba(folder + "/layers/art.png");
    // A failed load gives width 0, so this stops before any pixel is read.
    ASSERT_EQ(layer.width, AVATAR_SIZE);
    int wrong = 0;
    for (int y = 0; y < AVATAR_SIZE; y++) {
        for (int x = 0; x < AVATAR_SIZE; x++) {
            // Rows above 4 were never drawn; below them, colour (x + y)%16 of the palette must
            // have become the grey of index (x + y)%16.
            Color want = (y < 4)? BLANK : IndexColor((x + y)%16);
            // Coverage is carried over: the 130 of half-covered pixels must stay 130.
            want.a = PixelAt(drawn, x, y).a;
            // Mismatches are counted rather than asserted one by one, so a broken import gives one
            // failure, not thousands.
            if (!SameColor(PixelAt(layer, x, y), want)) wrong++;
        }
    }
    EXPECT_EQ(wrong, 0);
    UnloadImage(drawn);
    UnloadImage(layer);
}

TEST(PackImport, ForeignColoursAreListedAndNothingIsWritten)
{
    std::string folder = ImportFolder("pack-foreign");
    // Two pixels with the same RGB but different alpha are reported as one colour of 2 pixels, so
    // a colour is matched on RGB alone.
    DrawInto(folder + "/art.png", 4, 5, Color{ 1, 2, 3, 255 });
    DrawInto(folder + "/art.png", 9, 5, Color{ 1, 2, 3, 90 });
    // Shown as #FA00FA: each channel in two hex digits, 250 being FA.
    DrawInto(folder + "/art.png", 10, 30, Color{ 250, 0, 250, 255 });
    ProgramRun run = RunPack({ "import", "--palette", "palette.png", "--out", "layers", "art.png" }, folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.err, "art.png: colour #010203 is not in the palette: 2 pixels, first (4, 5)")) << run.err;
    EXPECT_TRUE(Has(run.err, "art.png: colour #FA00FA is not in the palette: 1 pixel, first (10, 30)")) << run.err;
    // The error output points to --nearest as the option for colours outside the palette.
    EXPECT_TRUE(Has(run.err, "--nearest")) << run.err;
    // Any colour outside the palette stops the whole file; no partial layer is written.
    EXPECT_EQ(CountFiles(folder + "/layers"), 0);
}

TEST(PackImport, NearestMapsForeignColoursToTheClosestAndSaysHowMany)
{
    std::string folder = ImportFolder("pack-nearest");
    std::vector<Color> palette = FixtureColours();
    // Fixture colour 3 is (45, 170, 61); after the shifts below it becomes (48, 170, 59).
    Color nearThree = palette[3];
    nearThree.r += 3;
    // Neighbouring fixture colours differ by 15, 10 and 7 per channel, so this pixel stays closest
    // to colour 3.
    nearThree.b -= 2;
    DrawInto(folder + "/art.png", 4, 5, nearThree);
    // Colour 12 is (180, 80, 124); blue one higher and alpha 200, to show the alpha survives the
    // move.
    DrawInto(folder + "/art.png", 7, 40, Color{ palette[12].r, palette[12].g, (unsigned char)(palette[12].b + 1), 200 });
    ProgramRun run = RunPack({ "import", "--nearest", "--palette", "palette.png", "--out", "layers", "art.png" }, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    // Both moved pixels are counted in one note on stdout.
    EXPECT_TRUE(Has(run.out, "(2 pixels moved to the nearest palette colour)")) << run.out;
    Image layer = LoadRgba(folder + "/layers/art.png");
    EXPECT_TRUE(SameColor(PixelAt(layer, 4, 5), IndexColor(3)));
    Color moved = IndexColor(12);
    // Nearest mapping changes only the grey; the pixel's own alpha of 200 is kept.
    moved.a = 200;
    EXPECT_TRUE(SameColor(PixelAt(layer, 7, 40), moved));
    UnloadImage(layer);
}

TEST(PackImport, AnExistingLayerIsReplacedOnlyWithForce)
{
    std::string folder = ImportFolder("pack-force");
    fs::create_directories(folder + "/layers");
    // A text file stands where the output goes, so replacing it is seen in the content.
    WriteText(folder + "/layers/art.png", "an earlier layer");
    std::vector<std::string> args = { "import", "--palette", "palette.png", "--out", "layers", "art.png" };
    ProgramRun kept = RunPack(args, folder);
    EXPECT_EQ(kept.status, 1);
    // The refusal names the output file and the option that allows replacing it.
    EXPECT_TRUE(Has(kept.err, "layers/art.png: already there; --force replaces it")) << kept.err;
    // The earlier content is untouched after the refused run.
    EXPECT_EQ(ReadText(folder + "/layers/art.png"), "an earlier layer");
    // The same command again, now with --force.
    args.push_back("--force");
    ProgramRun replaced = RunPack(args, folder);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    Image layer = LoadRgba(folder + "/layers/art.png");
    // The text file has become a real 64-wide layer.
    EXPECT_EQ(layer.width, AVATAR_SIZE);
    UnloadImage(layer);
    // After the replacement the output folder holds only art.png, with no leftover file beside it.
    EXPECT_EQ(EntryNames(folder + "/layers"), std::vector<std::string>{ "art.png" });
}

// Every layer of our pack painted in our first palette and imported back is the very same pixels
TEST(PackPaint, ImportOfPaintGivesBackEveryLayerOfOurPack)
{
    std::string folder = MakeTempFolder("pack-roundtrip");
    // Full path to the repository palette, so the runs from the temporary folder can read it.
    std::string palette = RepoResources() + "/palletes/palette_00.png";
    int compared = 0;
    for (const char *kind : { "body", "eyes", "nose" }) {
        std::vector<std::string> files;
        // The shipped layers are named by full path; their file names are reused below for the
        // painted copies.
        for (const std::string &name : EntryNames(RepoResources() + "/" + kind)) files.push_back(RepoResources() + "/" + kind + "/" + name);
        // Each kind is painted into its own colour/ subfolder, keeping the file names.
        std::vector<std::string> paint = { "paint", "--palette", palette, "--out", std::string("colour/") + kind };
        paint.insert(paint.end(), files.begin(), files.end());
        ProgramRun painted = RunPack(paint, folder);
        ASSERT_EQ(painted.status, 0) << painted.err;
        std::vector<std::string> import = { "import", "--palette", palette, "--out", std::string("back/") + kind };
        // Import reads the painted files by relative path and writes under back/, so the three
        // copies of a layer share its name.
        for (const std::string &name : EntryNames(RepoResources() + "/" + kind)) import.push_back(std::string("colour/") + kind + "/" + name);
        ProgramRun imported = RunPack(import, folder);
        ASSERT_EQ(imported.status, 0) << imported.err;
        for (const std::string &name : EntryNames(RepoResources() + "/" + kind)) {
            Image original = LoadRgba(RepoResources() + "/" + kind + "/" + name);
            Image colour = LoadRgba(folder + "/colour/" + kind + "/" + name);
            Image back = LoadRgba(folder + "/back/" + kind + "/" + name);
            // Sizes are asserted first, so the memcmp below never reads past a smaller image.
            ASSERT_EQ(back.width, original.width) << name;
            ASSERT_EQ(back.height, original.height) << name;
            // Byte-for-byte equality of the RGBA data: every grey and alpha must survive the trip
            // through colour.
            EXPECT_EQ(0, memcmp(original.data, back.data, (size_t)original.width*original.height*4)) << kind << "/" << name;
            // The painted layer really is in colour, not greys
            EXPECT_NE(0, memcmp(original.data, colour.data, (size_t)original.width*original.height*4)) << kind << "/" << name;
            UnloadImage(original);
            UnloadImage(colour);
            UnloadImage(back);
            // Counts every layer compared, so an empty folder cannot pass in silence.
            compared++;
        }
    }
    // 12 + 12 + 10 layers, the counts the shipped pack's check reports for body, eyes and nose.
    EXPECT_EQ(compared, 12 + 12 + 10);
}

TEST(PackPaint, GreysOffTheLevelsAndIndicesPastThePaletteAreRefused)
{
    std::string folder = MakeTempFolder("pack-paint");
    // A 4-colour palette, so only indices 0 to 3 can be painted.
    WritePng(folder + "/palette.png", RowImage({ RED, GREEN, BLUE, YELLOW }, 4, BLANK));
    // A single covered row, y = 2, holding all 16 indices, four columns each.
    Image layer = IndexRamp(AVATAR_SIZE, AVATAR_SIZE, 2, 3);
    // Grey 100 sits off the 16 x index + 8 levels, which 104 (index 6) would sit on.
    ImageDrawPixel(&layer, 0, 10, Color{ 100, 100, 100, 255 });
    WritePng(folder + "/layer.png", layer);
    ProgramRun run = RunPack({ "paint", "--palette", "palette.png", "--out", "colour", "layer.png" }, folder);
    EXPECT_EQ(run.status, 1);
    // Index 4's grey is 16*4 + 8 = 72, #484848; it fills x = 16 to 19, so 4 pixels, first at (16,
    // 2).
    EXPECT_TRUE(Has(run.err, "layer.png: colour #484848 is index 4 (hair shadow), past the palette's 4 colours: 4 pixels, first (16, 2)")) << run.err;
    // 100 is 0x64, hence #646464.
    EXPECT_TRUE(Has(run.err, "layer.png: colour #646464 is not an index grey (R = G = B = 16 x index + 8): 1 pixel, first (0, 10)")) << run.err;
    // Any refused pixel stops the file, so nothing reaches the output folder.
    EXPECT_EQ(CountFiles(folder + "/colour"), 0);
}

// Unreadable inputs are reported by name and the other files still go through
TEST(PackImport, BadFilesAreReportedAndTheRestConverted)
{
    std::string folder = ImportFolder("pack-badfiles");
    // Text under a .png name, one of three kinds of bad input beside missing.png, which is never
    // created.
    WriteText(folder + "/notes.png", "not a picture");
    // Declares 70000 x 70000 but holds no pixels, and must be turned down by its size.
    WriteBytes(folder + "/huge.png", PngHeader(70000, 70000));
    // The bad inputs come first and art.png last, so the good file is converted after the
    // failures.
    ProgramRun run = RunPack({ "import", "--palette", "palette.png", "--out", "layers", "notes.png", "missing.png", "huge.png", "art.png" }, folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.err, "notes.png: not a readable image")) << run.err;
    EXPECT_TRUE(Has(run.err, "missing.png: no such file")) << run.err;
    EXPECT_TRUE(Has(run.err, "huge.png: 70000 x 70000 pixels: too large to read")) << run.err;
    // The exit code is 1 when any file fails, while the others are still written.
    EXPECT_TRUE(Has(run.err, "3 of 4 files not written")) << run.err;
    // Only the readable art.png reached the output folder.
    EXPECT_EQ(EntryNames(folder + "/layers"), std::vector<std::string>{ "art.png" });
}

// ---- new ----

TEST(PackNew, MakesAStarterPackThatCheckPassesWithNotesForArtists)
{
    std::string folder = MakeTempFolder("pack-new");
    // The repository pack appears in the working folder as resources, the name the starter pack is
    // made from in this run.
    fs::create_symlink(RepoResources(), folder + "/resources");
    ProgramRun made = RunPack({ "new", "art" }, folder);
    ASSERT_EQ(made.status, 0) << made.err;
    ProgramRun check = RunPack({ "check", "--strict", "art" }, folder);
    EXPECT_EQ(check.status, 0) << check.out;
    // 3 x 3 x 3 x 2 = 54 combinations in the starter pack.
    EXPECT_TRUE(Has(check.out, "combinations: 54 (3 x 3 x 3 x 2)")) << check.out;
    std::string notes = ReadText(folder + "/art/README.txt");
    EXPECT_TRUE(Has(notes, "16 x index + 8")) << notes;
    // Index 0 is grey 16*0 + 8 = 8, the first line of the table in the notes.
    EXPECT_TRUE(Has(notes, "   0  grey   8  outline\n")) << notes;
    // Index 15 is grey 16*15 + 8 = 248, the last line.
    EXPECT_TRUE(Has(notes, "  15  grey 248  shine\n")) << notes;
    // A whole resources folder: the shader the tool needs is there too
    EXPECT_TRUE(fs::exists(folder + "/art/palette.fs"));

    // Running new again on the same name must refuse, with a usage-level code of 2.
    ProgramRun again = RunPack({ "new", "art" }, folder);
    EXPECT_EQ(again.status, 2);
    EXPECT_TRUE(Has(again.err, "art is there already")) << again.err;
}

// ---- arguments ----

struct ArgumentCase {
    const char *name;
    // Given exactly as on the command line, without the program name.
    std::vector<std::string> args;
    // 2 for wrong or missing arguments, 1 for a failure found in the data, 0 for help and version.
    int status;
    // Matched against stdout and stderr together, since help goes to one and errors to the other.
    const char *message;        // Text expected in stdout or stderr
};

static void PrintTo(const ArgumentCase &c, std::ostream *os) { *os << c.name; }

class PackArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(PackArguments, AnswerWithTheirExitCode)
{
    const ArgumentCase &c = GetParam();
    // A folder holding palette.png and art.png, so the arguments naming them refer to real files.
    std::string folder = ImportFolder("pack-args");
    ProgramRun run = RunPack(c.args, folder);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_TRUE(Has(run.out + run.err, c.message)) << run.out << run.err;
    // No case may create the output folder, whether it failed on its arguments or only printed
    // help.
    EXPECT_FALSE(fs::exists(folder + "/layers"));
}

INSTANTIATE_TEST_SUITE_P(Cases, PackArguments, ::testing::Values(
    ArgumentCase{ "help", { "--help" }, 0, "check" },
    ArgumentCase{ "version", { "--version" }, 0, "vormikx64-pack 1." },
    ArgumentCase{ "subcommand help", { "import", "--help" }, 0, "--nearest" },
    ArgumentCase{ "no subcommand", {}, 2, "usage: vormikx64-pack check" },
    ArgumentCase{ "unknown subcommand", { "fix" }, 2, "usage: vormikx64-pack check" },
    ArgumentCase{ "import without a palette", { "import", "--out", "layers", "art.png" }, 2, "usage: vormikx64-pack" },
    ArgumentCase{ "import without files", { "import", "--palette", "palette.png", "--out", "layers" }, 2, "usage: vormikx64-pack" },
    ArgumentCase{ "palette that is not there", { "import", "--palette", "none.png", "--out", "layers", "art.png" }, 2, "none.png" },
    ArgumentCase{ "palette that is no image", { "paint", "--palette", "stdout.txt", "--out", "layers", "art.png" }, 2,
                  "--palette stdout.txt: an empty file" },
    ArgumentCase{ "check of a missing folder", { "check", "nowhere" }, 2, "nowhere is not a folder" },
    ArgumentCase{ "new without a folder", { "new" }, 2, "usage: vormikx64-pack" },
    ArgumentCase{ "new from no pack", { "new", "art", "--from", "nowhere" }, 2, "nowhere holds no pack" },
    ArgumentCase{ "export-web without a file", { "export-web", "art" }, 2, "usage: vormikx64-pack" },
    ArgumentCase{ "export-web of no pack", { "export-web", "nowhere", "out.vxstyle" }, 1, "the art pack folder nowhere/ does not exist" }
));

// A pack as a style file, named after its folder unless --name says otherwise
TEST(PackExportWeb, WritesAStyleFileOfThePackNamedAsAsked)
{
    // Workspace rather than MakeTempFolder; both runs write out.vxstyle in the same folder.
    std::string folder = Workspace("pack-export-web");
    for (const std::vector<std::string> &extra : std::vector<std::vector<std::string>>{ {}, { "--name", "mine" } }) {
        // The pack path ends in a slash, and the unnamed export must still be named resources.
        std::vector<std::string> args = { "export-web", RepoResources() + "/", "out.vxstyle" };
        args.insert(args.end(), extra.begin(), extra.end());
        ProgramRun run = RunPack(args, folder);
        ASSERT_EQ(run.status, 0) << run.err;
        // The file's bytes as a string, passed on as raw data below.
        std::string bytes = ReadText(folder + "/out.vxstyle");
        ArtPack read;
        std::string name, why;
        // On failure ReadStyleFile leaves a reason in why, which the assertion prints.
        ASSERT_TRUE(ReadStyleFile((const uint8_t *)bytes.data(), bytes.size(), read, name, why)) << why;
        EXPECT_EQ(name, extra.empty()? "resources" : "mine");
        // The strips' pixel data is released with free, as the reader gives it to the caller.
        for (Image strip : read.strips) free(strip.data);
    }
    // Neither run leaves out.vxstyle.tmp behind.
    EXPECT_FALSE(fs::exists(folder + "/out.vxstyle.tmp"));
}

// ---- an imported pack in the batch program and the tool ----

// Colour art drawn in the test: a body over the whole square, eyes on a band,
// a nose in the middle; variant shifts the colours, some pixels half covered
static Image DrawnLayer(const std::vector<Color> &palette, int variant, int top, int bottom, int left, int right)
{
    // Only the rectangle [left, right) x [top, bottom) is drawn; the rest stays transparent.
    Image image = GenImageColor(AVATAR_SIZE, AVATAR_SIZE, BLANK);
    for (int y = top; y < bottom; y++) {
        for (int x = left; x < right; x++) {
            // Colours run in bands of 3 columns and 5 rows: x = 10, y = 12 with variant 1 gives 3
            // + 2 + 5 = 10.
            Color colour = palette[(x/3 + y/5 + 5*variant)%palette.size()];
            // Alpha 120 where x + y + variant is a multiple of 9, so each variant half-covers
            // different pixels.
            colour.a = ((x + y + variant)%9 == 0)? 120 : 255;
            ImageDrawPixel(&image, x, y, colour);
        }
    }
    return image;
}

// Every combination of a pack imported from colour art, written by vormikx64-batch
// with --unique, is exactly one of the avatars the tool draws on its canvas
TEST(PackRender, AnImportedPackLooksTheSameFromTheBatchAndTheTool)
{
    std::string folder = MakeTempFolder("pack-render");
    // The palette the art is drawn in and imported with, so every colour matches exactly.
    std::string palette = RepoResources() + "/palletes/palette_00.png";
    Image paletteImage = LoadImage(palette.c_str());
    std::vector<Color> colours = PaletteColours(paletteImage);
    UnloadImage(paletteImage);
    // DrawnLayer picks from these 16 colours, so all of them must be read.
    ASSERT_EQ(colours.size(), 16u);
    fs::create_directories(folder + "/art");
    for (int variant = 0; variant < 2; variant++) {
        std::string n = std::to_string(variant);
        // Two bodies over most of the square, variants 0 and 1.
        WritePng(folder + "/art/body" + n + ".png", DrawnLayer(colours, variant, 8, AVATAR_SIZE, 4, 60));
        // Two eyes on rows 24 to 31, variants 2 and 3, so they differ from the bodies.
        WritePng(folder + "/art/eyes" + n + ".png", DrawnLayer(colours, variant + 2, 24, 32, 16, 48));
    }
    // One nose only, so combinations are 2 x 2 x 1 x 2 = 8.
    WritePng(folder + "/art/nose0.png", DrawnLayer(colours, 3, 34, 40, 28, 36));
    for (const char *kind : { "body", "eyes", "nose" }) {
        std::vector<std::string> args = { "import", "--palette", palette, "--out", std::string("resources/") + kind };
        // rfind(kind, 0) == 0 keeps names starting with the kind, so body0.png and body1.png go to
        // resources/body.
        for (const std::string &name : EntryNames(folder + "/art")) if (name.rfind(kind, 0) == 0) args.push_back("art/" + name);
        ProgramRun imported = RunPack(args, folder);
        ASSERT_EQ(imported.status, 0) << imported.err;
    }
    fs::create_directories(folder + "/resources/palletes");
    // Two palettes, completing the pack's eight combinations.
    for (const char *name : { "palette_00.png", "palette_09.png" }) {
        fs::copy_file(RepoResources() + "/palletes/" + name, folder + "/resources/palletes/" + name);
    }
    // The shader is copied so the strict check below has nothing to warn about.
    fs::copy_file(RepoResources() + "/palette.fs", folder + "/resources/palette.fs");
    // The imported pack must pass --strict before it is drawn.
    ProgramRun checked = RunPack({ "check", "--strict", "resources" }, folder);
    ASSERT_EQ(checked.status, 0) << checked.out;
    // --unique with --count 8 asks for all eight combinations, each once; the fixed seed makes
    // runs repeat.
    ProgramRun batch = RunBatch({ "--count", "8", "--unique", "--seed", "5", "--resources", "resources", "--out", "batch", "--quiet" }, folder);
    ASSERT_EQ(batch.status, 0) << batch.err;

    // Raw RGBA bytes of each file; a multiset keeps duplicates, so a repeated avatar would show.
    std::multiset<std::string> written;
    for (const std::string &name : EntryNames(folder + "/batch")) {
        Image file = LoadRgba(folder + "/batch/" + name);
        ASSERT_EQ(file.width, AVATAR_SIZE) << name;
        // Each file is taken as 64 x 64 x 4 bytes, the layout LoadRgba gives.
        written.insert(std::string((const char *)file.data, AVATAR_SIZE*AVATAR_SIZE*4));
        UnloadImage(file);
    }
    EXPECT_EQ(written.size(), 8u);

    // The tool reads the same folder; its layers in its own order, every palette of its list
    AppDriver driver = {};
    // The tool is started in the same folder and reads the same resources.
    StartDriver(driver, folder);
    // The layers in the tool's own order; the batch's file names are not used, only the pixels.
    LayerLibrary library = LoadLayerLibraryFrom("resources/");
    // The tool must have loaded both palettes.
    ASSERT_EQ(driver.state.paletteSet.stripTextures.size(), 2u);
    std::multiset<std::string> shown;
    for (int body = 0; body < 2; body++) {
        for (int eyes = 0; eyes < 2; eyes++) {
            for (int palette = 0; palette < 2; palette++) {
                // Nose index 0 is the only nose; each of the 2 x 2 x 2 picks is drawn on the
                // canvas and read back.
                Image square = ShowOnCanvas(driver, ComposePickedAvatar(library, body, eyes, 0), palette);
                shown.insert(std::string((const char *)square.data, AVATAR_SIZE*AVATAR_SIZE*4));
                UnloadImage(square);
            }
        }
    }
    // The eight avatars the tool draws must all differ, or the comparison below could pass by
    // chance.
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), 8u);
    // Equal multisets: each batch file is one tool avatar and every tool avatar appears once.
    EXPECT_TRUE(written == shown) << "the batch's files are not the avatars the tool draws";
    // The library's layer images are released before the driver stops.
    for (std::vector<Image> *list : { &library.body, &library.eyes, &library.nose }) for (Image image : *list) UnloadImage(image);
    StopDriver(driver);
}
