#include "export/png_encoder.h"
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#define PNG_COMPRESSION_LEVEL 3     // Past 3 the time grows much faster than the files shrink
#define PNG_FILTER_NONE 0
#define PNG_FILTER_SUB 1
#define PNG_FILTER_UP 2
#define PNG_OVERHEAD 57             // Signature, IHDR, the IDAT's length, type and checksum, IEND

bool LoadPngEncoder(PngEncoder &encoder, int maxSide)
{
    encoder = PngEncoder{};
    z_stream *stream = new z_stream{};
    if (deflateInit(stream, PNG_COMPRESSION_LEVEL) != Z_OK) {
        delete stream;
        return false;
    }
    encoder.stream = stream;
    size_t rowsSize = ((size_t)maxSide*4 + 1)*(size_t)maxSide;
    encoder.rows.reserve(rowsSize);
    encoder.png.reserve(deflateBound(stream, (uLong)rowsSize) + PNG_OVERHEAD);
    return true;
}

void UnloadPngEncoder(PngEncoder &encoder)
{
    if (encoder.stream != NULL) {
        deflateEnd((z_stream *)encoder.stream);
        delete (z_stream *)encoder.stream;
    }
    encoder = PngEncoder{};
}

static unsigned char *PutBig32(unsigned char *out, uint32_t value)
{
    out[0] = (unsigned char)(value >> 24);
    out[1] = (unsigned char)(value >> 16);
    out[2] = (unsigned char)(value >> 8);
    out[3] = (unsigned char)value;
    return out + 4;
}

// Length, type and data are in place at chunk; the checksum covers type and data
static unsigned char *EndChunk(unsigned char *chunk, size_t dataSize)
{
    return PutBig32(chunk + 8 + dataSize, (uint32_t)crc32(0L, chunk + 4, (uInt)(4 + dataSize)));
}

// A scaled row is sent once as differences from the pixel before (zero inside a
// block), into row (1 + width*scale*4 bytes)
static void FillScaledRow(unsigned char *row, const Color *pixels, int width, int scale)
{
    *row++ = PNG_FILTER_SUB;
    unsigned char before[4] = { 0, 0, 0, 0 };
    for (int x = 0; x < width; x++) {
        const unsigned char *pixel = (const unsigned char *)(pixels + x);
        for (int c = 0; c < 4; c++) row[c] = (unsigned char)(pixel[c] - before[c]);
        memset(row + 4, 0, (size_t)(scale - 1)*4);
        memcpy(before, pixel, 4);
        row += (size_t)scale*4;
    }
}

static bool DeflateMore(z_stream *stream, const unsigned char *data, size_t size)
{
    stream->next_in = (Bytef *)data;
    stream->avail_in = (uInt)size;
    return (deflate(stream, Z_NO_FLUSH) == Z_OK) && (stream->avail_in == 0);
}

// Unscaled rows go as they are, at one go. Scaled ones are fed a source row at
// a time: its row of differences, then "same as above" rows of zeros, run-length
// coded, which deflate runs through far faster; no picture-sized buffer is needed
static bool DeflateRows(PngEncoder &encoder, const Color *pixels, int width, int height, int scale)
{
    z_stream *stream = (z_stream *)encoder.stream;
    size_t rowBytes = (size_t)width*scale*4;
    if (scale == 1) {
        encoder.rows.resize((rowBytes + 1)*(size_t)height);
        for (int y = 0; y < height; y++) {
            unsigned char *row = &encoder.rows[(size_t)y*(rowBytes + 1)];
            row[0] = PNG_FILTER_NONE;
            memcpy(row + 1, pixels + (size_t)y*width, rowBytes);
        }
        return DeflateMore(stream, encoder.rows.data(), encoder.rows.size());
    }
    encoder.rows.assign(2*(rowBytes + 1), 0);
    unsigned char *zeros = &encoder.rows[rowBytes + 1];
    zeros[0] = PNG_FILTER_UP;
    for (int y = 0; y < height; y++) {
        FillScaledRow(encoder.rows.data(), pixels + (size_t)y*width, width, scale);
        if (!DeflateMore(stream, encoder.rows.data(), rowBytes + 1)) return false;
        for (int i = 1; i < scale; i++) if (!DeflateMore(stream, zeros, rowBytes + 1)) return false;
    }
    return true;
}

bool EncodePngInto(PngEncoder &encoder, const Color *pixels, int width, int height, int scale)
{
    encoder.size = 0;
    z_stream *stream = (z_stream *)encoder.stream;
    if ((stream == NULL) || (pixels == NULL) || (width <= 0) || (height <= 0) || (scale < 1)) return false;
    size_t rowsSize = ((size_t)width*scale*4 + 1)*(size_t)height*scale;
    size_t bound = deflateBound(stream, (uLong)rowsSize) + PNG_OVERHEAD;
    if (encoder.png.size() < bound) encoder.png.resize(bound);
    unsigned char *out = encoder.png.data();
    static const unsigned char SIGNATURE[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    memcpy(out, SIGNATURE, 8);
    // Width, height, 8 bits a channel, colour type 6 (RGBA), deflate, adaptive filtering, no interlace
    unsigned char *chunk = out + 8;
    unsigned char *data = PutBig32(PutBig32(chunk, 13), 0x49484452);   // "IHDR"
    data = PutBig32(PutBig32(data, (uint32_t)(width*scale)), (uint32_t)(height*scale));
    const unsigned char rest[5] = { 8, 6, 0, 0, 0 };
    memcpy(data, rest, 5);
    chunk = EndChunk(chunk, 13);

    // The IDAT's data is deflated straight into place
    unsigned char *packed = chunk + 8;
    size_t room = (size_t)(out + encoder.png.size() - packed) - 16;
    if (deflateReset(stream) != Z_OK) return false;
    stream->next_out = packed;
    stream->avail_out = (uInt)room;
    if (deflateParams(stream, PNG_COMPRESSION_LEVEL, (scale > 1)? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK) return false;
    if (!DeflateRows(encoder, pixels, width, height, scale)) return false;
    stream->next_in = NULL;
    stream->avail_in = 0;
    if (deflate(stream, Z_FINISH) != Z_STREAM_END) return false;
    size_t packedSize = room - stream->avail_out;
    PutBig32(PutBig32(chunk, (uint32_t)packedSize), 0x49444154);      // "IDAT"
    chunk = EndChunk(chunk, packedSize);

    PutBig32(PutBig32(chunk, 0), 0x49454E44);                          // "IEND"
    chunk = EndChunk(chunk, 0);
    encoder.size = (size_t)(chunk - out);
    return true;
}

std::vector<unsigned char> EncodePng(Image image)
{
    std::vector<unsigned char> png;
    if ((image.data == NULL) || (image.width <= 0) || (image.height <= 0) || (image.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8)) return png;
    PngEncoder encoder = {};
    if (LoadPngEncoder(encoder, 0) && EncodePngInto(encoder, (const Color *)image.data, image.width, image.height, 1)) {
        png.assign(encoder.png.begin(), encoder.png.begin() + encoder.size);
    }
    UnloadPngEncoder(encoder);
    return png;
}
