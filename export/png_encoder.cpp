/*
 * Writes PNG files from RGBA pixels with zlib, and supplies the chunk-writing pieces shared with
 * the other PNG forms. LoadPngEncoder makes the deflate stream and reserves the row and file
 * buffers. EncodePngInto grows the file buffer to a bound and writes the header. It then deflates
 * straight into the IDAT's data, and finishes with the IDAT checksum and IEND. Unscaled pictures
 * go through unfiltered rows and one deflate call; scaled ones go to DeflateScaledRows.
 */
#include "export/png_encoder.h"
#include "export/scaled_deflate.h"
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#define PNG_COMPRESSION_LEVEL 3     // Past 3 the time grows much faster than the files shrink

bool LoadPngEncoder(PngEncoder &encoder, int side, int maxScale)
{
    encoder = PngEncoder{};
    z_stream *stream = new z_stream{};
    // On failure the encoder stays empty with stream NULL, which UnloadPngEncoder checks for.
    if (deflateInit(stream, PNG_COMPRESSION_LEVEL) != Z_OK) {
        delete stream;
        return false;
    }
    encoder.stream = stream;
    // Unscaled pictures are deflated whole; scaled ones need no rows
    size_t rowsSize = ((size_t)side*4 + 1)*(size_t)side;
    encoder.rows.reserve(rowsSize);
    size_t packed = deflateBound(stream, (uLong)rowsSize);
    if (maxScale > 1) {
        size_t scaled = ScaledDeflateBound(side, side, maxScale);
        if (scaled > packed) packed = scaled;
    }
    // Reserving the larger of the two bounds plus the fixed chunk bytes lets EncodePngInto skip
    // resizing for pictures within side and maxScale.
    encoder.png.reserve(packed + PNG_OVERHEAD);
    return true;
}

void UnloadPngEncoder(PngEncoder &encoder)
{
    if (encoder.stream != NULL) {
        // Only a stream made by LoadPngEncoder is ended and freed; a never-loaded encoder has
        // stream NULL.
        deflateEnd((z_stream *)encoder.stream);
        delete (z_stream *)encoder.stream;
    }
    encoder = PngEncoder{};
}

unsigned char *PutBig32(unsigned char *out, uint32_t value)
{
    out[0] = (unsigned char)(value >> 24);
    out[1] = (unsigned char)(value >> 16);
    out[2] = (unsigned char)(value >> 8);
    out[3] = (unsigned char)value;
    return out + 4;
}

// The checksum covers type and data
unsigned char *EndPngChunk(unsigned char *chunk, size_t dataSize)
{
    // A chunk is length (4), type (4), data, then CRC: the CRC reads from chunk + 4 over type and
    // data, and is written just after the data.
    return PutBig32(chunk + 8 + dataSize, (uint32_t)crc32(0L, chunk + 4, (uInt)(4 + dataSize)));
}

unsigned char *PutPngHeader(unsigned char *out, int width, int height, int bitDepth, int colourType)
{
    static const unsigned char SIGNATURE[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    memcpy(out, SIGNATURE, 8);
    // Width, height, bit depth, colour type, deflate, adaptive filtering, no interlace
    unsigned char *chunk = out + 8;
    // 13 is IHDR's fixed data length.
    unsigned char *data = PutBig32(PutBig32(chunk, 13), 0x49484452);   // "IHDR"
    data = PutBig32(PutBig32(data, (uint32_t)width), (uint32_t)height);
    const unsigned char rest[5] = { (unsigned char)bitDepth, (unsigned char)colourType, 0, 0, 0 };
    memcpy(data, rest, 5);
    return EndPngChunk(chunk, 13);
}

unsigned char *PutPngData(unsigned char *chunk, size_t packedSize)
{
    // Length and type go in front of data that is already in place at chunk + 8.
    PutBig32(PutBig32(chunk, (uint32_t)packedSize), 0x49444154);      // "IDAT"
    chunk = EndPngChunk(chunk, packedSize);
    // IEND has no data, so its CRC covers only its type.
    PutBig32(PutBig32(chunk, 0), 0x49454E44);                          // "IEND"
    return EndPngChunk(chunk, 0);
}

// Rows as they are (filter type none), deflated at one go
static bool DeflateRows(PngEncoder &encoder, const Color *pixels, int width, int height, unsigned char *packed, size_t room, size_t *packedSize)
{
    size_t rowBytes = (size_t)width*4;
    encoder.rows.resize((rowBytes + 1)*(size_t)height);
    for (int y = 0; y < height; y++) {
        unsigned char *row = &encoder.rows[(size_t)y*(rowBytes + 1)];
        row[0] = ROW_FILTER_NONE;
        memcpy(row + 1, pixels + (size_t)y*width, rowBytes);
    }
    return DeflateRowsWhole(encoder.stream, encoder.rows, packed, room, packedSize);
}

bool DeflateRowsWhole(void *stream, const std::vector<unsigned char> &rows, unsigned char *packed, size_t room, size_t *packedSize)
{
    z_stream *z = (z_stream *)stream;
    // Resetting reuses the stream's allocations from the previous picture.
    if (deflateReset(z) != Z_OK) return false;
    z->next_in = (Bytef *)rows.data();
    z->avail_in = (uInt)rows.size();
    z->next_out = packed;
    z->avail_out = (uInt)room;
    // Anything short of Z_STREAM_END fails here, including output that does not fit in room.
    if (deflate(z, Z_FINISH) != Z_STREAM_END) return false;
    *packedSize = room - z->avail_out;
    return true;
}

bool EncodePngInto(PngEncoder &encoder, const Color *pixels, int width, int height, int scale)
{
    encoder.size = 0;
    z_stream *stream = (z_stream *)encoder.stream;
    if ((stream == NULL) || (pixels == NULL) || (width <= 0) || (height <= 0) || (scale < 1)) return false;
    // The bound covers the worst-case deflate output, so the single deflate call can finish.
    // PNG_OVERHEAD's 57 bytes add signature 8, IHDR 25, the IDAT's 12 and IEND 12.
    size_t bound = ((scale == 1)? deflateBound(stream, (uLong)(((size_t)width*4 + 1)*(size_t)height)) : ScaledDeflateBound(width, height, scale)) + PNG_OVERHEAD;
    if (encoder.png.size() < bound) encoder.png.resize(bound);
    unsigned char *out = encoder.png.data();
    // 8 bits a channel, colour type 6 (RGBA)
    unsigned char *chunk = PutPngHeader(out, width*scale, height*scale, 8, 6);

    // The IDAT's data is written straight into place
    unsigned char *packed = chunk + 8;
    // 16 bytes are kept back for the IDAT checksum (4) and IEND (12), so room is at least the
    // deflate bound.
    size_t room = (size_t)(out + encoder.png.size() - packed) - 16;
    size_t packedSize = 0;
    if (scale == 1) {
        if (!DeflateRows(encoder, pixels, width, height, packed, room, &packedSize)) return false;
    } else {
        packedSize = DeflateScaledRows(pixels, width, height, scale, packed, room);
        // DeflateScaledRows reports failure by returning 0.
        if (packedSize == 0) return false;
    }
    encoder.size = (size_t)(PutPngData(chunk, packedSize) - out);
    return true;
}

std::vector<unsigned char> EncodePng(Image image)
{
    std::vector<unsigned char> png;
    if ((image.data == NULL) || (image.width <= 0) || (image.height <= 0) || (image.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8)) return png;
    PngEncoder encoder = {};
    // Side 0 reserves nothing; the buffers grow to fit the image inside EncodePngInto.
    if (LoadPngEncoder(encoder, 0, 1) && EncodePngInto(encoder, (const Color *)image.data, image.width, image.height, 1)) {
        // Only the used bytes are copied, since png can be longer than the file.
        png.assign(encoder.png.begin(), encoder.png.begin() + encoder.size);
    }
    UnloadPngEncoder(encoder);
    return png;
}
