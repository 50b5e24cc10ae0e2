// The bits of a zlib stream (and of lossless WebP): deflate's go out least significant first, four
// bytes at a time, into a buffer of fixed room (full, not overrun, when it ends).
#pragma once
#include <stddef.h>
#include <stdint.h>

struct BitWriter {
    unsigned char *out;
    size_t size;
    size_t room;
    uint64_t bits;
    int count;
    bool full;
};

// Bits gather up to 32 and go out four bytes at once
static inline void PutBits(BitWriter &writer, uint32_t value, int count)
{
    writer.bits |= (uint64_t)value << writer.count;
    writer.count += count;
    if (writer.count < 32) return;
    if (writer.size + 4 <= writer.room) {
        uint32_t word = (uint32_t)writer.bits;
        unsigned char *out = writer.out + writer.size;
        for (int i = 0; i < 4; i++) out[i] = (unsigned char)(word >> (8*i));
        writer.size += 4;
    } else writer.full = true;
    writer.bits >>= 32;
    writer.count -= 32;
}

// value's low length bits in the other order (Huffman codes go out first bit
// first); inline, as codes are made a symbol at a time. Swaps of halves,
// then of quarters and so on: no loop over the bits
static inline uint32_t ReversedBits(uint32_t value, int length)
{
    if (length == 0) return 0;
    uint32_t v = value;
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0f0f0f0fu) | ((v & 0x0f0f0f0fu) << 4);
    v = __builtin_bswap32(v);
    return v >> (32 - length);
}

// The bits left to a whole byte. Returns the bytes written, or 0 when they did not fit
size_t EndBits(BitWriter &writer);

// A writer into out[0, room), the checksum's four bytes kept free at the end,
// with the zlib header (deflate, 32 KiB window, no dictionary) written
BitWriter StartZlibStream(unsigned char *out, size_t room);

// The bits left to a whole byte, then the Adler-32 sum, most significant byte
// first. Returns the stream's size, or 0 when it did not fit
size_t EndZlibStream(BitWriter &writer, uint32_t sum);
