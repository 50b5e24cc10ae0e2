/*
 * Decodes encoded images with raylib or libwebp into plain RGBA pixel vectors, so tests can
 * compare them with pixels they expect.
 */
#include "tests/support/picture_decode.h"
#include <webp/decode.h>

Decoded DecodeWithRaylib(const unsigned char *data, size_t size)
{
    // On failure image.data is NULL and pixels stays empty.
    Image image = LoadImageFromMemory(".png", data, (int)size);
    Decoded decoded = { image.width, image.height, {} };
    if (image.data != NULL) {
        ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
        decoded.pixels.assign((Color *)image.data, (Color *)image.data + (size_t)image.width*image.height);
    }
    UnloadImage(image);
    return decoded;
}

Decoded DecodeWithLibwebp(const unsigned char *data, size_t size)
{
    Decoded decoded = { 0, 0, {} };
    uint8_t *rgba = WebPDecodeRGBA(data, size, &decoded.width, &decoded.height);
    // The RGBA output has 4 bytes per pixel, the layout of Color, so the buffer is copied as
    // Colors before WebPFree releases it.
    if (rgba != NULL) decoded.pixels.assign((Color *)rgba, (Color *)rgba + (size_t)decoded.width*decoded.height);
    WebPFree(rgba);
    return decoded;
}
