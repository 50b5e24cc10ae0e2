#include "export/webp_encoder.h"
#if defined(VORMIK_WEBP)
#include <algorithm>
#include <webp/encode.h>

// libwebp's lossless effort 0 (fastest) to 9 (cwebp -z 9). Scaled pixel art is
// runs and repeated rows, which level 6 finds as well as 9 does at a fraction of
// its time; small pictures are cheap at 9, where it saves a tenth
#define WEBP_LOSSLESS_LEVEL 6
#define WEBP_SMALL_LEVEL 9
#define WEBP_SMALL_PIXELS (128*128)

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

bool EncodeWebpAtLevel(const Color *pixels, int width, int height, int scale, int level, std::vector<Color> &scaled,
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
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, level) || !WebPPictureInit(&picture)) return false;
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

bool EncodeWebp(const Color *pixels, int width, int height, int scale, std::vector<Color> &scaled, std::vector<unsigned char> &out)
{
    int level = ((width*scale)*(height*scale) <= WEBP_SMALL_PIXELS)? WEBP_SMALL_LEVEL : WEBP_LOSSLESS_LEVEL;
    return EncodeWebpAtLevel(pixels, width, height, scale, level, scaled, out);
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

bool EncodeWebp(const Color *, int, int, int, std::vector<Color> &, std::vector<unsigned char> &out)
{
    out.clear();
    return false;
}
#endif
