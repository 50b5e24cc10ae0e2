// The picture coders against references written here: the indexed PNG coder's
// files, inflated by zlib and decoded by libpng, give back exactly the pixels
// given; the area-averaged sizes equal a box average of the block-scaled picture
// on premultiplied alpha, rounded to nearest; the SVG writer's output is XML
// that holds only the grid's elements; our lossless WebP, decoded by libwebp,
// gives back exactly the pixels given.
//
// Input: a byte choosing the coder, the picture's size and scale, a palette and
// an index grid (or raw RGBA pixels).
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>
#include <expat.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <png.h>
#include <webp/decode.h>
#include "export/indexed_png.h"
#include "export/resample.h"
#include "export/svg_writer.h"
#include "export/webp_lossless.h"
#include "tests/fuzz/support/fuzz_service.h"

// The first input byte modulo CODERS picks one of these, so CODERS must stay last.
enum Coder { CODER_PNG, CODER_RESAMPLE, CODER_SVG, CODER_WEBP, CODERS };

#define MOST_SIDE 80            // Wider than an avatar: contact sheets are larger grids
#define MOST_SCALE 12
#define MOST_RESAMPLED_SIDE 16  // The reference averages every output pixel's block: kept small
// The reference reads side*side fine pixels for each output pixel: at most 48*48*16*16 = 589,824
// reads an input.
#define MOST_RESAMPLED_SIZE 48

// width x height pixels: palette entries picked by an index grid, or raw RGBA
static std::vector<Color> TakePixels(FuzzedDataProvider &input, int width, int height)
{
    std::vector<Color> pixels((size_t)width*height);
    bool raw = input.ConsumeBool();
    // A palette has 1 to 256 entries, so the modulo below never divides by zero; raw mode leaves
    // it empty and takes four bytes a pixel.
    std::vector<Color> palette(raw? 0 : input.ConsumeIntegralInRange<int>(1, 256));
    for (Color &c : palette) c = Color{ input.ConsumeIntegral<uint8_t>(), input.ConsumeIntegral<uint8_t>(), input.ConsumeIntegral<uint8_t>(), input.ConsumeIntegral<uint8_t>() };
    // Palette mode takes one byte a pixel, modulo the palette's size: with 3 entries, byte 7 picks
    // entry 1.
    for (Color &pixel : pixels) {
        if (raw) pixel = Color{ input.ConsumeIntegral<uint8_t>(), input.ConsumeIntegral<uint8_t>(), input.ConsumeIntegral<uint8_t>(), input.ConsumeIntegral<uint8_t>() };
        else pixel = palette[input.ConsumeIntegral<uint8_t>()%palette.size()];
    }
    return pixels;
}

// Packs each RGBA value into one 32-bit key, sorts, and counts what std::unique keeps; colours
// differing only in alpha count apart.
static size_t CountColours(const std::vector<Color> &pixels)
{
    std::vector<uint32_t> keys;
    for (Color c : pixels) keys.push_back(((uint32_t)c.r << 24) | ((uint32_t)c.g << 16) | ((uint32_t)c.b << 8) | c.a);
    std::sort(keys.begin(), keys.end());
    return (size_t)(std::unique(keys.begin(), keys.end()) - keys.begin());
}

static void CheckIndexedPng(const std::vector<Color> &pixels, int width, int height, int scale)
{
    static IndexedPngEncoder encoder = {};
    static bool loaded = LoadIndexedPngEncoder(encoder, 64, 4);
    FUZZ_CHECK(loaded);
    bool encoded = EncodeIndexedPngInto(encoder, pixels.data(), width, height, scale);
    // The coder must refuse exactly the pictures with more than INDEXED_MOST_COLOURS distinct
    // colours, and the rest must come back pixel for pixel.
    FUZZ_CHECK(encoded == (CountColours(pixels) <= INDEXED_MOST_COLOURS));
    if (!encoded) return;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    FUZZ_CHECK(png_image_begin_read_from_memory(&image, encoder.png.data(), encoder.size) != 0);
    FUZZ_CHECK((image.width == (png_uint_32)(width*scale)) && (image.height == (png_uint_32)(height*scale)));
    // RGBA makes libpng expand the palette to four bytes a pixel in Color's order, which the
    // memcmp below relies on.
    image.format = PNG_FORMAT_RGBA;
    std::vector<Color> decoded((size_t)image.width*image.height);
    FUZZ_CHECK(png_image_finish_read(&image, NULL, decoded.data(), 0, NULL) != 0);
    FUZZ_CHECK((image.warning_or_error & PNG_IMAGE_ERROR) == 0);
    for (int y = 0; y < height*scale; y++) {
        for (int x = 0; x < width*scale; x++) {
            // Output pixel (x, y) must equal source pixel (x/scale, y/scale): at scale 3, output
            // (7, 4) is compared with source (2, 1).
            FUZZ_CHECK(memcmp(&decoded[(size_t)y*width*scale + x], &pixels[(size_t)(y/scale)*width + x/scale], sizeof(Color)) == 0);
        }
    }
}

static void CheckWebp(const std::vector<Color> &pixels, int width, int height, int scale)
{
    static LosslessWebpEncoder encoder = {};
    // No colour limit here: every picture must encode.
    FUZZ_CHECK(EncodeLosslessWebpInto(encoder, pixels.data(), width, height, scale));
    int decodedWidth = 0;
    int decodedHeight = 0;
    uint8_t *decoded = WebPDecodeRGBA(encoder.file.data(), encoder.size, &decodedWidth, &decodedHeight);
    FUZZ_CHECK(decoded != NULL);
    FUZZ_CHECK((decodedWidth == width*scale) && (decodedHeight == height*scale));
    for (int y = 0; y < height*scale; y++) {
        for (int x = 0; x < width*scale; x++) {
            FUZZ_CHECK(memcmp(decoded + 4*((size_t)y*width*scale + x), &pixels[(size_t)(y/scale)*width + x/scale], sizeof(Color)) == 0);
        }
    }
    WebPFree(decoded);
}

// round(numerator/denominator), halves up
static unsigned char Nearest(uint64_t numerator, uint64_t denominator)
{
    // Adding half the denominator before flooring rounds halves up: 5/2 gives (10+2)/4 = 3, and
    // 7/3 gives (14+3)/6 = 2.
    return (unsigned char)((2*numerator + denominator)/(2*denominator));
}

// The picture scaled up by size in blocks, then averaged over side x side boxes
static void CheckResample(const std::vector<Color> &pixels, int side, int size)
{
    std::vector<Color> out((size_t)size*size);
    ResampleSquare(pixels.data(), side, size, out.data());
    for (int oy = 0; oy < size; oy++) {
        for (int ox = 0; ox < size; ox++) {
            uint64_t a = 0;
            uint64_t rgb[3] = {};
            // Output pixel (ox, oy) covers fine pixels [ox*side, (ox+1)*side) on each axis of the
            // side*size picture; fine pixel fx lies in source column fx/size.
            for (int fy = oy*side; fy < (oy + 1)*side; fy++) {
                for (int fx = ox*side; fx < (ox + 1)*side; fx++) {
                    Color c = pixels[(size_t)(fy/size)*side + fx/size];
                    a += c.a;
                    // Colour is weighted by alpha, as premultiplied: at side 2, size 3, output (1,
                    // 0) averages opaque red with transparent pixels and stays red 255 at alpha
                    // (1020+4)/8 = 128.
                    rgb[0] += (uint64_t)c.a*c.r;
                    rgb[1] += (uint64_t)c.a*c.g;
                    rgb[2] += (uint64_t)c.a*c.b;
                }
            }
            Color got = out[(size_t)oy*size + ox];
            // A box whose alpha sums to zero must stay transparent black.
            Color want = { 0, 0, 0, 0 };
            // When size is a multiple of side each box lies in one block, so the output must be
            // that source pixel exactly, colour under zero alpha included: side 4, size 8, ox 5
            // reads column 2.
            if (size%side == 0) want = pixels[(size_t)(oy*side/size)*side + ox*side/size];
            else if (a > 0) want = Color{ Nearest(rgb[0], a), Nearest(rgb[1], a), Nearest(rgb[2], a), Nearest(a, (uint64_t)side*side) };
            FUZZ_CHECK(memcmp(&got, &want, sizeof(Color)) == 0);
        }
    }
}

// State the expat callbacks share through the parser's user data: open-element depth, an element
// count, a flag for anything outside the allowed shape, and the root's width attribute.
struct SvgWalk {
    int depth;
    int elements;
    bool unexpected;
    std::string width;
};

static void XMLCALL SvgElementStart(void *data, const XML_Char *name, const XML_Char **attributes)
{
    SvgWalk &walk = *(SvgWalk *)data;
    // Only these element names may appear.
    static const char *ELEMENTS[] = { "svg", "g", "path", "rect", "clipPath", "defs" };
    bool known = false;
    for (const char *element : ELEMENTS) known = known || (strcmp(name, element) == 0);
    // svg must be the root and appear nowhere else.
    if (!known || ((walk.depth == 0) != (strcmp(name, "svg") == 0))) walk.unexpected = true;
    // Numbers and colours only: no script, no link, no event handler
    for (int i = 0; attributes[i] != NULL; i += 2) {
        // Attributes come as NULL-terminated name, value pairs; a name starting "on" or containing
        // "href", or a value holding '<', is flagged.
        if ((strncmp(attributes[i], "on", 2) == 0) || (strstr(attributes[i], "href") != NULL) || (strchr(attributes[i + 1], '<') != NULL)) {
            walk.unexpected = true;
        }
        if ((walk.depth == 0) && (strcmp(attributes[i], "width") == 0)) walk.width = attributes[i + 1];
    }
    walk.depth++;
    walk.elements++;
}

static void XMLCALL SvgElementEnd(void *data, const XML_Char *)
{
    ((SvgWalk *)data)->depth--;
}

static void XMLCALL SvgText(void *data, const XML_Char *text, int length)
{
    // Only whitespace may sit between elements; the cast keeps bytes above 127 from reaching
    // isspace as negative values.
    for (int i = 0; i < length; i++) if (!isspace((unsigned char)text[i])) ((SvgWalk *)data)->unexpected = true;
}

static void CheckSvg(const std::vector<unsigned char> &svg, int drawnWidth)
{
    SvgWalk walk = {};
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &walk);
    XML_SetElementHandler(parser, SvgElementStart, SvgElementEnd);
    XML_SetCharacterDataHandler(parser, SvgText);
    // The whole buffer goes in as one final chunk, so an unclosed element fails the parse.
    bool parsed = XML_Parse(parser, (const char *)svg.data(), (int)svg.size(), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    FUZZ_CHECK(parsed);
    FUZZ_CHECK(!walk.unexpected);
    // The root's width must be the decimal drawn width: width 10 at scale 3 must read "30".
    FUZZ_CHECK(walk.width == std::to_string(drawnWidth));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    Coder coder = (Coder)(input.ConsumeIntegral<uint8_t>()%CODERS);
    if (coder == CODER_RESAMPLE) {
        int side = input.ConsumeIntegralInRange<int>(1, MOST_RESAMPLED_SIDE);
        int target = input.ConsumeIntegralInRange<int>(1, MOST_RESAMPLED_SIZE);
        CheckResample(TakePixels(input, side, side), side, target);
        return 0;
    }
    int width = input.ConsumeIntegralInRange<int>(1, MOST_SIDE);
    int height = input.ConsumeIntegralInRange<int>(1, MOST_SIDE);
    int scale = input.ConsumeIntegralInRange<int>(1, MOST_SCALE);
    if (coder == CODER_PNG) {
        CheckIndexedPng(TakePixels(input, width, height), width, height, scale);
        return 0;
    }
    if (coder == CODER_WEBP) {
        CheckWebp(TakePixels(input, width, height), width, height, scale);
        return 0;
    }
    // The SVG path reads the drawn flag, an opaque background, the fill flag and a radius in
    // hundredths (37 gives 0.37), then the pixels.
    bool drawn = input.ConsumeBool();
    Color background = { input.ConsumeIntegral<uint8_t>(), input.ConsumeIntegral<uint8_t>(), input.ConsumeIntegral<uint8_t>(), 255 };
    bool filled = input.ConsumeBool();
    double radius = input.ConsumeIntegralInRange<int>(0, 50)/100.0;
    std::vector<Color> pixels = TakePixels(input, width, height);
    std::vector<unsigned char> svg;
    if (drawn) {
        // The drawn writer gets the background only when filled is set.
        FUZZ_CHECK(WriteSvgDrawn(pixels.data(), width, height, width*scale, filled? &background : NULL, radius, svg));
    } else {
        FUZZ_CHECK(WriteSvg(pixels.data(), width, height, scale, svg));
    }
    CheckSvg(svg, width*scale);
    return 0;
}
