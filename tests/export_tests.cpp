// Identifiers, file paths and PNG export.
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <set>
#include "app/control_panel.h"
#include "avatar/file_path.h"
#include "avatar/avatar_size.h"
#include "export/avatar_export.h"
#include "export/avatar_id.h"
#include "export/png_encoder.h"
#include "export/safe_file.h"
#include "tests/support/app_driver.h"
#include "tests/support/fixture_images.h"

namespace fs = std::filesystem;

TEST(MakeAvatarId, EveryIdHasTheVersion4FormAndNoneRepeats)
{
    // Each identifier is kept, and insert reports false for one already there, so a single repeat
    // among the 100000 draws fails at once and prints the identifier.
    std::set<std::string> seen;
    for (int n = 0; n < 100000; n++) {
        std::string id = MakeAvatarId();
        // 36 characters: 32 lowercase hex digits and 4 hyphens.
        ASSERT_EQ(id.size(), 36u) << id;
        for (int i = 0; i < 36; i++) {
            char c = id[i];
            // Hyphens sit at 8, 13, 18 and 23, and position 14 holds the version digit 4. Position
            // 19 must be 8, 9, a or b, the two top bits 10 of the variant. Every other place takes
            // only lowercase hex, so 'A' to 'F' fail.
            if ((i == 8) || (i == 13) || (i == 18) || (i == 23)) ASSERT_EQ(c, '-') << id;
            else if (i == 14) ASSERT_EQ(c, '4') << id;
            else if (i == 19) ASSERT_TRUE((c == '8') || (c == '9') || (c == 'a') || (c == 'b')) << id;
            else ASSERT_TRUE(((c >= '0') && (c <= '9')) || ((c >= 'a') && (c <= 'f'))) << id;
        }
        ASSERT_TRUE(seen.insert(id).second) << "repeated " << id;
    }
}

TEST(MakeAvatarPath, FolderTextIsPutInFrontAsTyped)
{
    // The name after the folder text is always 40 characters, a 36-character identifier plus
    // ".png". So "output/" (7) gives 47, "" gives 40, and "bare" or "a/b/" (4) give 44.
    struct { const char *folder; size_t length; } cases[] = {
        { "output/", 47 }, { "", 40 }, { "bare", 44 }, { "a/b/", 44 },
    };
    for (const auto &c : cases) {
        std::string path = MakeAvatarPath(c.folder);
        EXPECT_EQ(path.size(), c.length) << c.folder;
        // rfind with position 0 finds the folder text only as a prefix. For the empty folder it is
        // trivially 0.
        EXPECT_EQ(path.rfind(c.folder, 0), 0u) << path;
        EXPECT_EQ(path.substr(path.size() - 4), ".png") << path;
    }
}

// Paths as typed on each system: where the file's name starts, and the folder
// made ready for a name (a backslash is a separator on Windows only)
TEST(FilePath, NamesAndFoldersSplitAsEachSystemTypesThem)
{
    struct { const char *path; PathRules rules; size_t nameStart; const char *folder; } cases[] = {
        { "", PATHS_POSIX, 0, "" },
        { "m.csv", PATHS_POSIX, 0, "m.csv/" },
        { "out/", PATHS_POSIX, 4, "out/" },
        { "/", PATHS_POSIX, 1, "/" },
        { "a b/\xc3\xa9\xe6\x9d\x8e", PATHS_POSIX, 4, "a b/\xc3\xa9\xe6\x9d\x8e/" },
        { "C:\\x\\m.csv", PATHS_POSIX, 0, "C:\\x\\m.csv/" },
        { "C:", PATHS_POSIX, 0, "C:/" },
        { "", PATHS_WINDOWS, 0, "" },
        { "C:\\users\\Public\\m.csv", PATHS_WINDOWS, 16, "C:\\users\\Public\\m.csv\\" },
        { "C:\\users\\Public\\", PATHS_WINDOWS, 16, "C:\\users\\Public\\" },
        { "sub\\m.csv", PATHS_WINDOWS, 4, "sub\\m.csv\\" },
        { "c:/users/x", PATHS_WINDOWS, 9, "c:/users/x/" },
        { "Z:/mixed\\a b", PATHS_WINDOWS, 9, "Z:/mixed\\a b\\" },
        { "C:m.csv", PATHS_WINDOWS, 2, "C:m.csv/" },
        { "C:", PATHS_WINDOWS, 2, "C:" },
        { "\\\\server\\share", PATHS_WINDOWS, 9, "\\\\server\\share\\" },
        { "1:x", PATHS_WINDOWS, 0, "1:x/" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FileNameStart(c.path, c.rules), c.nameStart) << c.path << " rules " << c.rules;
        EXPECT_EQ(FolderWithSlash(c.path, c.rules), c.folder) << c.path << " rules " << c.rules;
    }
    EXPECT_EQ(JoinPath("out", "a.png"), "out/a.png");
    // An empty folder joins to the bare file name, with no leading separator.
    EXPECT_EQ(JoinPath("", "a.png"), "a.png");
    // The temporary is written beside the file, whatever its folder's spelling here
    EXPECT_EQ(TemporaryPathFor("out/m.csv"), "out/.m.csv.part");
    EXPECT_EQ(TemporaryPathFor("m.csv"), ".m.csv.part");
    EXPECT_EQ(TemporaryPathFor("/m.csv"), "/.m.csv.part");
    // The backslash is not taken as a separator here, so the whole text is the name and gets the
    // dot in front.
    EXPECT_EQ(TemporaryPathFor("a\\m.csv"), ".a\\m.csv.part");
}

// The tool's folder text: as typed, but on Windows a folder's name means inside
// it, quoted or not
TEST(FilePath, FolderTextGetsItsSeparatorOnWindowsOnly)
{
    std::string root = MakeTempFolder("folder-text");
    // "mine" exists and "missing" does not. The Windows cases tell the two apart by what is on
    // disk.
    fs::create_directory(root + "/mine");
    // Under Windows an existing folder gains a "/", and so does a quoted one once its quotes are
    // stripped. A missing folder, the empty text and a lone quote come back unchanged. Under POSIX
    // the text comes back exactly as typed, quotes included.
    struct { std::string text; PathRules rules; std::string expected; } cases[] = {
        { root + "/mine", PATHS_WINDOWS, root + "/mine/" },
        { root + "/mine/", PATHS_WINDOWS, root + "/mine/" },
        { root + "/missing", PATHS_WINDOWS, root + "/missing" },
        { "", PATHS_WINDOWS, "" },
        { "\"" + root + "/mine\"", PATHS_WINDOWS, root + "/mine/" },
        { "\"", PATHS_WINDOWS, "\"" },
        { root + "/mine", PATHS_POSIX, root + "/mine" },
        { "\"" + root + "/mine\"", PATHS_POSIX, "\"" + root + "/mine\"" },
    };
    for (const auto &c : cases) EXPECT_EQ(FolderTextForFiles(c.text, c.rules), c.expected) << c.text << " rules " << c.rules;
}

// Lists only the .png names directly inside folder, not in subfolders.
static std::vector<std::string> PngsIn(const std::string &folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overload does not throw. A missing folder leaves an end iterator and so an
    // empty list, which is what the missing-folder checks rely on.
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(ExportAvatar, WritesTheMirroredRecolouredAvatarAs64x64Rgba)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("export-file"));
    AppState &state = driver.state;
    // "output/" is relative, so it resolves against the process's current directory, as do the
    // reads below.
    ASSERT_TRUE(ExportAvatar(state.canvas, "output/"));
    std::vector<std::string> files = PngsIn("output");
    ASSERT_EQ(files.size(), 1u);
    // 40 = 36-character identifier + ".png", with the folder text adding nothing to the name.
    EXPECT_EQ(files[0].size(), 40u);

    Image file = LoadImage(("output/" + files[0]).c_str());
    EXPECT_EQ(file.width, AVATAR_SIZE);
    EXPECT_EQ(file.height, AVATAR_SIZE);
    EXPECT_EQ(file.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);

    // The expected pixels come from the driver's own state, not from the written file.
    Image expected = ExpectedAvatarSquare(driver);
    EXPECT_EQ(CountMismatches(file, expected), 0);
    int opaque = 0;
    // Counting opaque pixels, more than 500 of the 64×64 = 4096, keeps the comparison from passing
    // on two empty squares.
    for (int i = 0; i < AVATAR_SIZE*AVATAR_SIZE; i++) opaque += (((Color *)expected.data)[i].a == 255);
    EXPECT_GT(opaque, 500);
    UnloadImage(file);
    UnloadImage(expected);
    StopDriver(driver);
}

// The export reads back only the avatar square; it must hold exactly what the
// whole canvas read back and cropped holds
TEST(ExportAvatar, FileEqualsTheWholeCanvasReadBackAndCropped)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("export-crop"));
    // The folder must exist beforehand, since an export into a missing folder fails and creates
    // nothing.
    fs::create_directory("single");
    // Three generations move the canvas off its starting picture before the export.
    for (int i = 0; i < 3; i++) ClickWidget(driver, "Generate Singular");
    ASSERT_TRUE(ExportAvatar(driver.state.canvas, "single/"));
    std::vector<std::string> files = PngsIn("single");
    ASSERT_EQ(files.size(), 1u);
    Image file = LoadImage(("single/" + files[0]).c_str());
    Image square = CanvasSquare(driver);
    ASSERT_EQ(file.width, AVATAR_SIZE);
    // A byte comparison of 64×64×4 bytes, so both images must share the RGBA8 layout and width.
    EXPECT_EQ(0, memcmp(square.data, file.data, AVATAR_SIZE*AVATAR_SIZE*4));
    UnloadImage(square);
    UnloadImage(file);
    StopDriver(driver);
}

TEST(ExportAvatar, FolderTextDecidesWhereFilesLand)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("export-paths"));
    fs::create_directory("bare");
    RenderTexture2D canvas = driver.state.canvas;

    // Empty folder text writes into the current directory.
    EXPECT_TRUE(ExportAvatar(canvas, ""));
    EXPECT_EQ(PngsIn(".").size(), 1u);

    // Beside the folder, its name glued to the identifier
    EXPECT_TRUE(ExportAvatar(canvas, "bare"));
    // Two files now: the one from the empty text and the one named "bare…".
    std::vector<std::string> here = PngsIn(".");
    EXPECT_EQ(here.size(), 2u);
    EXPECT_EQ(PngsIn("bare").size(), 0u);
    int glued = 0;
    // 44 = "bare" (4) + identifier (36) + ".png" (4).
    for (const std::string &name : here) if ((name.rfind("bare", 0) == 0) && (name.size() == 44)) glued++;
    EXPECT_EQ(glued, 1);

    EXPECT_TRUE(ExportAvatar(canvas, "output/"));
    // The same folder twice gives two files, because each export draws a new identifier.
    EXPECT_TRUE(ExportAvatar(canvas, "output/"));
    EXPECT_EQ(PngsIn("output").size(), 2u);
    StopDriver(driver);
}

TEST(ExportAvatar, MissingFolderWritesNothingCreatesNothingAndIsReportedUntilASuccess)
{
    AppDriver driver = {};
    StartDriver(driver, MakeTempFolder("export-missing"));
    RenderTexture2D canvas = driver.state.canvas;
    // The folder is not created as a side effect.
    EXPECT_FALSE(ExportAvatar(canvas, "nowhere/"));
    EXPECT_FALSE(fs::exists("nowhere"));
    EXPECT_EQ(LastExportFailure().rfind("nowhere/", 0), 0u);
    // 48 = "nowhere/" (8) + the 40-character file name, so the reported text is the full path that
    // was tried.
    EXPECT_EQ(LastExportFailure().size(), 48u);

    // The panel shows the failure
    std::string text = RunDriverFrame(driver);
    EXPECT_NE(text.find("Could not write nowhere/"), std::string::npos) << text;

    // A success clears the stored failure, and the next frame no longer shows the message.
    EXPECT_TRUE(ExportAvatar(canvas, "output/"));
    EXPECT_EQ(LastExportFailure(), "");
    text = RunDriverFrame(driver);
    EXPECT_EQ(text.find("Could not write"), std::string::npos) << text;
    StopDriver(driver);
}

// Writes a PNG to path and asks libpng (through ImageMagick) what it holds:
// "width height channels depth", or its complaint
static std::string IdentifyPng(const std::string &path, const unsigned char *png, size_t size)
{
    // The file is written first so that identify reads it from disk.
    FILE *file = fopen(path.c_str(), "wb");
    fwrite(png, 1, size, file);
    fclose(file);
    // "2>&1" brings identify's complaints into the answer. The format has no newline, so a sound
    // file yields exactly "w h channels depth".
    std::string command = "identify -format '%w %h %[channels] %z' '" + path + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    char answer[512] = "";
    // Only the first line of the output, up to 511 bytes, is kept.
    if (fgets(answer, sizeof(answer), pipe) == NULL) answer[0] = 0;
    int status = pclose(pipe);
    // A nonzero exit marks the answer, so it can never equal an expected "64 64 srgba 8".
    return (status == 0)? std::string(answer) : "failed: " + std::string(answer);
}

// Files are encoded by our own PNG writer: 8-bit RGBA, and every byte of every
// pixel (transparent ones' colours included) reads back as it was
TEST(EncodePng, ReadsBackExactlyAndIsAValidRgbaPng)
{
    Image image = GenImageColor(AVATAR_SIZE, AVATAR_SIZE, BLANK);
    for (int y = 0; y < AVATAR_SIZE; y++) {
        for (int x = 0; x < AVATAR_SIZE; x++) {
            // Each channel varies on its own: red x*4 and green y*4 reach 252 at most. Alpha is 0
            // wherever x + 3y is a multiple of 256, so some transparent pixels carry nonzero
            // colour that must survive.
            Color c = { (unsigned char)(x*4), (unsigned char)(y*4), (unsigned char)((x*y)%256), (unsigned char)((x + 3*y)%256) };
            ((Color *)image.data)[y*AVATAR_SIZE + x] = c;
        }
    }
    std::vector<unsigned char> png = EncodePng(image);
    // 33 bytes cover the 8-byte signature and the whole IHDR chunk: 4 length, 4 type, 13 data and
    // 4 CRC.
    ASSERT_GT(png.size(), 33u);
    // IHDR: bit depth 8, colour type 6 (RGBA)
    EXPECT_EQ(png[24], 8);
    // After the 8-byte signature come 4 length, 4 type, 4 width and 4 height, so bit depth is at
    // byte 24 and colour type at 25.
    EXPECT_EQ(png[25], 6);
    Image back = LoadImageFromMemory(".png", png.data(), (int)png.size());
    ASSERT_EQ(back.width, AVATAR_SIZE);
    ASSERT_EQ(back.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    EXPECT_EQ(0, memcmp(back.data, image.data, AVATAR_SIZE*AVATAR_SIZE*4));

    // Another decoder (libpng, through ImageMagick) agrees the file is sound
    EXPECT_EQ(IdentifyPng(MakeTempFolder("encode") + "/check.png", png.data(), png.size()), "64 64 srgba 8");
    // An empty Image yields an empty buffer rather than a file.
    EXPECT_TRUE(EncodePng(Image{}).empty());
    UnloadImage(back);
    UnloadImage(image);
}

// Scaled pictures are written block by block by our own deflate: every scale
// reads back as the picture scaled plainly, in raylib's decoder and in libpng
// (through ImageMagick), whose zlib checks the stream and its checksum
TEST(EncodePng, ScaledPicturesReadBackAsTheirBlocks)
{
    // Noise, runs of one colour of every length and transparent stretches
    Image image = GenImageColor(AVATAR_SIZE, AVATAR_SIZE, BLANK);
    uint32_t state = 12345;
    for (int y = 0; y < AVATAR_SIZE; y++) {
        for (int x = 0; x < AVATAR_SIZE; x++) {
            // A fixed linear congruential sequence seeded with 12345, so every run sees the same
            // noise.
            state = state*1664525u + 1013904223u;
            Color random = { (unsigned char)(state >> 24), (unsigned char)(state >> 16), (unsigned char)(state >> 8), (unsigned char)state };
            // Rows with y%3 == 0 are noise, y%3 == 1 rows are red runs of length 1 + y%17, and the
            // rest are transparent. At y = 4, x/5 gives runs of 5 equal pixels, and the run
            // lengths span 1 to 17.
            Color c = (y%3 == 0)? random : (y%3 == 1)? Color{ (unsigned char)(x/(1 + y%17)), 0, 0, 255 } : BLANK;
            ((Color *)image.data)[y*AVATAR_SIZE + x] = c;
        }
    }
    PngEncoder encoder = {};
    // Loaded once with 32 and reused for every scale below, none of which goes above 32.
    ASSERT_TRUE(LoadPngEncoder(encoder, AVATAR_SIZE, 32));
    std::string folder = MakeTempFolder("encode-scaled");
    for (int scale : { 2, 3, 5, 16, 32 }) {
        ASSERT_TRUE(EncodePngInto(encoder, (const Color *)image.data, AVATAR_SIZE, AVATAR_SIZE, scale));
        // Only encoder.size bytes are decoded, not the whole buffer.
        Image back = LoadImageFromMemory(".png", encoder.png.data(), (int)encoder.size);
        int side = AVATAR_SIZE*scale;
        ASSERT_EQ(back.width, side);
        ASSERT_EQ(back.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
        int wrong = 0;
        for (int y = 0; y < side; y++) {
            for (int x = 0; x < side; x++) {
                Color got = ((Color *)back.data)[y*side + x];
                // Each output pixel must equal its source pixel at (y/scale, x/scale). At scale 3,
                // output (7, 5) reads source row 2, column 1.
                Color want = ((Color *)image.data)[(y/scale)*AVATAR_SIZE + x/scale];
                wrong += memcmp(&got, &want, 4) != 0;
            }
        }
        EXPECT_EQ(wrong, 0) << "scale " << scale;
        UnloadImage(back);

        std::string path = folder + "/x" + std::to_string(scale) + ".png";
        // libpng sees the full scaled side, for example 64×32 = 2048 at the largest scale.
        EXPECT_EQ(IdentifyPng(path, encoder.png.data(), encoder.size), std::to_string(side) + " " + std::to_string(side) + " srgba 8");
    }
    UnloadPngEncoder(encoder);
    UnloadImage(image);
}
