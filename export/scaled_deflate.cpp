#include "export/scaled_deflate.h"
#include <stdint.h>
#include "export/adler_sums.h"
#include "export/deflate_bits.h"
#include "export/deflate_format.h"
#include "export/huffman_codes.h"
#include "export/png_encoder.h"

// One literal/length code made for these pictures, where zeros come in long
// runs: a copy of 258 bytes (symbol 285) takes one bit and its distance (always
// 1, the only distance code) another; literals take ten bits, the other lengths
// and the end six or seven. The lengths fill the code exactly (1/2 + 256/1024 +
// 3/64 + 26/128 = 1), as inflaters require.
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

static RunCode MakeRunCode(void)
{
    RunCode code = {};
    for (int symbol = 0; symbol < LENGTH_SYMBOLS; symbol++) code.length[symbol] = (uint8_t)RunCodeLength(symbol);
    MakeCanonicalCodes(code.length, LENGTH_SYMBOLS, code.bits);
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
    // Final block, dynamic codes
    PutBits(writer, 1, 1);
    PutBits(writer, 2, 2);
    PutBits(writer, LENGTH_SYMBOLS - 257, 5);
    PutBits(writer, 0, 5);                              // One distance code
    PutBits(writer, CODE_LENGTH_ORDER_USED - 4, 4);
    for (int i = 0; i < CODE_LENGTH_ORDER_USED; i++) {
        int length = CODE_LENGTH_ORDER[i];
        PutBits(writer, ((length == 1) || (length == 6) || (length == 7) || (length == 10))? 2 : 0, 3);
    }
    // Canonical two-bit codes in symbol order: 1 -> 00, 6 -> 01, 7 -> 10, 10 -> 11
    for (int symbol = 0; symbol <= LENGTH_SYMBOLS; symbol++) {
        int length = (symbol < LENGTH_SYMBOLS)? RunCodeLength(symbol) : 1;   // The last is the distance code's
        uint32_t code = (length == 1)? 0 : (length == 6)? 1 : (length == 7)? 2 : 3;
        PutBits(writer, ReversedBits(code, 2), 2);
    }
}

// A copy of the byte before, length times (3 to 258)
static void PutRepeat(BitWriter &writer, int length)
{
    int code = LengthCode(length);
    PutSymbol(writer, 257 + code);
    PutBits(writer, (uint32_t)(length - LENGTH_BASE[code]), LENGTH_EXTRA[code]);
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

// The bytes seen so far, as runs of one value: each run is sent when the next
// value differs, and counted into the checksum at once
struct RunCoder {
    BitWriter *writer;
    unsigned int value;
    size_t count;
    AdlerSum sum;
};

static void EndRun(RunCoder &coder)
{
    if (coder.count == 0) return;
    AddRunSums(coder.sum, coder.value, coder.count);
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
    BitWriter writer = StartZlibStream(out, room);
    PutRunCodeHeader(writer);

    RunCoder coder = { &writer, 0, 0, StartAdler() };
    for (int y = 0; y < height; y++) {
        // The row of differences: each block's first pixel against the one
        // before, then zeros; neighbours of one colour make long runs of zeros
        const unsigned char *source = (const unsigned char *)(pixels + (size_t)y*width);
        AddBytes(coder, ROW_FILTER_SUB, 1);
        for (int c = 0; c < 4; c++) AddBytes(coder, source[c], 1);
        AddBytes(coder, 0, (size_t)(scale - 1)*4);
        for (int x = 1; x < width; x++) {
            for (int c = 0; c < 4; c++) AddBytes(coder, (unsigned char)(source[x*4 + c] - source[(x - 1)*4 + c]), 1);
            AddBytes(coder, 0, (size_t)(scale - 1)*4);
        }
        // Then the rows that repeat it
        for (int i = 1; i < scale; i++) {
            AddBytes(coder, ROW_FILTER_UP, 1);
            AddBytes(coder, 0, rowBytes);
        }
    }
    EndRun(coder);
    PutSymbol(writer, END_OF_BLOCK);
    return EndZlibStream(writer, AdlerValue(coder.sum));
}
