#include "export/png_encoder.h"
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#define PNG_COMPRESSION_LEVEL 3     // Past 3 the time grows much faster than the files shrink

static void PutBig32(std::vector<unsigned char> &out, uint32_t value)
{
    const unsigned char bytes[4] = { (unsigned char)(value >> 24), (unsigned char)(value >> 16), (unsigned char)(value >> 8), (unsigned char)value };
    out.insert(out.end(), bytes, bytes + 4);
}

static void PutChunk(std::vector<unsigned char> &out, const char *type, const unsigned char *data, size_t size)
{
    PutBig32(out, (uint32_t)size);
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0) out.insert(out.end(), data, data + size);
    // The checksum covers the type and the data
    PutBig32(out, (uint32_t)crc32(0L, &out[start], (uInt)(out.size() - start)));
}

std::vector<unsigned char> EncodePng(Image image)
{
    std::vector<unsigned char> png;
    if ((image.data == NULL) || (image.width <= 0) || (image.height <= 0) || (image.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8)) return png;

    // Each row: filter type 0 (none), then the row's pixels as they are
    size_t rowBytes = (size_t)image.width*4;
    std::vector<unsigned char> rows((rowBytes + 1)*(size_t)image.height);
    for (int y = 0; y < image.height; y++) {
        rows[y*(rowBytes + 1)] = 0;
        memcpy(&rows[y*(rowBytes + 1) + 1], (const unsigned char *)image.data + y*rowBytes, rowBytes);
    }
    uLongf packedSize = compressBound((uLong)rows.size());
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, rows.data(), (uLong)rows.size(), PNG_COMPRESSION_LEVEL) != Z_OK) return png;

    static const unsigned char SIGNATURE[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    png.insert(png.end(), SIGNATURE, SIGNATURE + 8);
    // Width, height, 8 bits a channel, colour type 6 (RGBA), deflate, adaptive filtering, no interlace
    std::vector<unsigned char> header;
    PutBig32(header, (uint32_t)image.width);
    PutBig32(header, (uint32_t)image.height);
    const unsigned char rest[5] = { 8, 6, 0, 0, 0 };
    header.insert(header.end(), rest, rest + 5);
    PutChunk(png, "IHDR", header.data(), header.size());
    PutChunk(png, "IDAT", packed.data(), packedSize);
    PutChunk(png, "IEND", NULL, 0);
    return png;
}
