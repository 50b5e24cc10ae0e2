#include "export/webp_encoder.h"
#if defined(VORMIK_WEBP)
#include <algorithm>
#include <stdint.h>
#include <webp/encode.h>
#include "export/colour_index.h"

// libwebp's lossless effort for pictures up to WEBP_QUICK_PIXELS: method 1 at
// quality 100 comes within 2% of level 9 (cwebp -lossless -z 9) at most sizes,
// at a hundredth of its time and a half of level 4's or 6's (vormik_bench
// --webp-levels). Pictures whose colours fit a palette (block-scaled ones, and
// most averaged sizes) need no more than quality 25: 15 to 23% less time, with
// 1 to 3% fewer bytes at 64, 128 and 256 pixels and at most 1.4% more at the
// averaged sizes; past a palette (100 pixels) it costs 17% more bytes. Larger
// block-scaled pictures are runs and repeated rows, which level 7 finds as well
// as 9 does, and within 5% of it for a pack of 256 colours and more (level 6
// was 20 to 50% above it there, at the same time); larger area-averaged ones
// have many colours, where level 4 gives the bytes of 9 within a few at a
// hundredth of its time
#define WEBP_QUICK_METHOD 1
#define WEBP_QUICK_QUALITY 100
#define WEBP_PALETTE_QUALITY 25
#define WEBP_PALETTE_COLOURS 256    // The most a WebP palette holds
#define WEBP_QUICK_PIXELS (256*256)
#define WEBP_BLOCKS_LEVEL 7
#define WEBP_SMOOTH_LEVEL 4

bool WebpAvailable(void)
{
    return true;
}

static int WriteToVector(const uint8_t *data, size_t size, const WebPPicture *picture)
{
    std::vector<unsigned char> *out = (std::vector<unsigned char> *)picture->custom_ptr;
    out->insert(out->end(), data, data + size);
    return 1;
}

// level 0 to 9 as cwebp's -z, or -1 for the quick method at quality
static bool EncodeWebpAt(const Color *pixels, int width, int height, int scale, int level, int quality, std::vector<Color> &scaled,
                         std::vector<unsigned char> &out)
{
    out.clear();
    int side = width*scale;
    int tall = height*scale;
    scaled.resize((size_t)side*tall);
    for (int y = 0; y < tall; y++) {
        Color *row = &scaled[(size_t)y*side];
        const Color *source = pixels + (size_t)(y/scale)*width;
        if ((y%scale) != 0) {
            std::copy(row - side, row, row);
            continue;
        }
        for (int x = 0; x < side; x++) row[x] = source[x/scale];
    }
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, (level < 0)? 0 : level) || !WebPPictureInit(&picture)) return false;
    if (level < 0) {
        config.method = WEBP_QUICK_METHOD;
        config.quality = (float)quality;
    }
    // Transparent pixels keep their colours: the same pixels as the PNG
    config.exact = 1;
    picture.use_argb = 1;
    picture.width = side;
    picture.height = tall;
    picture.writer = WriteToVector;
    picture.custom_ptr = &out;
    bool encoded = WebPPictureImportRGBA(&picture, (const uint8_t *)scaled.data(), side*4) && WebPEncode(&config, &picture);
    WebPPictureFree(&picture);
    if (!encoded) out.clear();
    return encoded;
}

bool EncodeWebpAtLevel(const Color *pixels, int width, int height, int scale, int level, std::vector<Color> &scaled,
                       std::vector<unsigned char> &out)
{
    return EncodeWebpAt(pixels, width, height, scale, level, 0, scaled, out);
}

bool EncodeWebpQuick(const Color *pixels, int width, int height, int scale, int quality, std::vector<Color> &scaled,
                     std::vector<unsigned char> &out)
{
    return EncodeWebpAt(pixels, width, height, scale, -1, quality, scaled, out);
}

bool EncodeWebp(const Color *pixels, int width, int height, int scale, std::vector<Color> &scaled, std::vector<unsigned char> &out)
{
    if ((width*scale)*(height*scale) <= WEBP_QUICK_PIXELS) {
        // Whether the colours fit a palette
        int quality = FewColours(pixels, (size_t)width*height, WEBP_PALETTE_COLOURS, NULL)? WEBP_PALETTE_QUALITY : WEBP_QUICK_QUALITY;
        return EncodeWebpAt(pixels, width, height, scale, -1, quality, scaled, out);
    }
    return EncodeWebpAt(pixels, width, height, scale, (scale > 1)? WEBP_BLOCKS_LEVEL : WEBP_SMOOTH_LEVEL, 0, scaled, out);
}
#else
bool WebpAvailable(void)
{
    return false;
}

bool EncodeWebpAtLevel(const Color *, int, int, int, int, std::vector<Color> &, std::vector<unsigned char> &out)
{
    out.clear();
    return false;
}

bool EncodeWebpQuick(const Color *, int, int, int, int, std::vector<Color> &, std::vector<unsigned char> &out)
{
    out.clear();
    return false;
}

bool EncodeWebp(const Color *, int, int, int, std::vector<Color> &, std::vector<unsigned char> &out)
{
    out.clear();
    return false;
}
#endif
