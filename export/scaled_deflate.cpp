#include "export/scaled_deflate.h"
#include <stdint.h>
#include <string.h>

#define PNG_FILTER_SUB 1
#define PNG_FILTER_UP 2
#define LONGEST_MATCH 258
#define SHORTEST_MATCH 3

// Deflate's bits go out least significant first
struct BitWriter {
    unsigned char *out;
    size_t size;
    size_t room;
    uint64_t bits;
    int count;
    bool full;
};

static void PutBits(BitWriter &writer, uint32_t value, int count)
{
    writer.bits |= (uint64_t)value << writer.count;
    writer.count += count;
    while (writer.count >= 8) {
        if (writer.size < writer.room) writer.out[writer.size++] = (unsigned char)writer.bits;
        else writer.full = true;
        writer.bits >>= 8;
        writer.count -= 8;
    }
}

// One literal/length code made for these pictures, where zeros come in long
// runs: a copy of 258 bytes (symbol 285) takes one bit and its distance (always
// 1, the only distance code) another; literals take ten bits, the other lengths
// and the end six or seven. The lengths fill the code exactly (1/2 + 256/1024 +
// 3/64 + 26/128 = 1), as inflaters require.
#define LENGTH_SYMBOLS 286          // Literals 0-255, end 256, lengths 257-285
#define CODE_LENGTH_ORDER_USED 18   // Code length codes sent, in the format's order

struct RunCode {
    uint16_t bits[LENGTH_SYMBOLS];  // Each code with its bits reversed, ready to send
    uint8_t length[LENGTH_SYMBOLS];
};

static int RunCodeLength(int symbol)
{
    if (symbol < 256) return 10;
    if (symbol == 285) return 1;
    if (symbol >= 282) return 6;
    return 7;
}

static uint32_t Reversed(uint32_t value, int length)
{
    uint32_t reversed = 0;
    for (int i = 0; i < length; i++) reversed |= ((value >> i) & 1u) << (length - 1 - i);
    return reversed;
}

// Canonical codes from the lengths, as the format defines them
static RunCode MakeRunCode(void)
{
    RunCode code = {};
    int counts[16] = { 0 };
    for (int symbol = 0; symbol < LENGTH_SYMBOLS; symbol++) counts[RunCodeLength(symbol)]++;
    uint32_t next[16] = { 0 };
    uint32_t value = 0;
    for (int bits = 1; bits < 16; bits++) {
        value = (value + (uint32_t)counts[bits - 1]) << 1;
        next[bits] = value;
    }
    for (int symbol = 0; symbol < LENGTH_SYMBOLS; symbol++) {
        int length = RunCodeLength(symbol);
        code.bits[symbol] = (uint16_t)Reversed(next[length]++, length);
        code.length[symbol] = (uint8_t)length;
    }
    return code;
}

static void PutSymbol(BitWriter &writer, int symbol)
{
    static const RunCode CODE = MakeRunCode();
    PutBits(writer, CODE.bits[symbol], CODE.length[symbol]);
}

// The block header: the code above, sent as code lengths. Only lengths 1, 6, 7
// and 10 occur, so the code length code gives each of those two bits
static void PutRunCodeHeader(BitWriter &writer)
{
    static const int ORDER[CODE_LENGTH_ORDER_USED] = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1 };
    // Final block, dynamic codes
    PutBits(writer, 1, 1);
    PutBits(writer, 2, 2);
    PutBits(writer, LENGTH_SYMBOLS - 257, 5);
    PutBits(writer, 0, 5);                              // One distance code
    PutBits(writer, CODE_LENGTH_ORDER_USED - 4, 4);
    for (int length : ORDER) PutBits(writer, ((length == 1) || (length == 6) || (length == 7) || (length == 10))? 2 : 0, 3);
    // Canonical two-bit codes in symbol order: 1 -> 00, 6 -> 01, 7 -> 10, 10 -> 11
    for (int symbol = 0; symbol <= LENGTH_SYMBOLS; symbol++) {
        int length = (symbol < LENGTH_SYMBOLS)? RunCodeLength(symbol) : 1;   // The last is the distance code's
        uint32_t code = (length == 1)? 0 : (length == 6)? 1 : (length == 7)? 2 : 3;
        PutBits(writer, Reversed(code, 2), 2);
    }
}

// A copy of the byte before, length times (3 to 258)
static void PutRepeat(BitWriter &writer, int length)
{
    static const int BASE[29] = { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
    static const int EXTRA[29] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
    int code = 28;
    while (BASE[code] > length) code--;
    PutSymbol(writer, 257 + code);
    PutBits(writer, (uint32_t)(length - BASE[code]), EXTRA[code]);
    // Distance 1: the only distance code, one bit, no extra bits
    PutBits(writer, 0, 1);
}

// count bytes of one value: the byte itself, then copies of it
static void PutRun(BitWriter &writer, unsigned char value, size_t count)
{
    if (count == 0) return;
    PutSymbol(writer, value);
    count--;
    while (count >= SHORTEST_MATCH) {
        size_t length = (count < LONGEST_MATCH)? count : LONGEST_MATCH;
        // Never leave one or two bytes, which no copy can take
        if ((count - length > 0) && (count - length < SHORTEST_MATCH)) length -= SHORTEST_MATCH;
        PutRepeat(writer, (int)length);
        count -= length;
    }
    for (; count > 0; count--) PutSymbol(writer, value);
}

#define ADLER_BASE 65521

// The bytes seen so far, as runs of one value: each run is sent when the next
// value differs, and counted into the Adler-32 checksum at once (count bytes of
// value v add v*count to a, and count*a + v*count*(count + 1)/2 to b)
struct RunCoder {
    BitWriter *writer;
    unsigned int value;
    size_t count;
    uint64_t a;
    uint64_t b;
};

static void EndRun(RunCoder &coder)
{
    if (coder.count == 0) return;
    uint64_t count = coder.count%ADLER_BASE;
    uint64_t total = (uint64_t)coder.value*count%ADLER_BASE;
    uint64_t triangle = (uint64_t)coder.count%(2*ADLER_BASE)*((uint64_t)coder.count%(2*ADLER_BASE) + 1)/2%ADLER_BASE;
    coder.b = (coder.b + count*coder.a + (uint64_t)coder.value*triangle)%ADLER_BASE;
    coder.a = (coder.a + total)%ADLER_BASE;
    PutRun(*coder.writer, (unsigned char)coder.value, coder.count);
    coder.count = 0;
}

static void AddBytes(RunCoder &coder, unsigned int value, size_t count)
{
    if (count == 0) return;
    if ((value != coder.value) || (coder.count == 0)) {
        EndRun(coder);
        coder.value = value;
    }
    coder.count += count;
}

size_t ScaledDeflateBound(int width, int height, int scale)
{
    size_t rowBytes = (size_t)width*scale*4 + 1;
    // A row of differences at ten bits a byte at worst; a row of zeros is a few copies
    size_t differences = (rowBytes*10 + 7)/8 + 8;
    size_t zeros = (rowBytes/SHORTEST_MATCH + 1)*2 + 8;
    return 128 + (size_t)height*(differences + (size_t)(scale - 1)*zeros);
}

size_t DeflateScaledRows(const Color *pixels, int width, int height, int scale, unsigned char *out, size_t room)
{
    if (room < 6) return 0;
    size_t rowBytes = (size_t)width*scale*4;
    BitWriter writer = { out, 0, room - 4, 0, 0, false };
    // zlib header: deflate with a 32 KiB window, no dictionary (0x7801 is a multiple of 31)
    PutBits(writer, 0x78, 8);
    PutBits(writer, 0x01, 8);
    PutRunCodeHeader(writer);

    RunCoder coder = { &writer, 0, 0, 1, 0 };
    for (int y = 0; y < height; y++) {
        // The row of differences: each block's first pixel against the one
        // before, then zeros; neighbours of one colour make long runs of zeros
        const unsigned char *source = (const unsigned char *)(pixels + (size_t)y*width);
        AddBytes(coder, PNG_FILTER_SUB, 1);
        for (int c = 0; c < 4; c++) AddBytes(coder, source[c], 1);
        AddBytes(coder, 0, (size_t)(scale - 1)*4);
        for (int x = 1; x < width; x++) {
            for (int c = 0; c < 4; c++) AddBytes(coder, (unsigned char)(source[x*4 + c] - source[(x - 1)*4 + c]), 1);
            AddBytes(coder, 0, (size_t)(scale - 1)*4);
        }
        // Then the rows that repeat it
        for (int i = 1; i < scale; i++) {
            AddBytes(coder, PNG_FILTER_UP, 1);
            AddBytes(coder, 0, rowBytes);
        }
    }
    EndRun(coder);
    uint32_t sum = (uint32_t)((coder.b << 16) | coder.a);
    PutSymbol(writer, 256);
    // To a whole byte, then the checksum, most significant byte first
    if (writer.count > 0) PutBits(writer, 0, 8 - writer.count);
    if (writer.full) return 0;
    for (int shift = 24; shift >= 0; shift -= 8) out[writer.size++] = (unsigned char)(sum >> shift);
    return writer.size;
}
