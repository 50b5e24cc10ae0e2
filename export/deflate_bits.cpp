/*
 * Frames a deflate bit stream as zlib: the start writes the two header bytes through a BitWriter
 * whose room is four bytes short, and the end flushes any partial byte and then fills those four
 * bytes with the sum.
 */
#include "export/deflate_bits.h"

BitWriter StartZlibStream(unsigned char *out, size_t room)
{
    BitWriter writer = { out, 0, room - 4, 0, 0, false };
    // 0x7801 is a multiple of 31, as the header's check asks
    PutBits(writer, 0x78, 8);
    PutBits(writer, 0x01, 8);
    return writer;
}

size_t EndBits(BitWriter &writer)
{
    while (writer.count > 0) {
        if (writer.size < writer.room) writer.out[writer.size++] = (unsigned char)writer.bits;
        else writer.full = true;
        writer.bits >>= 8;
        writer.count = (writer.count > 8)? writer.count - 8 : 0;
    }
    return writer.full? 0 : writer.size;
}

size_t EndZlibStream(BitWriter &writer, uint32_t sum)
{
    if (EndBits(writer) == 0) return 0;
    // These four bytes go into the room held back at the start, so they need no check of their
    // own.
    for (int shift = 24; shift >= 0; shift -= 8) writer.out[writer.size++] = (unsigned char)(sum >> shift);
    return writer.size;
}
