#include "export/indexed_deflate.h"
#include <string.h>
#include "export/adler_sums.h"
#include "export/deflate_bits.h"
#include "export/deflate_format.h"
#include "export/huffman_codes.h"
#include "export/match_finder.h"
#include "export/png_encoder.h"
#include "export/row_words.h"

#define UP_FROM 512                 // Row length, filter byte included, past which rows go "up"
#define STREAM_MOST_BYTES 12288     // A picture at its own size up to this is matched as one stream (past it,
                                    // an averaged picture's repeated rows made it slower than row by row, for the same bytes)

size_t IndexedDeflateBound(int width, int height, int scale)
{
    size_t rowLength = ((size_t)width*scale*8 + 7)/8 + 1;
    // Each source row's bytes matched (a block's row, and its first row of zeros),
    // at two bytes a byte at worst; each sent row after it a few copies
    size_t matched = 4*rowLength + 16;
    size_t copies = (rowLength/LONGEST_MATCH + 2)*6 + 8;
    return 512 + (size_t)height*(matched + (size_t)scale*copies);
}

void ReserveIndexedDeflate(IndexedDeflateBuffers &buffers, int width, int height, int scale)
{
    size_t rowLength = (size_t)width*scale + 1;
    size_t stride = (size_t)1 << StrideShift(rowLength);
    size_t rows = 2*(size_t)height;
    buffers.rows.reserve(2*rowLength + stride*rows);
    buffers.chains.reserve(MATCH_HASH_SLOTS + stride*rows);
    buffers.starts.reserve(rows + 1);
    // A literal for each byte of the rows sent at worst, a few copies for a repeat
    buffers.tokens.reserve(rowLength*rows + (size_t)height*scale*(rowLength/LONGEST_MATCH + 8));
    buffers.spareTokens.reserve(buffers.tokens.capacity());
    ReserveLazyMatcher(buffers.lazy, rowLength*(size_t)height);
}

// Pixels of each bytes apiece, every byte the entry spread over it
template <size_t each> static void PackPixels(const unsigned char *entries, int width, unsigned int spread, unsigned char *out)
{
    for (int x = 0; x < width; x++) {
        uint64_t word = (uint64_t)(unsigned char)(entries[x]*spread)*0x0101010101010101ull;
        memcpy(out + (size_t)x*each, &word, each);
    }
}

// Entries of bits each, 8/bits to a byte, first in the high bits (count a whole number of bytes)
template <int bits> static void PackEntries(const unsigned char *entries, int count, unsigned char *out)
{
    for (int x = 0; x < count; x += 8/bits) {
        unsigned int byte = 0;
        for (int k = 0; k < 8/bits; k++) byte = (byte << bits) | entries[x + k];
        out[x/(8/bits)] = (unsigned char)byte;
    }
}

void PackIndexedRow(const unsigned char *entries, int width, int scale, int bits, unsigned char *out)
{
    // Whole bytes a pixel: each pixel is a byte of its entry over and over
    if ((scale*bits)%8 == 0) {
        size_t each = (size_t)(scale*bits/8);
        unsigned int spread = (bits == 8)? 1u : (bits == 4)? 0x11u : (bits == 2)? 0x55u : 0xffu;
        // The common widths by a single store a pixel (a library call a pixel cost more than the bytes)
        switch (each) {
        case 1: PackPixels<1>(entries, width, spread, out); return;
        case 2: PackPixels<2>(entries, width, spread, out); return;
        case 4: PackPixels<4>(entries, width, spread, out); return;
        case 8: PackPixels<8>(entries, width, spread, out); return;
        default: break;
        }
        for (int x = 0; x < width; x++) {
            uint64_t word = (uint64_t)(unsigned char)(entries[x]*spread)*0x0101010101010101ull;
            size_t i = 0;
            for (; i + 8 <= each; i += 8) memcpy(out + i, &word, 8);
            // The rest by fixed sizes, each a single store
            if (each - i >= 4) {
                memcpy(out + i, &word, 4);
                i += 4;
            }
            if (each - i >= 2) {
                memcpy(out + i, &word, 2);
                i += 2;
            }
            if (each - i >= 1) out[i] = (unsigned char)word;
            out += each;
        }
        return;
    }
    // The picture at its own size: whole bytes of 8/bits pixels, then the rest
    if (scale == 1) {
        int each = 8/bits;
        int whole = width - width%each;
        switch (bits) {
        case 4: PackEntries<4>(entries, whole, out); break;
        case 2: PackEntries<2>(entries, whole, out); break;
        default: PackEntries<1>(entries, whole, out); break;
        }
        if (whole < width) {
            unsigned int byte = 0;
            for (int x = whole; x < width; x++) byte = (byte << bits) | entries[x];
            out[whole/each] = (unsigned char)(byte << (8 - (width - whole)*bits));
        }
        return;
    }
    unsigned int byte = 0;
    int filled = 0;
    for (int x = 0; x < width; x++) {
        for (int k = 0; k < scale; k++) {
            byte = (byte << bits) | entries[x];
            filled += bits;
            if (filled == 8) {
                *out++ = (unsigned char)byte;
                byte = 0;
                filled = 0;
            }
        }
    }
    if (filled > 0) *out = (unsigned char)(byte << (8 - filled));
}

template <typename T> static void GrowTo(std::vector<T> &buffer, size_t size)
{
    if (buffer.size() < size) buffer.resize(size);
}

// out = a - b, byte by byte, eight bytes at a time: the high bit of each byte
// kept out of the subtraction so that no borrow crosses into the next byte
static void SubtractRow(const unsigned char *a, const unsigned char *b, size_t count, unsigned char *out)
{
    const uint64_t HIGH = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t x = WordAt(a + i);
        uint64_t y = WordAt(b + i);
        uint64_t difference = ((x | HIGH) - (y & ~HIGH)) ^ ((x ^ ~y) & HIGH);
        memcpy(out + i, &difference, 8);
    }
    for (; i < count; i++) out[i] = (unsigned char)(a[i] - b[i]);
}

// The fewest whole bytes that hold whole pixels of bits each: what a row is
// shifted by when its pixels move one place, or as few places as bytes allow
static size_t ShiftBytes(int bits)
{
    int bytes = 1;
    while ((bytes*8)%bits != 0) bytes++;
    return (size_t)bytes;
}

// The symbols of the whole picture and its checksum. Each block of equal rows
// goes either unfiltered (its row, repeated), or "up": its differences from
// the block above, then rows of zeros
static void ListIndexedRows(IndexedDeflateBuffers &buffers, bool up, const unsigned char *entries, int width, int height,
                            int scale, int bits, AdlerSum &sum)
{
    size_t rowBytes = ((size_t)width*scale*bits + 7)/8;
    size_t rowLength = rowBytes + 1;
    size_t mostRows = 2*(size_t)height;
    int shift = StrideShift(rowLength);
    size_t stride = (size_t)1 << shift;
    // Only ever grown: a shorter picture between two longer ones would clear them again
    GrowTo(buffers.rows, 2*rowLength + stride*mostRows);
    GrowTo(buffers.chains, MATCH_HASH_SLOTS + stride*mostRows);
    GrowTo(buffers.starts, mostRows + 1);
    buffers.tokens.clear();
    // Block-scaled rows of whole bytes a pixel are summed and searched a pixel at a time
    size_t pixelBytes = ((scale*bits)%8 == 0)? (size_t)(scale*bits/8) : 1;
    SentRows sent = { buffers.rows.data() + 2*rowLength, buffers.chains.data(), buffers.chains.data() + MATCH_HASH_SLOTS,
                      buffers.starts.data(), rowLength, shift, !up, ShiftBytes(scale*bits), 0, 0 };
    SetSentGrid(sent, pixelBytes);
    for (size_t i = 0; i < MATCH_HASH_SLOTS; i++) sent.heads[i] = NO_PLACE;
    unsigned char *above = buffers.rows.data();            // The packed row above, zeros at first
    unsigned char *packed = above + rowLength;
    memset(above, 0, rowBytes);
    sent.starts[0] = 0;
    size_t rows = 0;
    Pending pending = { 0, 0 };
    RowSums zeroSums = { 0, 0, 0 };             // Of a row of zeros, once made
    bool zerosSummed = false;
    int y = 0;
    while (y < height) {
        const unsigned char *source = entries + (size_t)y*width;
        size_t count = (size_t)scale;
        int next = y + 1;
        while ((next < height) && (memcmp(entries + (size_t)next*width, source, (size_t)width) == 0)) {
            count += (size_t)scale;
            next++;
        }
        PackIndexedRow(source, width, scale, bits, packed);
        // As sent: the row, or its differences once and zeros after
        for (int part = 0; part < (up? 2 : 1); part++) {
            size_t times = (!up)? count : (part == 0)? 1 : count - 1;
            if (times == 0) continue;
            unsigned char *line = sent.bytes + rows*stride;
            line[0] = up? ROW_FILTER_UP : ROW_FILTER_NONE;
            if (!up) memcpy(line + 1, packed, rowBytes);
            else if (part == 0) SubtractRow(packed, above, rowBytes, line + 1);
            else memset(line + 1, 0, rowBytes);
            // Rows of zeros are all alike
            if ((part == 1) && !zerosSummed) zeroSums = SumRow(line, rowLength);
            zerosSummed = zerosSummed || (part == 1);
            AddRowSums(sum, (part == 1)? zeroSums : SumRowOfRuns(line, rowLength, pixelBytes), times);
            sent.starts[rows + 1] = sent.starts[rows] + rowLength*times;
            AddSentRow(buffers.tokens, sent, rows, times, pending);
            rows++;
        }
        unsigned char *swap = above;
        above = packed;
        packed = swap;
        y = next;
    }
    EndSentRows(buffers.tokens, sent, rows, pending);
}

// The codes made for the listed symbols; returns the bits they take (header
// left out), and in fixedBits what the fixed codes would take
static size_t MakeCodes(const IndexedDeflateBuffers &buffers, uint8_t *lengths, uint16_t *codes, uint8_t *distanceLengths,
                        uint16_t *distanceCodes, size_t &fixedBits)
{
    uint32_t counts[LENGTH_SYMBOLS] = { 0 };
    uint32_t distanceCounts[DISTANCE_SYMBOLS] = { 0 };
    size_t extraBits = 0;
    for (uint32_t token : buffers.tokens) {
        if ((token & COPY_TOKEN) == 0) counts[token]++;
        else {
            int length = LengthCode((int)((token >> 16) & 0x1ff));
            int distance = DistanceCode((int)(token & 0xffff) + 1);
            counts[257 + length]++;
            distanceCounts[distance]++;
            extraBits += (size_t)(LENGTH_EXTRA[length] + DISTANCE_EXTRA[distance]);
        }
    }
    counts[END_OF_BLOCK] = 1;
    fixedBits = extraBits;
    for (int i = 0; i < LENGTH_SYMBOLS; i++) fixedBits += (size_t)counts[i]*FIXED_CODES.lengths[i];
    for (int i = 0; i < DISTANCE_SYMBOLS; i++) fixedBits += (size_t)distanceCounts[i]*FIXED_CODES.distanceLengths[i];
    // A block without copies still sends one distance code
    bool anyCopy = false;
    for (uint32_t count : distanceCounts) anyCopy = anyCopy || (count > 0);
    if (!anyCopy) distanceCounts[0] = 1;
    MakeCodeLengths(counts, LENGTH_SYMBOLS, MOST_CODE_BITS, lengths);
    MakeCanonicalCodes(lengths, LENGTH_SYMBOLS, codes);
    MakeCodeLengths(distanceCounts, DISTANCE_SYMBOLS, MOST_CODE_BITS, distanceLengths);
    MakeCanonicalCodes(distanceLengths, DISTANCE_SYMBOLS, distanceCodes);
    size_t total = extraBits;
    for (int i = 0; i < LENGTH_SYMBOLS; i++) total += (size_t)counts[i]*lengths[i];
    for (int i = 0; i < DISTANCE_SYMBOLS; i++) total += (size_t)distanceCounts[i]*distanceLengths[i];
    return total;
}

static void SendToken(BitWriter &writer, uint32_t token, const uint16_t *bits, const uint8_t *lengths,
                      const uint16_t *distanceBits, const uint8_t *distanceLengths)
{
    if ((token & COPY_TOKEN) == 0) {
        PutBits(writer, bits[token], lengths[token]);
        return;
    }
    int length = (int)((token >> 16) & 0x1ff);
    int distance = (int)(token & 0xffff) + 1;
    int code = LengthCode(length);
    PutBits(writer, bits[257 + code], lengths[257 + code]);
    PutBits(writer, (uint32_t)(length - LENGTH_BASE[code]), LENGTH_EXTRA[code]);
    code = DistanceCode(distance);
    PutBits(writer, distanceBits[code], distanceLengths[code]);
    PutBits(writer, (uint32_t)(distance - DISTANCE_BASE[code]), DISTANCE_EXTRA[code]);
}

// Whether three in four source pixels below the first row repeat the one
// above (85 to 91% do on our pack): then "up" rows are mostly zeros
static bool MostlyLikeAbove(const unsigned char *entries, int width, int height)
{
    size_t same = 0;
    for (size_t i = (size_t)width; i < (size_t)width*height; i++) same += (entries[i] == entries[i - (size_t)width]);
    return 4*same >= 3*(size_t)width*(height - 1);
}

// The codes of one way of sending the rows, and the bits they take
struct RowCodes {
    uint8_t lengths[LENGTH_SYMBOLS];
    uint16_t codes[LENGTH_SYMBOLS];
    uint8_t distanceLengths[DISTANCE_SYMBOLS];
    uint16_t distanceCodes[DISTANCE_SYMBOLS];
    AdlerSum sum;
    size_t bits;
    size_t fixedBits;
};

// A picture at its own size, its rows unfiltered: the rows as one stream,
// matched as a whole (copies run on across the rows' ends)
static void ListStreamRows(IndexedDeflateBuffers &buffers, const unsigned char *entries, int width, int height, int bits,
                           AdlerSum &sum)
{
    size_t rowLength = ((size_t)width*bits + 7)/8 + 1;
    size_t count = rowLength*(size_t)height;
    GrowTo(buffers.rows, count);
    unsigned char *stream = buffers.rows.data();
    for (int y = 0; y < height; y++) {
        unsigned char *line = stream + (size_t)y*rowLength;
        line[0] = ROW_FILTER_NONE;
        PackIndexedRow(entries + (size_t)y*width, width, 1, bits, line + 1);
    }
    AddRowSums(sum, SumRow(stream, count), 1);
    buffers.tokens.clear();
    AddLazyMatches(buffers.tokens, stream, count, buffers.lazy);
}

static void ListAndCode(IndexedDeflateBuffers &buffers, bool up, const unsigned char *entries, int width, int height,
                        int scale, int bits, RowCodes &codes)
{
    codes.sum = StartAdler();
    if ((scale == 1) && !up && ((size_t)height*(((size_t)width*bits + 7)/8 + 1) <= STREAM_MOST_BYTES)) {
        ListStreamRows(buffers, entries, width, height, bits, codes.sum);
    } else ListIndexedRows(buffers, up, entries, width, height, scale, bits, codes.sum);
    codes.bits = MakeCodes(buffers, codes.lengths, codes.codes, codes.distanceLengths, codes.distanceCodes, codes.fixedBits);
}

size_t DeflateScaledIndexedRows(const unsigned char *entries, int width, int height, int scale, int bits,
                                IndexedDeflateBuffers &buffers, unsigned char *out, size_t room)
{
    if ((room < 6) || (scale < 1) || (8%bits != 0) || (height > AVATAR_MOST_ROWS)) return 0;
    // Rows copied from a row back cost extra bits that grow with the row: past
    // UP_FROM bytes a row, "up" rows of zeros are smaller (measured on our pack).
    // A picture mostly unlike itself a row down (a pack of noise) can go either
    // way: its differences take twice the values its entries do (as rows as
    // they are, a sixth smaller at 512 pixels, but an eighth larger at 1024), so
    // its rows are listed both ways and the smaller kept
    bool up = ((size_t)width*scale*bits + 7)/8 + 1 > UP_FROM;
    RowCodes best = {};
    ListAndCode(buffers, up, entries, width, height, scale, bits, best);
    if (up && !MostlyLikeAbove(entries, width, height)) {
        RowCodes plain = {};
        buffers.spareTokens.swap(buffers.tokens);
        ListAndCode(buffers, false, entries, width, height, scale, bits, plain);
        if (plain.bits < best.bits) best = plain;
        else buffers.spareTokens.swap(buffers.tokens);
    }

    BitWriter writer = StartZlibStream(out, room);
    DynamicHeader header = {};
    MakeDynamicHeader(header, best.lengths, best.distanceLengths);
    // A small picture's symbols can take fewer bits under the fixed codes than
    // under its own with their header (zlib's best level finds the same)
    const uint16_t *codes = best.codes;
    const uint8_t *lengths = best.lengths;
    const uint16_t *distanceCodes = best.distanceCodes;
    const uint8_t *distanceLengths = best.distanceLengths;
    if (best.fixedBits < best.bits + header.size) {
        PutFixedHeader(writer);
        codes = FIXED_CODES.codes;
        lengths = FIXED_CODES.lengths;
        distanceCodes = FIXED_CODES.distanceCodes;
        distanceLengths = FIXED_CODES.distanceLengths;
    } else PutDynamicHeader(writer, header);
    for (uint32_t token : buffers.tokens) SendToken(writer, token, codes, lengths, distanceCodes, distanceLengths);
    PutBits(writer, codes[END_OF_BLOCK], lengths[END_OF_BLOCK]);
    return EndZlibStream(writer, AdlerValue(best.sum));
}
