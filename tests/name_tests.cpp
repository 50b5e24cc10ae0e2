// Avatars by name: the mapping is frozen (a name gives the same avatar in every
// later version), and vormikx64-batch writes named avatars at any whole scale.
#include <gtest/gtest.h>
#include <sha2.h>
#include <filesystem>
#include <fstream>
#include <map>
#include "avatar/avatar_render.h"
#include "avatar/name_picks.h"
#include "avatar/text_lines.h"
#include "export/png_encoder.h"
#include "export/resample.h"
#include "tests/support/app_driver.h"
#include "tests/support/batch_program.h"

namespace fs = std::filesystem;

// Hashes the bytes with SHA-256 from sha2.h and returns the digest as hex text, so pixel buffers
// can be compared against fixed strings below.
static std::string Sha256Hex(const void *data, size_t size)
{
    // SHA256_DIGEST_STRING_LENGTH counts the terminating NUL as well, so SHA256Data can write the
    // full hex digest into this buffer.
    char text[SHA256_DIGEST_STRING_LENGTH] = "";
    SHA256Data((const uint8_t *)data, size, text);
    return text;
}

// The PNG of a named avatar at a scale, decoded again
static Image DecodedNamedAvatar(const ArtPack &pack, const std::string &name, int scale)
{
    // The avatar is first drawn at its base resolution, AVATAR_PIXELS colors; the encoder does the
    // enlarging by scale.
    std::vector<Color> square(AVATAR_PIXELS);
    RenderAvatarPixels(pack, PickNamedAvatar(name, CountPicks(pack)), square.data());
    // The encoder starts zeroed, is loaded for the base size and scale, encodes once, and is
    // unloaded only after its png bytes have been decoded.
    PngEncoder encoder = {};
    LoadPngEncoder(encoder, AVATAR_SIZE, scale);
    EncodePngInto(encoder, square.data(), AVATAR_SIZE, AVATAR_SIZE, scale);
    // Decoding the PNG again means the hashes check the pixels a client would see, not the exact
    // encoded bytes, so the encoder's compression may change without failing the test.
    Image image = LoadImageFromMemory(".png", encoder.png.data(), (int)encoder.size);
    UnloadPngEncoder(encoder);
    return image;
}

// Every pixel of image as a scale x scale block, done the plain way
static Image ScaledPlainly(Image image, int scale)
{
    // BLANK is only a fill; the loop below overwrites every pixel of the enlarged image.
    Image scaled = GenImageColor(image.width*scale, image.height*scale, BLANK);
    for (int y = 0; y < scaled.height; y++) {
        // Integer division maps each output pixel back to its source: with scale 3, output x 0 to
        // 2 read source x 0 and x 3 to 5 read source x 1. Both images are read as 4-byte Color, so
        // the source must be in that same format.
        for (int x = 0; x < scaled.width; x++) ((Color *)scaled.data)[y*scaled.width + x] = ((Color *)image.data)[(y/scale)*image.width + x/scale];
    }
    return scaled;
}

// One frozen expectation: a name and the file names of the body, eyes, nose and palette it must
// pick in the art pack.
struct GoldenName {
    std::string name;
    const char *body;
    const char *eyes;
    const char *nose;
    const char *palette;
};

// Frozen: changing the mapping, the hash or the order of the lists fails here
static const std::vector<GoldenName> GOLDEN = {
    { "alice", "body_09.png", "eyes_04.png", "nose_03.png", "palette_15.png" },
    { "Alice", "body_03.png", "eyes_06.png", "nose_04.png", "palette_12.png" },
    { "ALICE", "body_07.png", "eyes_01.png", "nose_07.png", "palette_12.png" },
    { "bob", "body_07.png", "eyes_11.png", "nose_07.png", "palette_06.png" },
    { "Bob Smith", "body_00.png", "eyes_07.png", "nose_09.png", "palette_11.png" },
    { " bob", "body_05.png", "eyes_00.png", "nose_05.png", "palette_05.png" },
    { "bob ", "body_01.png", "eyes_01.png", "nose_07.png", "palette_05.png" },
    { "user-1", "body_04.png", "eyes_03.png", "nose_04.png", "palette_12.png" },
    { "user-2", "body_09.png", "eyes_08.png", "nose_06.png", "palette_05.png" },
    { "user@example.com", "body_00.png", "eyes_08.png", "nose_06.png", "palette_01.png" },
    { "12345", "body_06.png", "eyes_08.png", "nose_01.png", "palette_14.png" },
    { "Zoë", "body_01.png", "eyes_00.png", "nose_05.png", "palette_08.png" },
    { "Ελένη", "body_11.png", "eyes_09.png", "nose_06.png", "palette_14.png" },
    { "Иван Петров", "body_07.png", "eyes_06.png", "nose_04.png", "palette_15.png" },
    { "李小龙", "body_05.png", "eyes_04.png", "nose_07.png", "palette_07.png" },
    { "さくら", "body_06.png", "eyes_01.png", "nose_07.png", "palette_11.png" },
    { "محمد", "body_05.png", "eyes_04.png", "nose_08.png", "palette_05.png" },
    { "שלום", "body_10.png", "eyes_04.png", "nose_02.png", "palette_10.png" },
    { "नमस्ते", "body_08.png", "eyes_06.png", "nose_09.png", "palette_12.png" },
    { "🦊", "body_02.png", "eyes_03.png", "nose_05.png", "palette_00.png" },
    { "👩‍💻 dev", "body_10.png", "eyes_10.png", "nose_04.png", "palette_08.png" },
    { "a", "body_11.png", "eyes_00.png", "nose_01.png", "palette_06.png" },
    { std::string(256, 'x'), "body_00.png", "eyes_04.png", "nose_06.png", "palette_06.png" },
    { std::string(255, 'x') + "y", "body_08.png", "eyes_08.png", "nose_02.png", "palette_10.png" },
    { "<img src=x onerror=alert(1)>", "body_03.png", "eyes_00.png", "nose_08.png", "palette_14.png" },
    { "../../etc/passwd", "body_11.png", "eyes_11.png", "nose_02.png", "palette_11.png" },
};

TEST(NamedAvatars, KeepTheirPicksAndPixelsForEver)
{
    // Keeps the art pack's load messages out of the test output.
    SetTraceLogLevel(LOG_WARNING);
    ArtPack pack = LoadArtPack(RepoResources() + "/");
    // The pick counts come from the pack once and are reused for every golden name.
    PickCounts counts = CountPicks(pack);
    for (const GoldenName &golden : GOLDEN) {
        // Each golden name must itself pass the name check; ASSERT stops the loop at the first
        // name that does not.
        ASSERT_EQ(CheckAvatarName(golden.name), nullptr) << golden.name;
        AvatarPicks picks = PickNamedAvatar(golden.name, counts);
        // The picked indices are turned into file names through the pack's lists, so the test
        // checks the mapping together with the order of those lists.
        EXPECT_EQ(pack.layerNames.body[picks.body], golden.body) << golden.name;
        EXPECT_EQ(pack.layerNames.eyes[picks.eyes], golden.eyes) << golden.name;
        EXPECT_EQ(pack.layerNames.nose[picks.nose], golden.nose) << golden.name;
        EXPECT_EQ(pack.paletteNames[picks.palette], golden.palette) << golden.name;
    }
    // The pixels themselves, as a client decodes them, at two sizes
    const struct { const char *name; int scale; const char *sha256; } PIXELS[] = {
        { "alice", 1, "c540b6e70e39578474a1451cf06ee3e42fff3ce4dca7ccd54b0590edb099ed9f" },
        { "alice", 4, "ce48c8ff1a87e424d2ce05f195d9e545afcfc0d1b4b0e3b23b53f47fdaa848f2" },
        { "🦊", 1, "3a2440bf6fccff37f55c4fd403fab4d6663f24289cf4bf26762b442ca3cf1e85" },
        { "🦊", 4, "c160195c2c70ecc5e90eabb88beb32abadf0feac908d358d9b3bfaac73e8465d" },
        { "李小龙", 1, "9806368e333894c8e49d97146be610c4b5c76eb2bb244c753964ec771e781e32" },
        { "李小龙", 4, "3d9edfdaa7aba314297c2b4ea5298c592a22ca9a0489ff2d0aaf3ee6cfb41bcf" },
    };
    // Each name is checked at scale 1 and scale 4, so both the base image and the block
    // enlargement are pinned.
    for (const auto &expected : PIXELS) {
        Image image = DecodedNamedAvatar(pack, expected.name, expected.scale);
        // The width check comes first because the hash reads width*height*4 bytes, which relies on
        // the decoded image having the expected size.
        ASSERT_EQ(image.width, AVATAR_SIZE*expected.scale);
        // The cast makes the size arithmetic happen in size_t, before the hash reads four bytes
        // per pixel.
        EXPECT_EQ(Sha256Hex(image.data, (size_t)image.width*image.height*4), expected.sha256) << expected.name << " x" << expected.scale;
        UnloadImage(image);
    }
    // And averaged to sizes between the multiples: the means' rounding, half up, is part of the picture
    const struct { const char *name; int size; const char *sha256; } AVERAGED[] = {
        { "alice", 48, "708f0eb042aa6d01b8a819ba51e538b004dc180d3558c237533612245c647bed" },
        { "alice", 80, "5eb932f7d76abd37a6d95aebc72483006faf6a594aeea32541bec98e1a9182c7" },
        { "🦊", 100, "150c293a4e38c45e3436f9658d31ceab8ac02b770ba182a96d0d58206987f982" },
        { "李小龙", 160, "036300a205c8a9d83463776ca402db7f302a78e16dbb281ef51b83a4b5b4f626" },
    };
    // One base-size buffer is reused for every averaged case.
    std::vector<Color> square(AVATAR_PIXELS);
    for (const auto &expected : AVERAGED) {
        RenderAvatarPixels(pack, PickNamedAvatar(expected.name, counts), square.data());
        // The target holds size*size colors; these sizes are not whole multiples of the base, so
        // ResampleSquare has to average rather than copy blocks.
        std::vector<Color> sized((size_t)expected.size*expected.size);
        ResampleSquare(square.data(), AVATAR_SIZE, expected.size, sized.data());
        // The raw Color bytes are hashed directly, with no PNG round trip, so any change in how
        // ResampleSquare averages or rounds fails here.
        EXPECT_EQ(Sha256Hex(sized.data(), sized.size()*sizeof(Color)), expected.sha256) << expected.name << " at " << expected.size;
    }
    // The pack is unloaded only after the last render that uses it.
    UnloadArtPack(pack);
}

TEST(NamedAvatars, RefuseNamesThatAreNotOneTo256BytesOfUtf8)
{
    // 1 and 256 bytes are the length bounds that are accepted, while 0 and 257 are refused; an
    // embedded NUL is refused even though the string holds three bytes; the other byte strings
    // probe the edges of well-formed UTF-8.
    const struct { std::string name; bool valid; } CASES[] = {
        { "a", true }, { std::string(256, 'x'), true }, { "\xf0\x9f\x98\x80", true }, { "\xed\x9f\xbf", true },
        { "", false }, { std::string(257, 'x'), false }, { std::string("a\0b", 3), false }, { "\xff", false },
        { "\xc3", false }, { "\xc0\xaf", false }, { "\xed\xa0\x80", false }, { "\xf4\x90\x80\x80", false }, { "\xe2\x82", false },
    };
    // Only whether CheckAvatarName returns null is compared here, not the text of its message.
    for (const auto &test : CASES) EXPECT_EQ(CheckAvatarName(test.name) == nullptr, test.valid) << test.name;
}

// The first and last columns of one manifest record.
struct ManifestLine {
    std::string file;
    std::string name;
};

// file and name columns of a manifest written with names, read as Python's csv
// module and spreadsheets read it: outside quotes a CR ends the record too
static std::vector<ManifestLine> ReadNamedManifest(const std::string &path)
{
    std::vector<ManifestLine> lines;
    std::string text = ReadText(path);
    // The first line is the header, so reading begins just after its first newline.
    size_t at = text.find('\n') + 1;
    while (at < text.size()) {
        // Each record starts with one empty field, so a record without commas has the same front
        // and back field.
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (; at < text.size(); at++) {
            char c = text[at];
            // Inside quotes a doubled quote stands for one literal quote; the extra increment
            // skips the second one.
            if (quoted && (c == '"') && (at + 1 < text.size()) && (text[at + 1] == '"')) { fields.back() += '"'; at++; }
            else if (c == '"') quoted = !quoted;
            else if (!quoted && (c == ',')) fields.emplace_back();
            else if (!quoted && ((c == '\n') || (c == '\r'))) { at++; break; }
            else fields.back() += c;
        }
        // Only the first column (file) and the last column (name) are kept; a name holding commas
        // stays one field only because it is quoted.
        lines.push_back({ fields.front(), fields.back() });
    }
    return lines;
}

TEST(NamedAvatars, BatchWritesEachNameInsideTheFolderAtItsScale)
{
    std::string folder = Workspace("named-batch");
    // These names cover path parts, CSV quote and comma characters, a tab, a CR, non-ASCII text,
    // brackets and a lone dash; each must become a file inside out/ and come back unchanged
    // through the manifest.
    const std::vector<std::string> names = { "../../escape", "/etc/passwd", "a,b \"quoted\"", "tab\there", "Zoë", "🦊", "..", "line\rfeed",
                                             "[a,b]", "[]", "-" };
    std::vector<std::string> args = { "--out", "out", "--manifest", "named.csv", "--scale", "3", "--quiet" };
    for (const std::string &name : names) { args.push_back("--name"); args.push_back(name); }
    // The batch runs with folder as its working directory, so out/ and named.csv are created
    // inside it.
    ProgramRun run = RunBatch(args, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<ManifestLine> lines = ReadNamedManifest(folder + "/named.csv");
    // There is exactly one manifest record per name, in the order the names were given.
    ASSERT_EQ(lines.size(), names.size());

    SetTraceLogLevel(LOG_WARNING);
    ArtPack pack = LoadArtPack(RepoResources() + "/");
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_EQ(lines[i].name, names[i]);
        // The extra byte holds the terminator; the manifest's file column must match the file name
        // that WriteNamedAvatarFile gives for the same name.
        char file[NAMED_FILE_LENGTH + 1] = "";
        WriteNamedAvatarFile(names[i], file);
        EXPECT_EQ(lines[i].file, file);
        // Nothing but the named files, all inside out/
        Image written = LoadImage((folder + "/out/" + file).c_str());
        // The expected image is the base render enlarged by plain block copies, so the batch's
        // scale 3 output must match that enlargement byte for byte.
        Image expected = RenderPickedAvatar(pack, PickNamedAvatar(names[i], CountPicks(pack)));
        Image scaled = ScaledPlainly(expected, 3);
        ASSERT_EQ(written.width, 192) << names[i];
        // 192*192*4 is the byte size of a scale 3 image in 4-byte Color, which the width assert
        // just before has confirmed.
        EXPECT_EQ(0, memcmp(written.data, scaled.data, 192*192*4)) << names[i];
        UnloadImage(written);
        UnloadImage(expected);
        UnloadImage(scaled);
    }
    // The count of entries in out/ equals the count of names, so nothing else was written there.
    EXPECT_EQ(EntryNames(folder + "/out").size(), names.size());
    // Five entries means nothing escaped into the workspace beside out/ and the files the run
    // itself makes.
    EXPECT_EQ(EntryNames(folder).size(), 5u);     // resources, out, named.csv, stdout.txt, stderr.txt
    EXPECT_TRUE(Has(run.out, "wrote " + std::to_string(names.size()) + " files")) << run.out;
    UnloadArtPack(pack);
}

// A names file from a Windows editor (byte-order mark, CR LF) with blank and
// whitespace-only lines and a repeated name: each distinct name once, as --name gives them
TEST(NamedAvatars, NamesFileSkipsBlankLinesAndRepeatsAndGivesTheSameFilesAsNames)
{
    std::string folder = Workspace("named-file");
    // The file mixes a byte-order mark, CR LF and LF line ends, an empty line, a line of only
    // spaces and a tab, a padded name and a second alice; three names should survive, with carol's
    // spaces kept.
    std::ofstream(folder + "/names.txt", std::ios::binary) << "\xEF\xBB\xBF" "alice\r\n\nbob\n \t \n\n  carol  \nalice\n";
    ProgramRun fromFile = RunBatch({ "--names", "names.txt", "--out", "a", "--manifest", "a.csv", "--quiet" }, folder);
    // Here bob is repeated instead and no manifest is asked for, yet the same three distinct names
    // result.
    ProgramRun fromArgs = RunBatch({ "--name", "alice", "--name", "bob", "--name", "bob", "--name", "  carol  ", "--out", "b", "--quiet" }, folder);
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    ASSERT_EQ(fromArgs.status, 0) << fromArgs.err;
    std::vector<std::string> a = EntryNames(folder + "/a");
    ASSERT_EQ(a.size(), 3u);
    // Both runs must give the same file names and, checked next, the same bytes in each file.
    EXPECT_EQ(a, EntryNames(folder + "/b"));
    for (const std::string &file : a) EXPECT_EQ(ReadText(folder + "/a/" + file), ReadText(folder + "/b/" + file)) << file;
    std::vector<ManifestLine> rows = ReadNamedManifest(folder + "/a.csv");
    ASSERT_EQ(rows.size(), 3u);
    // Rows follow the order of first appearance, and the spaces around carol are kept as part of
    // her name.
    EXPECT_EQ(rows[0].name, "alice");
    EXPECT_EQ(rows[2].name, "  carol  ");
    // The closing line counts the files there are
    EXPECT_TRUE(Has(fromFile.out, "wrote 3 files to a in")) << fromFile.out;
    // The repeated alice is reported in the output.
    EXPECT_TRUE(Has(fromFile.out, "1 repeated name left out")) << fromFile.out;
    EXPECT_TRUE(Has(fromArgs.out, "wrote 3 files to b in")) << fromArgs.out;
}

// Names files joined together (cat a.txt b.txt) keep each one's byte-order
// mark, and text converted to Windows line ends twice has CR CR LF: neither is
// part of a name, or "alice" there would be another avatar than "alice" alone
TEST(NamedAvatars, ByteOrderMarksAndLineEndsOnAnyLineAreNoPartOfAName)
{
    std::string folder = Workspace("names-joined");
    // A mark starts every line, one of them twice, and bob's line ends CR CR LF; all of these must
    // be removed from the names.
    std::ofstream(folder + "/names.txt", std::ios::binary) << "\xEF\xBB\xBF" "alice\r\n\xEF\xBB\xBF" "bob\r\r\n\xEF\xBB\xBF\xEF\xBB\xBF" "carol\n";
    std::vector<std::string> lines;
    std::string why;
    // ReadTextLines returns false and fills why when the file cannot be read.
    ASSERT_TRUE(ReadTextLines(folder + "/names.txt", lines, why)) << why;
    EXPECT_EQ(lines, std::vector<std::string>({ "alice", "bob", "carol" }));
}

// A refused argument list and a piece of text that the error output must contain.
struct BadNamedRun {
    std::vector<std::string> args;
    const char *says;
};

class NamedBatchArguments : public ::testing::TestWithParam<BadNamedRun> {};

TEST_P(NamedBatchArguments, AreRefusedBeforeAnythingIsWritten)
{
    std::string folder = Workspace("named-bad");
    std::ofstream(folder + "/bad.txt", std::ios::binary) << "fine\n\xff\xfe\n";
    std::ofstream(folder + "/blank.txt", std::ios::binary) << "\n\n";
    std::vector<std::string> args = GetParam().args;
    // --out is added to every case so the test can check that the folder was never created.
    args.insert(args.end(), { "--out", "out" });
    ProgramRun run = RunBatch(args, folder);
    // Every refusal ends with status 2 before any output is made.
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, GetParam().says)) << run.err;
    EXPECT_FALSE(fs::exists(folder + "/out"));
}

// The cases cover an empty value given either way, names over 256 bytes, bad or empty or missing
// names files, options that clash with --name, scales out of range or not whole, and a run with
// nothing to make.
INSTANTIATE_TEST_SUITE_P(Cases, NamedBatchArguments, ::testing::Values(
    BadNamedRun{ { "--name", "" }, "the name is empty" },
    BadNamedRun{ { "--name=", "--quiet" }, "the name is empty" },
    BadNamedRun{ { "--name", std::string(257, 'n') }, "longer than 256" },
    BadNamedRun{ { "--names", "bad.txt" }, "bad.txt:2: the name is not valid UTF-8" },
    BadNamedRun{ { "--names", "blank.txt" }, "holds no name" },
    BadNamedRun{ { "--names", "missing.txt" }, "missing.txt: cannot be read" },
    BadNamedRun{ { "--name", "x", "--count", "3" }, "--count does not go with --name" },
    BadNamedRun{ { "--name", "x", "--seed", "3" }, "--seed does not go with --name" },
    BadNamedRun{ { "--name", "x", "--scale", "0" }, "--scale" },
    BadNamedRun{ { "--count", "1", "--scale", "33" }, "--scale" },
    BadNamedRun{ { "--count", "1", "--scale", "1.5" }, "--scale" },
    BadNamedRun{ { "--quiet" }, "--count, --name or --names is required" }));
