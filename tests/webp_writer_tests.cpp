// Our own lossless WebP writer: every picture reads back exactly through
// libwebp (bundled widths, padded palettes, whole colours with the cache,
// copies of every kind, transparent pixels' colours), the pictures left to
// libwebp are told apart, and its bytes stay near libwebp's best.
#include <gtest/gtest.h>
#include <string.h>
#include <algorithm>
#include <vector>
#include "avatar/avatar_render.h"
#include "avatar/name_picks.h"
#include "export/resample.h"
#include "export/webp_encoder.h"
#include "tests/support/app_driver.h"
#include "export/webp_lossless.h"
#include "tests/support/picture_decode.h"

enum Pattern {
    PATTERN_STRIPES,        // Diagonal stripes: each row the one above moved by a pixel
    PATTERN_NOISE,          // Random entries: literals and far copies
    PATTERN_BLOCKS,         // Flat areas with a border: runs and rows alike
};

// width x height pixels of colours distinct colours, translucent and
// transparent ones among them (transparent ones of different colours)
static std::vector<Color> Picture(int width, int height, int colours, Pattern pattern)
{
    std::vector<Color> palette;
    for (int i = 0; i < colours; i++) {
        unsigned char alpha = (i%4 == 1)? 0 : (i%4 == 2)? (unsigned char)(30 + i%200) : 255;
        palette.push_back(Color{ (unsigned char)(i*53), (unsigned char)(i*7 + i/256), (unsigned char)(i*i), alpha });
    }
    std::vector<Color> pixels((size_t)width*height);
    uint32_t state = 7;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            state = state*1664525u + 1013904223u;
            int pick = 0;
            if (pattern == PATTERN_STRIPES) pick = ((x + y)/3)%colours;
            else if (pattern == PATTERN_NOISE) pick = (int)((state >> 16)%(uint32_t)colours);
            else pick = ((x < 2) || (y < 2))? 0 : (x/9 + (y/5)*3)%colours;
            pixels[(size_t)y*width + x] = palette[(size_t)pick];
        }
    }
    // Every colour at least once
    for (int i = 0; i < colours && i < width*height; i++) pixels[(size_t)i] = palette[(size_t)i];
    return pixels;
}

// The picture with each pixel drawn as a scale x scale block
static std::vector<Color> Scaled(const std::vector<Color> &pixels, int width, int height, int scale)
{
    std::vector<Color> scaled((size_t)width*scale*height*scale);
    for (int y = 0; y < height*scale; y++) {
        for (int x = 0; x < width*scale; x++) scaled[(size_t)y*width*scale + x] = pixels[(size_t)(y/scale)*width + x/scale];
    }
    return scaled;
}

struct WriterCase {
    int width;
    int height;
    int scale;
    int colours;
    Pattern pattern;
};

class WebpWriter : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WebpWriter, ReadsBackExactly)
{
    const WriterCase c = GetParam();
    std::vector<Color> pixels = Picture(c.width, c.height, c.colours, c.pattern);
    LosslessWebpEncoder encoder;
    LoadLosslessWebpEncoder(encoder);
    ASSERT_TRUE(EncodeLosslessWebpInto(encoder, pixels.data(), c.width, c.height, c.scale));
    Decoded decoded = DecodeWithLibwebp(encoder.file.data(), encoder.size);
    ASSERT_EQ(decoded.width, c.width*c.scale);
    ASSERT_EQ(decoded.height, c.height*c.scale);
    std::vector<Color> want = Scaled(pixels, c.width, c.height, c.scale);
    ASSERT_EQ(decoded.pixels.size(), want.size());
    EXPECT_EQ(0, memcmp(decoded.pixels.data(), want.data(), want.size()*sizeof(Color)));
    // The RIFF sizes agree with the file: the chunk even, the pad not counted
    uint32_t riff = 0;
    uint32_t chunk = 0;
    memcpy(&riff, encoder.file.data() + 4, 4);
    memcpy(&chunk, encoder.file.data() + 16, 4);
    EXPECT_EQ(riff + 8, encoder.size);
    EXPECT_EQ(encoder.size % 2, 0u);
    EXPECT_EQ((chunk + 1)/2*2 + 20, encoder.size);
    UnloadLosslessWebpEncoder(encoder);
}

INSTANTIATE_TEST_SUITE_P(Pictures, WebpWriter, ::testing::Values(
    // One colour, and two: eight pixels a byte, rows not a whole number of bytes
    WriterCase{ 37, 5, 1, 1, PATTERN_BLOCKS }, WriterCase{ 33, 33, 1, 2, PATTERN_NOISE }, WriterCase{ 13, 9, 3, 2, PATTERN_STRIPES },
    // Four pixels a byte, two a byte, and small palettes padded past 16 at scale 1
    WriterCase{ 35, 20, 1, 4, PATTERN_STRIPES }, WriterCase{ 21, 21, 3, 4, PATTERN_NOISE }, WriterCase{ 64, 64, 4, 16, PATTERN_BLOCKS },
    WriterCase{ 63, 64, 1, 16, PATTERN_STRIPES }, WriterCase{ 64, 64, 1, 5, PATTERN_NOISE }, WriterCase{ 17, 3, 2, 9, PATTERN_NOISE },
    // A byte a pixel: averaged sizes, a full palette
    WriterCase{ 80, 80, 1, 17, PATTERN_BLOCKS }, WriterCase{ 97, 61, 1, 200, PATTERN_NOISE }, WriterCase{ 64, 64, 2, 256, PATTERN_STRIPES },
    // Past a palette: whole colours, the cache's entries and copies of them
    WriterCase{ 100, 100, 1, 300, PATTERN_BLOCKS }, WriterCase{ 50, 70, 1, 1000, PATTERN_NOISE }, WriterCase{ 40, 40, 3, 600, PATTERN_STRIPES },
    // Block scales whose source pixels take whole bytes, searched on their grid:
    // two bytes a pixel, eight, and six (searched every two)
    WriterCase{ 33, 30, 4, 10, PATTERN_NOISE }, WriterCase{ 40, 36, 8, 30, PATTERN_NOISE }, WriterCase{ 30, 20, 6, 100, PATTERN_STRIPES },
    // Runs past the longest copy (4096), and one pixel
    WriterCase{ 128, 128, 2, 3, PATTERN_BLOCKS }, WriterCase{ 1, 1, 1, 1, PATTERN_NOISE }, WriterCase{ 1, 300, 1, 40, PATTERN_STRIPES }));

// Past the format's 16384 pixels a side: refused, for libwebp
TEST(WebpWriterLimits, RefusesWhatItCannotWrite)
{
    LosslessWebpEncoder encoder;
    LoadLosslessWebpEncoder(encoder);
    std::vector<Color> wide = Picture(16385, 1, 3, PATTERN_STRIPES);
    EXPECT_FALSE(EncodeLosslessWebpInto(encoder, wide.data(), 16385, 1, 1));
    EXPECT_EQ(encoder.size, 0u);
    EXPECT_FALSE(EncodeLosslessWebpInto(encoder, wide.data(), 8193, 1, 2));
    EXPECT_TRUE(EncodeLosslessWebpInto(encoder, wide.data(), 16384, 1, 1));
    // The encoder is as good as new after a refusal
    std::vector<Color> many = Picture(40, 40, 257, PATTERN_BLOCKS);
    EXPECT_FALSE(EncodeLosslessWebpInto(encoder, wide.data(), 16385, 1, 1));
    EXPECT_TRUE(EncodeLosslessWebpInto(encoder, many.data(), 40, 40, 1));
    UnloadLosslessWebpEncoder(encoder);
}

// Which pictures are ours to write and which libwebp's: up to 256 x 256; at
// a block scale a palette, at its size a picture neither busy nor of many
// colours (libwebp's predictors do better on those); below 32 x 32 up to 256
// colours, busy or not
TEST(WebpWriterLimits, SuitsPicturesOfFewColoursAtSmallSizes)
{
    struct SuitCase {
        int width;
        int scale;
        int colours;
        Pattern pattern;
        bool suits;
    };
    const SuitCase cases[] = {
        { 64, 1, 20, PATTERN_BLOCKS, true }, { 32, 1, 20, PATTERN_BLOCKS, true }, { 64, 4, 20, PATTERN_BLOCKS, true },
        { 100, 1, 20, PATTERN_BLOCKS, true }, { 64, 4, 20, PATTERN_NOISE, true }, { 64, 1, 500, PATTERN_BLOCKS, true },
        { 31, 1, 20, PATTERN_BLOCKS, true }, { 16, 1, 20, PATTERN_BLOCKS, true }, { 16, 1, 256, PATTERN_NOISE, true },
        { 24, 1, 300, PATTERN_NOISE, false }, { 64, 5, 20, PATTERN_BLOCKS, false },
        { 257, 1, 20, PATTERN_BLOCKS, false }, { 64, 1, 20, PATTERN_NOISE, false }, { 64, 1, 700, PATTERN_BLOCKS, false },
        { 64, 4, 300, PATTERN_BLOCKS, false },
    };
    LosslessWebpEncoder encoder;
    LoadLosslessWebpEncoder(encoder);
    for (const SuitCase &c : cases) {
        std::vector<Color> pixels = Picture(c.width, c.width, c.colours, c.pattern);
        EXPECT_EQ(EncodeSuitedWebpInto(encoder, pixels.data(), c.width, c.width, c.scale), c.suits)
            << c.width << " px of " << c.colours << " colours at scale " << c.scale;
        EXPECT_EQ(encoder.size > 0, c.suits);
        if (!c.suits) continue;
        // What it takes it writes as it writes any picture
        std::vector<unsigned char> suited(encoder.file.begin(), encoder.file.begin() + (long)encoder.size);
        ASSERT_TRUE(EncodeLosslessWebpInto(encoder, pixels.data(), c.width, c.width, c.scale));
        EXPECT_TRUE(std::equal(suited.begin(), suited.end(), encoder.file.begin()) && (suited.size() == encoder.size));
    }
    UnloadLosslessWebpEncoder(encoder);
}

// Within 15% of libwebp's densest level over avatars of our pack (at the
// grid and at a block scale), where libwebp's quick method was 16% above it at
// 64 pixels; within 10% below 32 x 32, where a palette was 11% above it, and
// at the averaged sizes GitLab asks for, whose search lists fewer places
TEST(WebpWriterLimits, BytesNearLibwebpsBest)
{
    SetTraceLogLevel(LOG_WARNING);
    ArtPack pack = LoadArtPack(RepoResources() + "/");
    PickCounts counts = CountPicks(pack);
    ASSERT_GT(counts.body, 0);
    uint64_t combinations = (uint64_t)counts.body*counts.eyes*counts.nose*counts.palettes;
    LosslessWebpEncoder encoder;
    LoadLosslessWebpEncoder(encoder);
    std::vector<Color> square(AVATAR_PIXELS);
    std::vector<Color> scaled;
    std::vector<unsigned char> best;
    struct BytesCase {
        int side;           // The grid, or averaged to this
        int scale;
        size_t percent;     // Of libwebp's bytes at most
    };
    const BytesCase cases[] = { { AVATAR_SIZE, 1, 115 }, { AVATAR_SIZE, 4, 115 }, { 16, 1, 110 }, { 24, 1, 110 }, { 80, 1, 110 }, { 160, 1, 110 } };
    for (const BytesCase &c : cases) {
        std::vector<Color> sized((size_t)c.side*c.side);
        size_t ours = 0;
        size_t theirs = 0;
        for (uint64_t k = 0; k < 6; k++) {
            RenderAvatarPixels(pack, PicksOfCombination((k*7919)%combinations, counts), square.data());
            ResampleSquare(square.data(), AVATAR_SIZE, c.side, sized.data());
            ASSERT_TRUE(EncodeSuitedWebpInto(encoder, sized.data(), c.side, c.side, c.scale));
            ASSERT_TRUE(EncodeWebpAtLevel(sized.data(), c.side, c.side, c.scale, 9, scaled, best));
            ours += encoder.size;
            theirs += best.size();
        }
        EXPECT_LE(ours, theirs*c.percent/100) << c.side << " px at scale " << c.scale;
    }
    UnloadLosslessWebpEncoder(encoder);
    UnloadArtPack(pack);
}
