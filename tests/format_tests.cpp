// The picture formats of the batch program and the server: the small PNG,
// lossless WebP and SVG give exactly the pixels of the RGBA PNG the tool has
// always written (kept as --format png-rgba, and here as the reference).
#include <algorithm>
#include <gtest/gtest.h>
#include <png.h>
#include <string.h>
#include <zlib.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include "avatar/avatar_render.h"
#include "avatar/name_picks.h"
#include "export/picture_format.h"
#include "export/svg_writer.h"
#include "tests/support/app_driver.h"
#include "tests/support/batch_program.h"
#include "tests/support/browser.h"
#include "tests/support/fixture_images.h"
#include "tests/support/http_client.h"
#include "tests/support/picture_decode.h"

namespace fs = std::filesystem;

static Decoded DecodeWithLibpng(const unsigned char *data, size_t size)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    Decoded decoded = { 0, 0, {} };
    if (!png_image_begin_read_from_memory(&image, data, size)) return decoded;
    image.format = PNG_FORMAT_RGBA;
    decoded.width = (int)image.width;
    decoded.height = (int)image.height;
    decoded.pixels.resize((size_t)image.width*image.height);
    if (!png_image_finish_read(&image, NULL, decoded.pixels.data(), 0, NULL)) decoded.pixels.clear();
    png_image_free(&image);
    return decoded;
}

static Decoded DecodeFile(const std::string &path)
{
    std::string bytes = ReadText(path);
    return DecodeWithRaylib((const unsigned char *)bytes.data(), bytes.size());
}

// The pixels of today's RGBA encoder's file, decoded
static Decoded Reference(PictureEncoder &encoder, const Color *pixels, int width, int scale)
{
    EXPECT_TRUE(EncodePicture(encoder, PICTURE_PNG_RGBA, pixels, width, width, scale));
    return DecodeWithRaylib(encoder.data, encoder.size);
}

// Pixels that differ from the reference: exactly, or for a drawing (drawn)
// with any colour where transparent, and where translucent (alpha a) within
// 255/a + 1, the precision of 8-bit premultiplied colour, which rasterisers keep
static int Differing(const Decoded &got, const Decoded &want, bool drawn = false)
{
    if ((got.width != want.width) || (got.height != want.height) || (got.pixels.size() != want.pixels.size())) return -1;
    int differing = 0;
    for (size_t i = 0; i < want.pixels.size(); i++) {
        Color a = got.pixels[i];
        Color b = want.pixels[i];
        if (drawn && (b.a == 0)) {
            differing += (a.a != 0);
            continue;
        }
        int allowed = (drawn && (b.a != 255))? 255/b.a + 1 : 0;
        differing += (abs(a.r - b.r) > allowed) || (abs(a.g - b.g) > allowed) || (abs(a.b - b.b) > allowed) || (a.a != b.a);
    }
    return differing;
}

class Formats : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetTraceLogLevel(LOG_WARNING);
        pack = LoadArtPack(RepoResources() + "/");
        counts = CountPicks(pack);
        ASSERT_GT(counts.body, 0);
        ASSERT_TRUE(LoadPictureEncoder(encoder, AVATAR_SIZE, 32));
        square.resize(AVATAR_PIXELS);
    }
    void TearDown() override
    {
        UnloadPictureEncoder(encoder);
        UnloadArtPack(pack);
    }
    void Render(uint64_t combination) { RenderAvatarPixels(pack, PicksOfCombination(combination, counts), square.data()); }
    uint64_t Combinations() const { return (uint64_t)counts.body*counts.eyes*counts.nose*counts.palettes; }
    ArtPack pack = {};
    PickCounts counts = {};
    PictureEncoder encoder = {};
    std::vector<Color> square;
};

// ---- The small PNG ----

// Every avatar of the pack, read back by raylib and by libpng: the RGBA file's
// pixels, in an indexed PNG
TEST_F(Formats, SmallPngOfEveryCombinationDecodesAsTheRgbaPng)
{
    int wrong = 0;
    int notIndexed = 0;
    size_t smallBytes = 0;
    size_t rgbaBytes = 0;
    for (uint64_t c = 0; c < Combinations(); c++) {
        Render(c);
        Decoded want = Reference(encoder, square.data(), AVATAR_SIZE, 1);
        rgbaBytes += encoder.size;
        ASSERT_TRUE(EncodePicture(encoder, PICTURE_PNG, square.data(), AVATAR_SIZE, AVATAR_SIZE, 1));
        smallBytes += encoder.size;
        // IHDR: colour type 3 (indexed); 16 palette colours and transparency take 8 bits
        notIndexed += (encoder.data[25] != 3);
        wrong += (Differing(DecodeWithRaylib(encoder.data, encoder.size), want) != 0);
        wrong += (Differing(DecodeWithLibpng(encoder.data, encoder.size), want) != 0);
        if (wrong > 0) FAIL() << "combination " << c;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(notIndexed, 0);
    EXPECT_LT(smallBytes*10, rgbaBytes*7) << "small " << smallBytes << ", RGBA " << rgbaBytes;
}

// Scales 2 to 32 (our own deflate of indexed rows), a spread of avatars each
TEST_F(Formats, SmallPngAtEveryScaleDecodesAsTheRgbaPng)
{
    for (int scale = 2; scale <= 32; scale++) {
        for (int k = 0; k < 3; k++) {
            uint64_t c = ((uint64_t)scale*7919 + (uint64_t)k*104729)%Combinations();
            Render(c);
            Decoded want = Reference(encoder, square.data(), AVATAR_SIZE, scale);
            ASSERT_TRUE(EncodePicture(encoder, PICTURE_PNG, square.data(), AVATAR_SIZE, AVATAR_SIZE, scale));
            EXPECT_EQ(Differing(DecodeWithRaylib(encoder.data, encoder.size), want), 0) << "combination " << c << " at scale " << scale;
            EXPECT_EQ(Differing(DecodeWithLibpng(encoder.data, encoder.size), want), 0) << "combination " << c << " at scale " << scale;
        }
    }
}

// A picture of n colours: stripes and noise of them, transparent colours with
// different RGB, and translucent ones when asked
static std::vector<Color> ColourFixture(int colours, bool opaque, int width)
{
    std::vector<Color> palette;
    for (int i = 0; i < colours; i++) {
        unsigned char alpha = opaque? 255 : (i%5 == 0)? 0 : (i%5 == 1)? (unsigned char)(60 + i%190) : 255;
        palette.push_back(Color{ (unsigned char)(i*37), (unsigned char)(i*11 + i/256), (unsigned char)(255 - i), alpha });
    }
    std::vector<Color> pixels((size_t)width*width);
    uint32_t state = 99;
    for (int y = 0; y < width; y++) {
        for (int x = 0; x < width; x++) {
            state = state*1664525u + 1013904223u;
            int pick = (y%4 == 0)? (int)((state >> 16)%(uint32_t)colours) : ((x/7 + y/3)%colours);
            pixels[(size_t)y*width + x] = palette[(size_t)pick];
        }
    }
    // Every colour at least once
    for (int i = 0; i < colours; i++) pixels[(size_t)i] = palette[(size_t)i];
    return pixels;
}

struct ColourCase {
    int colours;
    bool opaque;
    int bitDepth;       // Of the IHDR
    int colourType;     // 3 indexed, 6 RGBA
};

class SmallPngColours : public Formats, public ::testing::WithParamInterface<ColourCase> {};

// The fewest bits that hold the colours; RGBA past 256; exact at scale 1 and scaled
TEST_P(SmallPngColours, TakeTheFewestBitsAndDecodeExactly)
{
    ColourCase c = GetParam();
    int width = 80;
    std::vector<Color> pixels = ColourFixture(c.colours, c.opaque, width);
    for (int scale : { 1, 3, 8 }) {
        Decoded want = Reference(encoder, pixels.data(), width, scale);
        ASSERT_TRUE(EncodePicture(encoder, PICTURE_PNG, pixels.data(), width, width, scale));
        EXPECT_EQ(encoder.data[24], c.bitDepth) << c.colours << " colours at scale " << scale;
        EXPECT_EQ(encoder.data[25], c.colourType) << c.colours << " colours at scale " << scale;
        EXPECT_EQ(Differing(DecodeWithRaylib(encoder.data, encoder.size), want), 0) << c.colours << " colours at scale " << scale;
        EXPECT_EQ(Differing(DecodeWithLibpng(encoder.data, encoder.size), want), 0) << c.colours << " colours at scale " << scale;
        std::string bytes((const char *)encoder.data, encoder.size);
        EXPECT_EQ(bytes.find("tRNS") != std::string::npos, !c.opaque && (c.colourType == 3)) << c.colours << " colours";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SmallPngColours, ::testing::Values(
    ColourCase{ 1, false, 1, 3 }, ColourCase{ 2, false, 1, 3 }, ColourCase{ 2, true, 1, 3 }, ColourCase{ 3, false, 2, 3 },
    ColourCase{ 4, true, 2, 3 }, ColourCase{ 5, false, 4, 3 }, ColourCase{ 16, false, 4, 3 }, ColourCase{ 17, false, 8, 3 },
    ColourCase{ 17, true, 8, 3 }, ColourCase{ 256, false, 8, 3 }, ColourCase{ 257, false, 8, 6 }, ColourCase{ 1000, false, 8, 6 }));

// Pictures of a few pixels: rows of a byte or two, too short to copy
TEST_F(Formats, TinySmallPngsDecodeExactly)
{
    for (int width : { 1, 2, 3, 5 }) {
        for (int colours : { 1, 2, 5 }) {
            if (colours > width*width) continue;
            // Reversed, so that the last rows, sent last, are not all entry 0
            std::vector<Color> pixels = ColourFixture(colours, false, width);
            std::reverse(pixels.begin(), pixels.end());
            for (int scale : { 1, 2, 3, 4, 9 }) {
                Decoded want = Reference(encoder, pixels.data(), width, scale);
                ASSERT_TRUE(EncodePicture(encoder, PICTURE_PNG, pixels.data(), width, width, scale));
                EXPECT_EQ(Differing(DecodeWithLibpng(encoder.data, encoder.size), want), 0) << width << " pixels, " << colours << " colours at scale " << scale;
            }
        }
    }
}

// The zlib stream of a PNG's IDAT chunks, joined
static std::string IdatStream(const unsigned char *data, size_t size)
{
    std::string stream;
    size_t at = 8;
    while (at + 12 <= size) {
        size_t length = ((size_t)data[at] << 24) | ((size_t)data[at + 1] << 16) | ((size_t)data[at + 2] << 8) | data[at + 3];
        if (memcmp(data + at + 4, "IDAT", 4) == 0) stream.append((const char *)data + at + 8, length);
        at += 12 + length;
    }
    return stream;
}

// Pictures of many colours at their size (area averaging makes them): smooth
// gradients and noise, opaque or not, in colour or grey (opaque grey has at
// most 256 colours, which go indexed)
struct ManyColourCase {
    const char *name;
    bool noise;
    bool opaque;
    bool grey;
    int colourType;     // 2 RGB, 4 grey and alpha, 6 RGBA
};

static std::vector<Color> ManyColourPixels(const ManyColourCase &c, int width)
{
    std::vector<Color> pixels((size_t)width*width);
    uint32_t state = 7;
    for (int y = 0; y < width; y++) {
        for (int x = 0; x < width; x++) {
            state = state*1664525u + 1013904223u;
            unsigned char alpha = c.opaque? 255 : (unsigned char)((x*3 + y)%256);
            Color gradient = { (unsigned char)(x*2), (unsigned char)(y*2), (unsigned char)(x + y), alpha };
            Color noise = { (unsigned char)(state >> 24), (unsigned char)(state >> 16), (unsigned char)(state >> 8), c.opaque? alpha : (unsigned char)state };
            Color pixel = c.noise? noise : gradient;
            if (c.grey) pixel.g = pixel.b = pixel.r;
            pixels[(size_t)y*width + x] = pixel;
        }
    }
    return pixels;
}

// The rows as they are at scale in the PNG's channels, deflated by zlib at
// level 9: what the filtered PNG never exceeds
static size_t Level9OfRows(const std::vector<Color> &pixels, int width, int scale, const ManyColourCase &c)
{
    std::vector<unsigned char> rows;
    for (int y = 0; y < width*scale; y++) {
        rows.push_back(0);
        for (int x = 0; x < width*scale; x++) {
            Color pixel = pixels[(size_t)(y/scale)*width + x/scale];
            if (c.grey) rows.push_back(pixel.r);
            else rows.insert(rows.end(), { pixel.r, pixel.g, pixel.b });
            if (!c.opaque) rows.push_back(pixel.a);
        }
    }
    uLongf size = compressBound((uLong)rows.size());
    std::vector<unsigned char> packed(size);
    EXPECT_EQ(compress2(packed.data(), &size, rows.data(), (uLong)rows.size(), 9), Z_OK);
    return size;
}

class SmallPngOfManyColours : public Formats, public ::testing::WithParamInterface<ManyColourCase> {};

// The fewest channels that hold the pixels (grey, alpha only when needed);
// filtered rows, exact, and never larger than zlib at level 9 over the rows as
// they are, at their size and block-scaled
TEST_P(SmallPngOfManyColours, IsExactAndNoLargerThanLevel9OverItsRows)
{
    ManyColourCase c = GetParam();
    int width = 120;
    std::vector<Color> pixels = ManyColourPixels(c, width);
    for (int scale : { 1, 4 }) {
        Decoded want = Reference(encoder, pixels.data(), width, scale);
        ASSERT_TRUE(EncodePicture(encoder, PICTURE_PNG, pixels.data(), width, width, scale));
        EXPECT_EQ(encoder.data[25], c.colourType) << c.name << " at scale " << scale;
        EXPECT_EQ(Differing(DecodeWithLibpng(encoder.data, encoder.size), want), 0) << c.name << " at scale " << scale;
        EXPECT_LE(IdatStream(encoder.data, encoder.size).size(), Level9OfRows(pixels, width, scale, c)) << c.name << " at scale " << scale;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SmallPngOfManyColours, ::testing::Values(
    ManyColourCase{ "opaque gradient", false, true, false, 2 }, ManyColourCase{ "translucent gradient", false, false, false, 6 },
    ManyColourCase{ "opaque noise", true, true, false, 2 }, ManyColourCase{ "translucent noise", true, false, false, 6 },
    ManyColourCase{ "translucent grey gradient", false, false, true, 4 }, ManyColourCase{ "translucent grey noise", true, false, true, 4 }));

// An avatar-like picture of noise: the left half one background colour, the
// right half random among 16 more (17 colours, 8 bits a pixel). At 512 and
// 1024 pixels its rows are long enough to go "up", where its differences take
// twice the values; either way the PNG is exact and no larger than zlib level
// 9 over the rows as they are (searched by a byte or half a pixel, the matches
// at 512 pixels took 3% more)
TEST_F(Formats, SmallPngOfNoiseTakesTheSmallerWayOfFilteringLongRows)
{
    const int WIDTH = 64;
    std::vector<Color> pixels((size_t)WIDTH*WIDTH);
    uint32_t state = 5;
    for (size_t i = 0; i < pixels.size(); i++) {
        state = state*1664525u + 1013904223u;
        int pick = (i%WIDTH < WIDTH/2)? 0 : 1 + (int)((state >> 16)%16);
        pixels[i] = Color{ (unsigned char)(pick*15), (unsigned char)(200 - pick*9), (unsigned char)(pick*3), 255 };
    }
    // Entries in order of first appearance, as the encoder numbers them
    std::vector<uint32_t> seen;
    std::vector<unsigned char> entries;
    for (const Color &pixel : pixels) {
        uint32_t key = ((uint32_t)pixel.r << 16) | ((uint32_t)pixel.g << 8) | pixel.b;
        size_t entry = (size_t)(std::find(seen.begin(), seen.end(), key) - seen.begin());
        if (entry == seen.size()) seen.push_back(key);
        entries.push_back((unsigned char)entry);
    }
    ASSERT_EQ(seen.size(), 17u);
    for (int scale : { 8, 16 }) {
        std::vector<unsigned char> rows;
        for (int y = 0; y < WIDTH*scale; y++) {
            rows.push_back(0);
            for (int x = 0; x < WIDTH*scale; x++) rows.push_back(entries[(size_t)(y/scale)*WIDTH + x/scale]);
        }
        uLongf level9 = compressBound((uLong)rows.size());
        std::vector<unsigned char> packed(level9);
        ASSERT_EQ(compress2(packed.data(), &level9, rows.data(), (uLong)rows.size(), 9), Z_OK);
        Decoded want = Reference(encoder, pixels.data(), WIDTH, scale);
        ASSERT_TRUE(EncodePicture(encoder, PICTURE_PNG, pixels.data(), WIDTH, WIDTH, scale));
        EXPECT_EQ(Differing(DecodeWithLibpng(encoder.data, encoder.size), want), 0) << "scale " << scale;
        size_t ours = IdatStream(encoder.data, encoder.size).size();
        EXPECT_LE(ours, level9) << "scale " << scale;
    }
}

// Each row the one above with a pixel changed near its start or its end, then
// a tall block of one row: rows compared and checksummed by words and by
// repeats, at row lengths around multiples of 8 and 16. zlib checks the stream's
// Adler-32 (which the decoders leave unchecked), libpng the pixels
TEST_F(Formats, SmallPngOfRowsChangingAtTheirEndsHoldsItsChecksumAndPixels)
{
    const Color PALETTE[5] = { { 0, 0, 0, 0 }, { 200, 30, 30, 255 }, { 30, 200, 30, 255 }, { 30, 30, 200, 128 }, { 250, 250, 250, 255 } };
    for (int width : { 7, 8, 9, 16, 17, 31, 33, 64 }) {
        for (int colours : { 2, 5 }) {
            std::vector<Color> pixels((size_t)width*width);
            for (int x = 0; x < width; x++) pixels[(size_t)x] = PALETTE[(x/3)%colours];
            for (int y = 1; y < width; y++) {
                std::copy_n(&pixels[(size_t)(y - 1)*width], width, &pixels[(size_t)y*width]);
                if (y > width/2) continue;
                int x = (y%2 == 0)? y%width : width - 1 - y%width;
                pixels[(size_t)y*width + x] = PALETTE[(y + x)%colours];
            }
            for (int scale : { 1, 2, 3, 5, 16, 33 }) {
                Decoded want = Reference(encoder, pixels.data(), width, scale);
                ASSERT_TRUE(EncodePicture(encoder, PICTURE_PNG, pixels.data(), width, width, scale));
                std::string stream = IdatStream(encoder.data, encoder.size);
                size_t rowBytes = ((size_t)width*scale*encoder.data[24] + 7)/8;
                std::vector<unsigned char> rows((rowBytes + 1)*width*scale + 1);
                uLongf rowsSize = (uLongf)rows.size();
                EXPECT_EQ(uncompress(rows.data(), &rowsSize, (const Bytef *)stream.data(), (uLong)stream.size()), Z_OK)
                    << width << " pixels, " << colours << " colours at scale " << scale;
                EXPECT_EQ(rowsSize, (rowBytes + 1)*width*scale) << width << " pixels, " << colours << " colours at scale " << scale;
                EXPECT_EQ(Differing(DecodeWithLibpng(encoder.data, encoder.size), want), 0) << width << " pixels, " << colours << " colours at scale " << scale;
            }
        }
    }
}

// zlib's best level over the rows a PNG's IDAT holds
static size_t Level9OfStream(const std::string &stream, size_t rowsSize)
{
    std::vector<unsigned char> rows(rowsSize + 1);
    uLongf size = (uLongf)rows.size();
    EXPECT_EQ(uncompress(rows.data(), &size, (const Bytef *)stream.data(), (uLong)stream.size()), Z_OK);
    uLongf packedSize = compressBound(size);
    std::vector<unsigned char> packed(packedSize);
    EXPECT_EQ(compress2(packed.data(), &packedSize, rows.data(), size, 9), Z_OK);
    return packedSize;
}

// The block type of a zlib stream's first block: 1 fixed codes, 2 its own
static int FirstBlockType(const std::string &stream)
{
    return (stream.size() > 2)? ((unsigned char)stream[2] >> 1) & 3 : -1;
}

// Avatars at their own size (their rows matched as one stream: copies running
// across the rows' ends, copies of three bytes) and at 128 and 256 pixels
// (each row sent once, matched against the rows before it, shifted a pixel
// where an edge runs on a slant) take no more than zlib's best level over the
// same rows, over 40 of them, each under codes of its own. A picture of a few
// pixels goes under the fixed codes, which cost it less than a header of its
// own, and reads back exactly
TEST_F(Formats, SmallPngOfAvatarsIsNoLargerThanLevel9OverItsRows)
{
    for (int scale : { 1, 2, 4 }) {
        size_t ours = 0;
        size_t level9 = 0;
        for (uint64_t i = 0; i < 40; i++) {
            Render(i*7919%Combinations());
            ASSERT_TRUE(EncodePicture(encoder, PICTURE_PNG, square.data(), AVATAR_SIZE, AVATAR_SIZE, scale));
            std::string stream = IdatStream(encoder.data, encoder.size);
            size_t rowBytes = ((size_t)AVATAR_SIZE*scale*encoder.data[24] + 7)/8;
            ours += stream.size();
            level9 += Level9OfStream(stream, (rowBytes + 1)*AVATAR_SIZE*scale);
            EXPECT_EQ(FirstBlockType(stream), 2) << "avatar " << i << " at scale " << scale;
        }
        EXPECT_LE(ours, level9) << "at scale " << scale;
    }

    const Color TWO[2] = { { 0, 0, 0, 0 }, { 200, 30, 30, 255 } };
    std::vector<Color> pixels(16);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = TWO[(i*5/3)%2];
    Decoded want = Reference(encoder, pixels.data(), 4, 1);
    ASSERT_TRUE(EncodePicture(encoder, PICTURE_PNG, pixels.data(), 4, 4, 1));
    EXPECT_EQ(FirstBlockType(IdatStream(encoder.data, encoder.size)), 1);
    EXPECT_EQ(Differing(DecodeWithLibpng(encoder.data, encoder.size), want), 0);
}

// Stripes on a slant, each row the one above shifted a pixel either way, block
// scaled so that a pixel is one byte, several, or not a whole number of them:
// copies of the row above shifted, up to the rows' ends, read back exactly
TEST_F(Formats, SmallPngOfSlantedStripesReadsBackExactly)
{
    const Color PALETTE[5] = { { 0, 0, 0, 0 }, { 200, 30, 30, 255 }, { 30, 200, 30, 255 }, { 30, 30, 200, 128 }, { 250, 250, 250, 255 } };
    const int WIDTH = 64;
    // Stripes of irregular widths and colours, so that no row repeats another
    std::vector<int> stripes(3*WIDTH);
    uint32_t state = 12345;
    for (int &stripe : stripes) {
        state = state*1103515245u + 12345u;
        stripe = (int)((state >> 16)%5);
    }
    for (int slant : { 1, -1 }) {
        std::vector<Color> pixels((size_t)WIDTH*WIDTH);
        for (int y = 0; y < WIDTH; y++) {
            for (int x = 0; x < WIDTH; x++) pixels[(size_t)y*WIDTH + x] = PALETTE[stripes[(size_t)((x + slant*y + WIDTH)/2)]];
        }
        for (int scale : { 2, 3, 4, 8 }) {
            Decoded want = Reference(encoder, pixels.data(), WIDTH, scale);
            ASSERT_TRUE(EncodePicture(encoder, PICTURE_PNG, pixels.data(), WIDTH, WIDTH, scale));
            EXPECT_EQ(Differing(DecodeWithLibpng(encoder.data, encoder.size), want), 0) << "slant " << slant << " at scale " << scale;
        }
    }
}

// A large picture of ever rarer colours, each about half as common as the one
// before: the best codes for its bytes would be over 20 bits long, where deflate
// allows 15. zlib inflates it whole and libpng reads its pixels back
TEST_F(Formats, SmallPngOfASkewedLargePictureKeepsItsCodesWithinFifteenBits)
{
    // Rows shorter than the coder's "up" rows: the bytes sent are the entries themselves
    const int width = 500;
    const int height = 2000;
    std::vector<Color> pixels((size_t)width*height);
    std::mt19937 random(11);
    for (Color &pixel : pixels) {
        int k = __builtin_clz((uint32_t)random() | 1u);
        pixel = Color{ (unsigned char)(k*8), (unsigned char)(255 - k*8), (unsigned char)(k*3), 255 };
    }
    ASSERT_TRUE(EncodePicture(encoder, PICTURE_PNG, pixels.data(), width, height, 1));
    ASSERT_EQ(encoder.data[24], 8);
    std::string stream = IdatStream(encoder.data, encoder.size);
    std::vector<unsigned char> rows(((size_t)width + 1)*height + 1);
    uLongf rowsSize = (uLongf)rows.size();
    EXPECT_EQ(uncompress(rows.data(), &rowsSize, (const Bytef *)stream.data(), (uLong)stream.size()), Z_OK);
    EXPECT_EQ(rowsSize, ((size_t)width + 1)*height);
    Decoded decoded = DecodeWithLibpng(encoder.data, encoder.size);
    ASSERT_EQ(decoded.pixels.size(), pixels.size());
    EXPECT_EQ(0, memcmp(decoded.pixels.data(), pixels.data(), pixels.size()*sizeof(Color)));
}

// ---- WebP ----

// Lossless and exact, transparent pixels' colours included, at every scale asked
TEST_F(Formats, WebpDecodesAsTheRgbaPng)
{
    for (uint64_t k = 0; k < 120; k++) {
        uint64_t c = (k*9973)%Combinations();
        int scale = (k%10 == 0)? (int)(2 + k%15) : 1;
        Render(c);
        Decoded want = Reference(encoder, square.data(), AVATAR_SIZE, scale);
        ASSERT_TRUE(EncodePicture(encoder, PICTURE_WEBP, square.data(), AVATAR_SIZE, AVATAR_SIZE, scale));
        EXPECT_EQ(Differing(DecodeWithLibwebp(encoder.data, encoder.size), want), 0) << "combination " << c << " at scale " << scale;
    }
    std::vector<Color> fixture = ColourFixture(40, false, AVATAR_SIZE);
    Decoded want = Reference(encoder, fixture.data(), AVATAR_SIZE, 2);
    ASSERT_TRUE(EncodePicture(encoder, PICTURE_WEBP, fixture.data(), AVATAR_SIZE, AVATAR_SIZE, 2));
    EXPECT_EQ(Differing(DecodeWithLibwebp(encoder.data, encoder.size), want), 0);
}

// ---- SVG ----

// The document itself: one path a colour, the grid as its view box, the size
// asked for, crisp edges, opacity for translucent colours, and nothing else
TEST_F(Formats, SvgIsOnePathAColourOnTheGrid)
{
    std::vector<Color> fixture = ColourFixture(12, false, AVATAR_SIZE);
    ASSERT_TRUE(EncodePicture(encoder, PICTURE_SVG, fixture.data(), AVATAR_SIZE, AVATAR_SIZE, 4));
    std::string svg((const char *)encoder.data, encoder.size);
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 64 64\" "
                        "shape-rendering=\"crispEdges\">", 0), 0u) << svg.substr(0, 200);
    std::map<std::string, int> tags;
    for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        tags[svg.substr(at, svg.find_first_of(" >", at) - at)]++;
    }
    // Colours 0 and 5 and 10 are transparent; 1, 6 and 11 translucent
    EXPECT_EQ(tags, (std::map<std::string, int>{ { "<svg", 1 }, { "<path", 9 }, { "</svg", 1 } }));
    size_t opacities = 0;
    for (size_t at = svg.find("fill-opacity="); at != std::string::npos; at = svg.find("fill-opacity=", at + 1)) opacities++;
    EXPECT_EQ(opacities, 3u);
}

// Rasterised by librsvg at 64 and 256 pixels: the PNG's pixels. Opaque pixels
// exactly; transparent ones are not drawn, so only their alpha is compared;
// translucent ones within 255/a + 1 for alpha a (librsvg draws into
// premultiplied 8-bit colour, which keeps a colour of alpha a only to steps of
// about 255/a; our pack has no translucent pixel, the fixture has)
TEST_F(Formats, SvgRasterisedByLibrsvgGivesThePngsPixels)
{
    std::string folder = MakeTempFolder("svg-rsvg");
    std::vector<std::vector<Color>> pictures;
    for (uint64_t k = 0; k < 16; k++) {
        Render((k*7907)%Combinations());
        pictures.push_back(square);
    }
    pictures.push_back(ColourFixture(12, false, AVATAR_SIZE));
    for (size_t i = 0; i < pictures.size(); i++) {
        for (int scale : { 1, 4 }) {
            ASSERT_TRUE(EncodePicture(encoder, PICTURE_SVG, pictures[i].data(), AVATAR_SIZE, AVATAR_SIZE, scale));
            std::string svg = folder + "/a.svg";
            std::ofstream(svg, std::ios::binary).write((const char *)encoder.data, (std::streamsize)encoder.size);
            std::string png = folder + "/a.png";
            ASSERT_EQ(system(("rsvg-convert -o '" + png + "' '" + svg + "'").c_str()), 0);
            Decoded want = Reference(encoder, pictures[i].data(), AVATAR_SIZE, scale);
            EXPECT_EQ(Differing(DecodeFile(png), want, true), 0) << "picture " << i << " at scale " << scale;
        }
    }
}

// Drawn by headless Chromium at 64 and 256 pixels on a transparent page: the
// same, with the same tolerance for translucent colours
TEST_F(Formats, SvgDrawnByChromiumGivesThePngsPixels)
{
    std::string folder = MakeTempFolder("svg-chromium");
    std::vector<std::vector<Color>> pictures;
    for (uint64_t k = 0; k < 3; k++) {
        Render((k*7907 + 5)%Combinations());
        pictures.push_back(square);
    }
    pictures.push_back(ColourFixture(12, false, AVATAR_SIZE));
    // Each picture at 64 over its 256 one, in columns 272 pixels apart
    std::string page = "<!DOCTYPE html><html><body style=\"margin:0;background:transparent\">";
    for (size_t i = 0; i < pictures.size(); i++) {
        for (int scale : { 1, 4 }) {
            ASSERT_TRUE(EncodePicture(encoder, PICTURE_SVG, pictures[i].data(), AVATAR_SIZE, AVATAR_SIZE, scale));
            std::string name = "p" + std::to_string(i) + "x" + std::to_string(scale) + ".svg";
            std::ofstream(folder + "/" + name, std::ios::binary).write((const char *)encoder.data, (std::streamsize)encoder.size);
            page += "<img src=\"" + name + "\" style=\"position:absolute;left:" + std::to_string(i*272) + "px;top:" +
                    std::to_string((scale == 1)? 0 : 80) + "px\">";
        }
    }
    WriteText(folder + "/page.html", page + "</body></html>");
    ASSERT_EQ(RunChromium(folder, "--default-background-color=00000000 --screenshot='" + folder + "/shot.png'",
                          "file://" + folder + "/page.html", folder + "/out.txt"), 0) << ReadText(folder + "/chromium.log");
    Decoded shot = DecodeFile(folder + "/shot.png");
    ASSERT_GE(shot.width, (int)(pictures.size()*272));
    for (size_t i = 0; i < pictures.size(); i++) {
        for (int scale : { 1, 4 }) {
            Decoded want = Reference(encoder, pictures[i].data(), AVATAR_SIZE, scale);
            Decoded got = { want.width, want.height, {} };
            for (int y = 0; y < want.height; y++) {
                for (int x = 0; x < want.width; x++) {
                    got.pixels.push_back(shot.pixels[(size_t)(y + ((scale == 1)? 0 : 80))*shot.width + i*272 + x]);
                }
            }
            EXPECT_EQ(Differing(got, want, true), 0) << "picture " << i << " at scale " << scale;
        }
    }
}

// ---- The batch program ----

// Each format's files: the right name, and the RGBA files' pixels (which are
// byte for byte what the GUI tool's encoder writes)
TEST_F(Formats, BatchWritesEveryFormatWithTheSamePixels)
{
    std::string folder = Workspace("format-batch");
    const std::vector<std::string> names = { "alice", "<svg onload=alert(1)>", "Zoë" };
    std::map<std::string, std::string> folders;
    for (const char *format : { "png", "png-rgba", "webp", "svg" }) {
        std::vector<std::string> args = { "--format", format, "--scale", "2", "--out", format, "--quiet" };
        for (const std::string &name : names) { args.push_back("--name"); args.push_back(name); }
        ProgramRun run = RunBatch(args, folder);
        ASSERT_EQ(run.status, 0) << format << ": " << run.err;
    }
    for (const std::string &name : names) {
        char file[NAMED_FILE_LENGTH + 1] = "";
        WriteNamedAvatarFile(name, file);
        std::string stem = std::string(file, NAMED_FILE_LENGTH - 4);
        RenderAvatarPixels(pack, PickNamedAvatar(name, counts), square.data());
        ASSERT_TRUE(EncodePicture(encoder, PICTURE_PNG_RGBA, square.data(), AVATAR_SIZE, AVATAR_SIZE, 2));
        std::string rgba = ReadText(folder + "/png-rgba/" + stem + ".png");
        EXPECT_EQ(rgba, std::string((const char *)encoder.data, encoder.size)) << name;
        Decoded want = DecodeWithRaylib(encoder.data, encoder.size);
        std::string small = ReadText(folder + "/png/" + stem + ".png");
        EXPECT_EQ(small[25], 3) << name;
        EXPECT_EQ(Differing(DecodeWithRaylib((const unsigned char *)small.data(), small.size()), want), 0) << name;
        std::string webp = ReadText(folder + "/webp/" + stem + ".webp");
        EXPECT_EQ(Differing(DecodeWithLibwebp((const unsigned char *)webp.data(), webp.size()), want), 0) << name;
        // The SVG holds nothing of the name
        std::string svg = ReadText(folder + "/svg/" + stem + ".svg");
        ASSERT_TRUE(EncodePicture(encoder, PICTURE_SVG, square.data(), AVATAR_SIZE, AVATAR_SIZE, 2));
        EXPECT_EQ(svg, std::string((const char *)encoder.data, encoder.size)) << name;
    }
}

// A bad --format stops the run before anything is written
TEST_F(Formats, BatchRefusesABadFormatBeforeWritingAnything)
{
    std::string folder = Workspace("format-bad");
    const std::vector<std::vector<std::string>> cases = {
        { "--format", "gif" }, { "--format", "PNG" }, { "--format", "" }, { "--format", "png,webp" }, { "--format", "svg " }, { "--format" },
    };
    for (size_t i = 0; i < cases.size(); i++) {
        std::string out = "out" + std::to_string(i);
        std::vector<std::string> args = { "--count", "3", "--out", out, "--manifest", out + ".csv" };
        args.insert(args.end(), cases[i].begin(), cases[i].end());
        ProgramRun run = RunBatch(args, folder);
        EXPECT_EQ(run.status, 2) << i << ": " << run.err;
        EXPECT_TRUE(Has(run.err, "--format")) << i << ": " << run.err;
        EXPECT_FALSE(fs::exists(folder + "/" + out)) << i;
        EXPECT_FALSE(fs::exists(folder + "/" + out + ".csv")) << i;
    }
}

// ---- The server ----

class FormatServer : public Formats {
protected:
    void SetUp() override
    {
        Formats::SetUp();
        folder = Workspace("format-serve");
        server = StartServer(folder, {});
        ASSERT_GT(server.port, 0) << ReadText(folder + "/stderr.txt");
    }
    void TearDown() override
    {
        if (server.pid > 0) {
            EXPECT_EQ(StopServer(server), 0);
        }
        Formats::TearDown();
    }
    std::string folder;
    ServerProcess server = {};
};

// Each format has its content type, its own ETag (a 304 only for its own), its
// own place in the render cache, and its bytes counted in /metrics
TEST_F(FormatServer, EachFormatIsServedCachedAndCountedOnItsOwn)
{
    struct { const char *extension; const char *type; PictureFormat format; } FORMATS[] = {
        { "png", "image/png", PICTURE_PNG }, { "webp", "image/webp", PICTURE_WEBP }, { "svg", "image/svg+xml", PICTURE_SVG },
    };
    RenderAvatarPixels(pack, PickNamedAvatar("alice", counts), square.data());
    std::map<std::string, std::string> etags;
    std::map<std::string, size_t> bytes;
    // Twice round: the second answers come from the cache
    for (int round = 0; round < 2; round++) {
        for (const auto &f : FORMATS) {
            HttpAnswer answer = Request(server.port, std::string("/avatar/alice.") + f.extension + "?size=128");
            ASSERT_EQ(answer.status, 200) << f.extension;
            EXPECT_EQ(answer.headers["content-type"], f.type);
            ASSERT_TRUE(EncodePicture(encoder, f.format, square.data(), AVATAR_SIZE, AVATAR_SIZE, 2));
            EXPECT_EQ(answer.body, std::string((const char *)encoder.data, encoder.size)) << f.extension << " round " << round;
            etags[f.extension] = answer.headers["etag"];
            bytes[f.extension] += answer.body.size();
        }
    }
    std::string metrics = Request(server.port, "/metrics").body;
    for (const auto &f : FORMATS) {
        std::string format = (f.format == PICTURE_PNG)? "png" : f.extension;
        EXPECT_TRUE(Has(metrics, "vormik_picture_bytes_total{format=\"" + format + "\"} " + std::to_string(bytes[f.extension]) + "\n")) << metrics;
        EXPECT_TRUE(Has(metrics, "vormik_pictures_total{format=\"" + format + "\"} 2\n")) << metrics;
    }
    EXPECT_TRUE(Has(metrics, "vormik_cache_hits_total 3\n")) << metrics;
    EXPECT_EQ(std::set<std::string>({ etags["png"], etags["webp"], etags["svg"] }).size(), 3u);
    for (const auto &f : FORMATS) {
        std::string target = std::string("/avatar/alice.") + f.extension + "?size=128";
        EXPECT_EQ(Request(server.port, target, "GET", "If-None-Match: " + etags[f.extension] + "\r\n").status, 304) << f.extension;
        std::string other = etags[(f.format == PICTURE_PNG)? "svg" : "png"];
        EXPECT_EQ(Request(server.port, target, "GET", "If-None-Match: " + other + "\r\n").status, 200) << f.extension;
    }
}

// A name full of markup gives an SVG with nothing of it: the same document as
// any name of that avatar, and only svg and path elements
TEST_F(FormatServer, SvgOfAMarkupNameHoldsNoneOfIt)
{
    const std::string name = "<script>alert(\"x\")</script><a href=\"javascript:alert(1)\">&amp;";
    std::string encoded;
    for (unsigned char c : name) {
        char escaped[4] = "";
        snprintf(escaped, sizeof(escaped), "%%%02X", c);
        encoded += escaped;
    }
    HttpAnswer answer = Request(server.port, "/avatar/" + encoded + ".svg?size=64");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.headers["content-type"], "image/svg+xml");
    RenderAvatarPixels(pack, PickNamedAvatar(name, counts), square.data());
    ASSERT_TRUE(EncodePicture(encoder, PICTURE_SVG, square.data(), AVATAR_SIZE, AVATAR_SIZE, 1));
    EXPECT_EQ(answer.body, std::string((const char *)encoder.data, encoder.size));
    for (const char *part : { "script", "alert", "href", "javascript", "&", "<a" }) EXPECT_FALSE(Has(answer.body, part)) << part;
}

// The page offers the name's avatar as PNG, WebP and SVG
TEST_F(FormatServer, PageOffersTheThreeDownloads)
{
    std::string origin = "http://127.0.0.1:" + std::to_string(server.port);
    ASSERT_EQ(RunChromium(folder, "--dump-dom", origin + "/?name=Ada%20Lovelace&size=512", folder + "/dom.html"), 0) << ReadText(folder + "/chromium.log");
    std::string dom = ReadText(folder + "/dom.html");
    for (const char *format : { "png", "webp", "svg" }) {
        std::string link = std::string("<a id=\"") + format + "\" download=\"\" href=\"" + origin + "/avatar/Ada%20Lovelace." + format + "?size=512\">";
        EXPECT_TRUE(Has(dom, link)) << link << "\n" << dom;
        HttpAnswer answer = Request(server.port, std::string("/avatar/Ada%20Lovelace.") + format + "?size=512");
        EXPECT_EQ(answer.status, 200) << format;
    }
}
