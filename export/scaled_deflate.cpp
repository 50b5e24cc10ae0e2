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

// Bits gather up to 32 and go out four bytes at once
static void PutBits(BitWriter &writer, uint32_t value, int count)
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

// The bits left, to a whole byte
static void EndBits(BitWriter &writer)
{
    while (writer.count > 0) {
        if (writer.size < writer.room) writer.out[writer.size++] = (unsigned char)writer.bits;
        else writer.full = true;
        writer.bits >>= 8;
        writer.count = (writer.count > 8)? writer.count - 8 : 0;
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
    EndBits(writer);
    if (writer.full) return 0;
    for (int shift = 24; shift >= 0; shift -= 8) out[writer.size++] = (unsigned char)(sum >> shift);
    return writer.size;
}

//-----------------------------------------------------------------------------
// Indexed pictures: the same runs, under codes made for each picture
//-----------------------------------------------------------------------------

#define MOST_CODE_BITS 15
#define CODE_LENGTH_SYMBOLS 19
#define MOST_CODE_LENGTH_BITS 7

// A picture's symbols are listed first (literals, and copies as length and
// distance), counted, and then sent under codes made from the counts
#define DISTANCE_SYMBOLS 30
#define COPY_TOKEN 0x80000000u
#define HASH_BITS 11
#define HASHED_BYTES 4              // Bytes a place is found by: three-byte matches are left to literals
#define MOST_CHAIN 32               // Earlier places tried for a match
#define NICE_MATCH 64               // A match this long is taken without looking further
#define WINDOW 32768
#define LAZY_MATCH 16               // A match shorter than this waits a byte for a longer one
#define HASHED_IN_MATCH 8           // Places at each end of a match put into the chains
#define LAZY_CHAIN 8                // Earlier places tried for a longer match a byte on
#define UP_FROM 512                 // Row length, filter byte included, past which rows go "up"
#define NO_PLACE -1
#define QUICK_MATCH 16              // A match this long a row back ends the search

static const int LENGTH_BASE[29] = { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
static const int LENGTH_EXTRA[29] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
static const int DISTANCE_BASE[DISTANCE_SYMBOLS] = { 1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769,
                                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577 };
static const int DISTANCE_EXTRA[DISTANCE_SYMBOLS] = { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13 };

// The code of each length, and of each distance: up to 256 directly, past it by 128s
struct CodeTables {
    uint8_t length[LONGEST_MATCH + 1];
    uint8_t nearDistance[256];
    uint8_t farDistance[256];
};

static CodeTables MakeCodeTables(void)
{
    CodeTables tables = {};
    for (int length = SHORTEST_MATCH, code = 0; length <= LONGEST_MATCH; length++) {
        while ((code < 28) && (LENGTH_BASE[code + 1] <= length)) code++;
        tables.length[length] = (uint8_t)code;
    }
    for (int code = 0; code < DISTANCE_SYMBOLS; code++) {
        for (int d = DISTANCE_BASE[code]; d < DISTANCE_BASE[code] + (1 << DISTANCE_EXTRA[code]); d++) {
            if (d <= 256) tables.nearDistance[d - 1] = (uint8_t)code;
            else tables.farDistance[(d - 1) >> 7] = (uint8_t)code;
        }
    }
    return tables;
}

static const CodeTables CODES = MakeCodeTables();

static int LengthCode(int length)
{
    return CODES.length[length];
}

static int DistanceCode(int distance)
{
    return (distance <= 256)? CODES.nearDistance[distance - 1] : CODES.farDistance[(distance - 1) >> 7];
}

static void AddLiteral(IndexedDeflateBuffers &buffers, unsigned char value)
{
    buffers.tokens.push_back(value);
}

// A copy of length bytes (3 to 258) from distance back (1 to 32768)
static void AddCopy(IndexedDeflateBuffers &buffers, int length, int distance)
{
    buffers.tokens.push_back(COPY_TOKEN | ((uint32_t)length << 16) | (uint32_t)(distance - 1));
}

// Huffman code lengths of at most limit bits for counts (0: symbol unused). Past
// the limit the counts are flattened and the tree made again
static void MakeCodeLengths(const uint32_t *counts, int symbols, int limit, uint8_t *lengths)
{
    uint32_t weights[LENGTH_SYMBOLS] = { 0 };
    int leaves[LENGTH_SYMBOLS] = { 0 };
    int used = 0;
    for (int s = 0; s < symbols; s++) {
        lengths[s] = 0;
        weights[s] = counts[s];
        if (counts[s] > 0) leaves[used++] = s;
    }
    if (used == 0) return;
    if (used == 1) {
        lengths[leaves[0]] = 1;
        return;
    }
    for (;;) {
        // Leaves by weight, then inner nodes as they are made (their weights only grow)
        for (int i = 1; i < used; i++) {
            int leaf = leaves[i];
            int j = i;
            for (; (j > 0) && (weights[leaves[j - 1]] > weights[leaf]); j--) leaves[j] = leaves[j - 1];
            leaves[j] = leaf;
        }
        uint64_t nodeWeight[2*LENGTH_SYMBOLS] = { 0 };
        int parent[2*LENGTH_SYMBOLS] = { 0 };   // Leaves 0..used-1 in sorted order, inner nodes after
        for (int i = 0; i < used; i++) nodeWeight[i] = weights[leaves[i]];
        int nextLeaf = 0;
        int nextInner = used;
        int made = used;
        for (int k = 0; k < used - 1; k++) {
            int pick[2] = { 0, 0 };
            for (int p = 0; p < 2; p++) {
                bool leaf = (nextLeaf < used) && ((nextInner == made) || (nodeWeight[nextLeaf] <= nodeWeight[nextInner]));
                pick[p] = leaf? nextLeaf++ : nextInner++;
            }
            nodeWeight[made] = nodeWeight[pick[0]] + nodeWeight[pick[1]];
            parent[pick[0]] = made;
            parent[pick[1]] = made;
            made++;
        }
        // Depths from the root (the last node) down
        int depth[2*LENGTH_SYMBOLS] = { 0 };
        int deepest = 0;
        for (int node = made - 2; node >= 0; node--) {
            depth[node] = depth[parent[node]] + 1;
            if ((node < used) && (depth[node] > deepest)) deepest = depth[node];
        }
        if (deepest <= limit) {
            for (int i = 0; i < used; i++) lengths[leaves[i]] = (uint8_t)depth[i];
            return;
        }
        for (int i = 0; i < used; i++) weights[leaves[i]] = (weights[leaves[i]] + 1)/2;
    }
}

// Canonical codes from the lengths, as the format defines them, bits reversed
static void MakeCanonicalCodes(const uint8_t *lengths, int symbols, uint16_t *bits)
{
    int counts[MOST_CODE_BITS + 1] = { 0 };
    for (int s = 0; s < symbols; s++) counts[lengths[s]]++;
    counts[0] = 0;
    uint32_t next[MOST_CODE_BITS + 1] = { 0 };
    uint32_t value = 0;
    for (int b = 1; b <= MOST_CODE_BITS; b++) {
        value = (value + (uint32_t)counts[b - 1]) << 1;
        next[b] = value;
    }
    for (int s = 0; s < symbols; s++) bits[s] = (lengths[s] > 0)? (uint16_t)Reversed(next[lengths[s]]++, lengths[s]) : 0;
}

// The code lengths as the header sends them: runs of zeros (17, 18) and of a
// repeated length (16) shortened. Counts the symbols, or sends them with code
static void SendLengths(const uint8_t *lengths, int count, uint32_t *tally, BitWriter *writer,
                        const uint16_t *bits, const uint8_t *codeLengths)
{
    int at = 0;
    while (at < count) {
        int end = at + 1;
        while ((end < count) && (lengths[end] == lengths[at])) end++;
        int run = end - at;
        int symbol = lengths[at];
        int repeat = 0;
        int extra = 0;
        int extraBits = 0;
        if ((symbol == 0) && (run >= 11)) { repeat = (run > 138)? 138 : run; symbol = 18; extra = repeat - 11; extraBits = 7; }
        else if ((symbol == 0) && (run >= 3)) { repeat = (run > 10)? 10 : run; symbol = 17; extra = repeat - 3; extraBits = 3; }
        else if ((symbol != 0) && (run >= 4)) {
            // The length once, then 3 to 6 more of it
            if (tally != NULL) tally[symbol]++;
            else PutBits(*writer, bits[symbol], codeLengths[symbol]);
            at++;
            repeat = (run - 1 > 6)? 6 : run - 1;
            symbol = 16;
            extra = repeat - 3;
            extraBits = 2;
        } else repeat = 1;
        if (tally != NULL) tally[symbol]++;
        else {
            PutBits(*writer, bits[symbol], codeLengths[symbol]);
            PutBits(*writer, (uint32_t)extra, extraBits);
        }
        at += repeat;
    }
}

// A dynamic block's header: the lengths of both codes, themselves coded
static void PutDynamicHeader(BitWriter &writer, const uint8_t *lengths, const uint8_t *distanceLengths)
{
    static const int ORDER[CODE_LENGTH_SYMBOLS] = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };
    int literals = LENGTH_SYMBOLS;
    while ((literals > 257) && (lengths[literals - 1] == 0)) literals--;
    int distances = DISTANCE_SYMBOLS;
    while ((distances > 1) && (distanceLengths[distances - 1] == 0)) distances--;
    uint8_t all[LENGTH_SYMBOLS + DISTANCE_SYMBOLS] = { 0 };
    memcpy(all, lengths, (size_t)literals);
    memcpy(all + literals, distanceLengths, (size_t)distances);
    uint32_t tally[CODE_LENGTH_SYMBOLS] = { 0 };
    SendLengths(all, literals + distances, tally, NULL, NULL, NULL);
    uint8_t codeLengths[CODE_LENGTH_SYMBOLS] = { 0 };
    uint16_t bits[CODE_LENGTH_SYMBOLS] = { 0 };
    MakeCodeLengths(tally, CODE_LENGTH_SYMBOLS, MOST_CODE_LENGTH_BITS, codeLengths);
    MakeCanonicalCodes(codeLengths, CODE_LENGTH_SYMBOLS, bits);
    int sent = CODE_LENGTH_SYMBOLS;
    while ((sent > 4) && (codeLengths[ORDER[sent - 1]] == 0)) sent--;
    // Final block, dynamic codes
    PutBits(writer, 1, 1);
    PutBits(writer, 2, 2);
    PutBits(writer, (uint32_t)(literals - 257), 5);
    PutBits(writer, (uint32_t)(distances - 1), 5);
    PutBits(writer, (uint32_t)(sent - 4), 4);
    for (int i = 0; i < sent; i++) PutBits(writer, codeLengths[ORDER[i]], 3);
    SendLengths(all, literals + distances, NULL, &writer, bits, codeLengths);
}

// Adler-32 over a row sent repeat times: a row of n bytes with sum s and
// weighted sum w (each byte times the bytes from it to the end) moves a by s
// and b by n*a + w, each time
struct RowSums {
    uint64_t sum;
    uint64_t weighted;
    uint64_t length;
};

static RowSums SumRow(const unsigned char *bytes, size_t count)
{
    RowSums sums = { 0, 0, count%ADLER_BASE };
    // Each byte counts once in the sum after it, for every byte from it to the end.
    // By blocks of 16, whose own sums do not wait for each other
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        uint32_t sum = 0;
        uint32_t weighted = 0;
        for (int k = 0; k < 16; k++) {
            sum += bytes[i + k];
            weighted += (uint32_t)bytes[i + k]*(uint32_t)(16 - k);
        }
        sums.weighted += 16*sums.sum + weighted;
        sums.sum += sum;
    }
    for (; i < count; i++) {
        sums.sum += bytes[i];
        sums.weighted += sums.sum;
    }
    sums.sum %= ADLER_BASE;
    sums.weighted %= ADLER_BASE;
    return sums;
}

static void AddRowSums(uint64_t &a, uint64_t &b, RowSums sums, uint64_t repeat)
{
    // In closed form: the i-th time (from 0) a has grown by i*s, so b grows by
    // r*(n*a + w) + n*s*r*(r - 1)/2 over r times
    uint64_t r = repeat%ADLER_BASE;
    uint64_t pairs = (repeat%2 == 0)? (repeat/2%ADLER_BASE)*((repeat - 1)%ADLER_BASE) : (repeat%ADLER_BASE)*((repeat - 1)/2%ADLER_BASE);
    b = (b + r*((sums.length*a + sums.weighted)%ADLER_BASE) + sums.length*sums.sum%ADLER_BASE*(pairs%ADLER_BASE))%ADLER_BASE;
    a = (a + r*sums.sum)%ADLER_BASE;
}

size_t IndexedDeflateBound(int width, int height, int scale)
{
    size_t rowLength = ((size_t)width*scale*8 + 7)/8 + 1;
    // Each source row's bytes matched (a block's row, and its first row of zeros),
    // at two bytes a byte at worst; each sent row after it a few copies
    size_t matched = 4*rowLength + 16;
    size_t copies = (rowLength/LONGEST_MATCH + 2)*6 + 8;
    return 512 + (size_t)height*(matched + (size_t)scale*copies);
}

// Sent rows lie a power of two apart, so that a place's row and column are a
// shift and a mask away (a division was the search's slowest step)
static int StrideShift(size_t rowLength)
{
    int shift = 0;
    while (((size_t)1 << shift) < rowLength) shift++;
    return shift;
}

void ReserveIndexedDeflate(IndexedDeflateBuffers &buffers, int width, int height, int scale)
{
    size_t rowLength = (size_t)width*scale + 1;
    size_t stride = (size_t)1 << StrideShift(rowLength);
    size_t rows = 2*(size_t)height;
    buffers.rows.reserve(2*rowLength + stride*rows);
    buffers.chains.reserve(((size_t)1 << HASH_BITS) + stride*rows);
    buffers.starts.reserve(rows + 1);
    // A literal for each byte of the rows sent at worst, a few copies for a repeat
    buffers.tokens.reserve(rowLength*rows + (size_t)height*scale*(rowLength/LONGEST_MATCH + 8));
}

void PackIndexedRow(const unsigned char *entries, int width, int scale, int bits, unsigned char *out)
{
    // Whole bytes a pixel: each pixel is a byte of its entry over and over
    if ((scale*bits)%8 == 0) {
        size_t each = (size_t)(scale*bits/8);
        unsigned int spread = (bits == 8)? 1u : (bits == 4)? 0x11u : (bits == 2)? 0x55u : 0xffu;
        // A pixel's bytes as words of eight: a library call a pixel cost more than the bytes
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

static uint32_t HashAt(const unsigned char *bytes)
{
    uint32_t word = 0;
    memcpy(&word, bytes, HASHED_BYTES);
    return (word*2654435761u) >> (32 - HASH_BITS);
}

// The distinct rows as sent (each once, or repeated), one after another, with
// a hash chain over the places coded by matching
struct SentRows {
    unsigned char *bytes;
    int32_t *heads;                 // Last place of each hash, NO_PLACE if none
    int32_t *links;                 // For each place, the place before it of the same hash
    size_t *starts;                 // Where each sent row's first copy starts in the stream, and the end after the last
    size_t rowLength;               // Filter byte and packed row
    int shift;                      // Rows start 1 << shift bytes apart
    bool rowBack;                   // Rows sent as they are: a row back is worth trying first
};

static void AddHash(SentRows &sent, size_t row, size_t at)
{
    if (at + HASHED_BYTES > sent.rowLength) return;
    size_t place = (row << sent.shift) + at;
    uint32_t hash = HashAt(sent.bytes + place);
    sent.links[place] = sent.heads[hash];
    sent.heads[hash] = (int32_t)place;
}

// Whether count bytes of the row from column on (past its end from its start
// again) all hold value; filled is LONGEST_MATCH bytes of it
static bool AllOf(const unsigned char *line, size_t rowLength, size_t column, size_t count, const unsigned char *filled)
{
    while (count > 0) {
        size_t part = rowLength - column;
        if (part > count) part = count;
        if (memcmp(line + column, filled, part) != 0) return false;
        count -= part;
        column = 0;
    }
    return true;
}

// A run of copies of the row before, count bytes from column on: the same
// row over and over (a byte or two go as they are). Copies are as long as can
// be (the longest length has no extra bits); one that holds nothing but the byte
// before it copies that (distance 1, no extra bits either), any other the row before
static void AddRowCopies(IndexedDeflateBuffers &buffers, const unsigned char *line, size_t rowLength, size_t column, size_t count)
{
    if (count < SHORTEST_MATCH) {
        for (size_t i = 0; i < count; i++) AddLiteral(buffers, line[(column + i)%rowLength]);
        return;
    }
    unsigned char filled[LONGEST_MATCH] = { 0 };
    int filledWith = 0;
    size_t at = column%rowLength;
    while (count > 0) {
        size_t length = (count < LONGEST_MATCH)? count : LONGEST_MATCH;
        if ((count - length > 0) && (count - length < SHORTEST_MATCH)) length -= SHORTEST_MATCH;
        unsigned char before = line[(at + rowLength - 1)%rowLength];
        bool same = (line[at] == before);
        if (same && (filledWith != before)) {
            memset(filled, before, sizeof(filled));
            filledWith = before;
        }
        same = same && AllOf(line, rowLength, at, length, filled);
        AddCopy(buffers, (int)length, same? 1 : (int)rowLength);
        count -= length;
        at = (at + length)%rowLength;
    }
}

// Eight bytes as one word; in memory order they are its low bits first on the
// little-endian machines we build for
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the row comparisons read words little-endian");
static uint64_t WordAt(const unsigned char *bytes)
{
    uint64_t word = 0;
    memcpy(&word, bytes, 8);
    return word;
}

// How many bytes two rows share at their start, and at their end, eight at a time
static size_t SameAtStart(const unsigned char *a, const unsigned char *b, size_t count)
{
    size_t same = 0;
    for (; same + 8 <= count; same += 8) {
        uint64_t differ = WordAt(a + same) ^ WordAt(b + same);
        if (differ != 0) return same + (size_t)(__builtin_ctzll(differ)/8);
    }
    while ((same < count) && (a[same] == b[same])) same++;
    return same;
}

static size_t SameAtEnd(const unsigned char *a, const unsigned char *b, size_t count)
{
    size_t same = 0;
    for (; same + 8 <= count; same += 8) {
        uint64_t differ = WordAt(a + count - same - 8) ^ WordAt(b + count - same - 8);
        if (differ != 0) return same + (size_t)(__builtin_clzll(differ)/8);
    }
    while ((same < count) && (a[count - same - 1] == b[count - same - 1])) same++;
    return same;
}

struct Match {
    size_t length;
    size_t distance;
};

// The longest earlier match at a place of a sent row's first copy, up to most
// bytes, within the window. An earlier row is nearest as its last copy, and a
// match stays inside it
static Match FindMatch(const SentRows &sent, size_t row, size_t at, size_t most, int chain)
{
    Match best = { 0, 0 };
    if (most < HASHED_BYTES) return best;
    const unsigned char *line = sent.bytes + (row << sent.shift);
    size_t start = sent.starts[row];
    // Rows sent as they are match the row before most: tried first, a long
    // match there ends the search
    if (sent.rowBack && (row > 0)) {
        size_t room = (sent.rowLength - at < most)? sent.rowLength - at : most;
        size_t length = SameAtStart(line - ((size_t)1 << sent.shift) + at, line + at, room);
        if (length > best.length) best = { length, sent.rowLength };
    }
    if (best.length >= QUICK_MATCH) return best;
    int32_t candidate = sent.heads[HashAt(line + at)];
    for (int tries = 0; (candidate != NO_PLACE) && (tries < chain); tries++, candidate = sent.links[candidate]) {
        size_t candidateRow = (size_t)candidate >> sent.shift;
        size_t candidateAt = (size_t)candidate & (((size_t)1 << sent.shift) - 1);
        size_t place = (candidateRow == row)? start + candidateAt : sent.starts[candidateRow + 1] - sent.rowLength + candidateAt;
        size_t distance = start + at - place;
        if (distance > WINDOW) break;
        size_t room = (candidateRow == row)? most : sent.rowLength - candidateAt;
        if (room > most) room = most;
        const unsigned char *source = sent.bytes + candidate;
        // Only a match longer than the best so far counts: its last byte tells first
        if ((room <= best.length) || (source[best.length] != line[at + best.length])) continue;
        size_t length = SameAtStart(source, line + at, room);
        if (length > best.length) {
            best = { length, distance };
            if (length >= NICE_MATCH) break;
        }
    }
    if (best.length < SHORTEST_MATCH) best = { 0, 0 };
    return best;
}

// Bytes of a sent row's first copy from from on, matched or as they are, to
// to at least: a match may go on past it (over bytes the row shares with the
// one before). A match is put off by a byte when the next place has a longer
// one. Returns where it stopped
static size_t AddMatchedBytes(IndexedDeflateBuffers &buffers, SentRows &sent, size_t row, size_t from, size_t to)
{
    const unsigned char *line = sent.bytes + (row << sent.shift);
    // The bytes just before, so that a run going on from them is found
    for (size_t at = (from > 2)? from - 2 : 0; at < from; at++) AddHash(sent, row, at);
    size_t at = from;
    Match match = { 0, 0 };
    bool found = false;             // match is the one at at
    while (at < to) {
        size_t most = to - at;
        if (most > LONGEST_MATCH) most = LONGEST_MATCH;
        if (!found) match = FindMatch(sent, row, at, most, MOST_CHAIN);
        found = false;
        AddHash(sent, row, at);
        if ((match.length > 0) && (match.length < LAZY_MATCH) && (at + 1 < to)) {
            size_t nextMost = (most < to - at - 1)? most : to - at - 1;
            // Looking a byte on for something better, a shorter search does
            Match next = FindMatch(sent, row, at + 1, nextMost, LAZY_CHAIN);
            if (next.length > match.length) {
                AddLiteral(buffers, line[at]);
                at++;
                match = next;
                found = true;
                continue;
            }
        }
        if (match.length == 0) {
            AddLiteral(buffers, line[at]);
            at++;
            continue;
        }
        AddCopy(buffers, (int)match.length, (int)match.distance);
        // Inside a long match only its ends go into the chains: runs would fill them
        size_t lastStart = (match.length > HASHED_IN_MATCH)? match.length - HASHED_IN_MATCH + 1 : 1;
        if (lastStart < HASHED_IN_MATCH) lastStart = HASHED_IN_MATCH;
        for (size_t i = 1; (i < HASHED_IN_MATCH) && (i < match.length); i++) AddHash(sent, row, at + i);
        for (size_t i = lastStart; i < match.length; i++) AddHash(sent, row, at + i);
        at += match.length;
    }
    return at;
}

// One sent row, count times over, after the rows sent so far. What it shares
// with the row before at its start and its end are copies of that row, one run
// of them with the repeats and the next row's start (pending: bytes of that run
// not yet listed); only the middle is matched
struct Pending {
    size_t count;                   // Bytes
    size_t column;                  // Where they start in the row before
};

static void AddSentRow(IndexedDeflateBuffers &buffers, SentRows &sent, size_t row, size_t count, Pending &pending)
{
    size_t length = sent.rowLength;
    const unsigned char *line = sent.bytes + (row << sent.shift);
    size_t head = 0;
    size_t tail = length;
    if (row > 0) {
        const unsigned char *before = line - ((size_t)1 << sent.shift);
        head = SameAtStart(line, before, length);
        if (head < length) tail -= SameAtEnd(line + head, before + head, length - head);
    }
    if (head == length) {
        pending.count += length*count;
        return;
    }
    if (row > 0) AddRowCopies(buffers, line - ((size_t)1 << sent.shift), length, pending.column, pending.count + head);
    size_t end = AddMatchedBytes(buffers, sent, row, head, tail);
    pending = { (length - end) + (count - 1)*length, end%length };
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

// The symbols of the whole picture and its checksum. Each block of equal rows
// goes either unfiltered (its row, repeated), or "up": its differences from
// the block above, then rows of zeros
static void ListIndexedRows(IndexedDeflateBuffers &buffers, bool up, const unsigned char *entries, int width, int height,
                            int scale, int bits, uint64_t &a, uint64_t &b)
{
    size_t rowBytes = ((size_t)width*scale*bits + 7)/8;
    size_t rowLength = rowBytes + 1;
    size_t mostRows = 2*(size_t)height;
    int shift = StrideShift(rowLength);
    size_t stride = (size_t)1 << shift;
    // Only ever grown: a shorter picture between two longer ones would clear them again
    GrowTo(buffers.rows, 2*rowLength + stride*mostRows);
    GrowTo(buffers.chains, ((size_t)1 << HASH_BITS) + stride*mostRows);
    GrowTo(buffers.starts, mostRows + 1);
    buffers.tokens.clear();
    SentRows sent = { buffers.rows.data() + 2*rowLength, buffers.chains.data(), buffers.chains.data() + ((size_t)1 << HASH_BITS),
                      buffers.starts.data(), rowLength, shift, !up };
    for (size_t i = 0; i < ((size_t)1 << HASH_BITS); i++) sent.heads[i] = NO_PLACE;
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
            line[0] = up? PNG_FILTER_UP : 0;
            if (!up) memcpy(line + 1, packed, rowBytes);
            else if (part == 0) SubtractRow(packed, above, rowBytes, line + 1);
            else memset(line + 1, 0, rowBytes);
            // Rows of zeros are all alike
            if ((part == 1) && !zerosSummed) zeroSums = SumRow(line, rowLength);
            zerosSummed = zerosSummed || (part == 1);
            AddRowSums(a, b, (part == 1)? zeroSums : SumRow(line, rowLength), times);
            sent.starts[rows + 1] = sent.starts[rows] + rowLength*times;
            AddSentRow(buffers, sent, rows, times, pending);
            rows++;
        }
        unsigned char *swap = above;
        above = packed;
        packed = swap;
        y = next;
    }
    if (rows > 0) AddRowCopies(buffers, sent.bytes + (rows - 1)*stride, rowLength, pending.column, pending.count);
}

// The codes made for the listed symbols; returns the bits they take (header left out)
static size_t MakeCodes(const IndexedDeflateBuffers &buffers, uint8_t *lengths, uint16_t *codes, uint8_t *distanceLengths, uint16_t *distanceCodes)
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
    counts[256] = 1;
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

size_t DeflateScaledIndexedRows(const unsigned char *entries, int width, int height, int scale, int bits,
                                IndexedDeflateBuffers &buffers, unsigned char *out, size_t room)
{
    if ((room < 6) || (scale < 1) || (8%bits != 0) || (height > AVATAR_MOST_ROWS)) return 0;
    uint64_t a = 1;
    uint64_t b = 0;
    uint8_t lengths[LENGTH_SYMBOLS] = { 0 };
    uint16_t codes[LENGTH_SYMBOLS] = { 0 };
    uint8_t distanceLengths[DISTANCE_SYMBOLS] = { 0 };
    uint16_t distanceCodes[DISTANCE_SYMBOLS] = { 0 };
    // Rows copied from a row back cost extra bits that grow with the row: past
    // UP_FROM bytes a row, "up" rows of zeros are smaller (measured on our pack)
    bool up = ((size_t)width*scale*bits + 7)/8 + 1 > UP_FROM;
    ListIndexedRows(buffers, up, entries, width, height, scale, bits, a, b);
    MakeCodes(buffers, lengths, codes, distanceLengths, distanceCodes);

    BitWriter writer = { out, 0, room - 4, 0, 0, false };
    // zlib header: deflate with a 32 KiB window, no dictionary
    PutBits(writer, 0x78, 8);
    PutBits(writer, 0x01, 8);
    PutDynamicHeader(writer, lengths, distanceLengths);
    for (uint32_t token : buffers.tokens) SendToken(writer, token, codes, lengths, distanceCodes, distanceLengths);
    PutBits(writer, codes[256], lengths[256]);
    EndBits(writer);
    if (writer.full) return 0;
    uint32_t sum = (uint32_t)((b << 16) | a);
    for (int shift = 24; shift >= 0; shift -= 8) out[writer.size++] = (unsigned char)(sum >> shift);
    return writer.size;
}
