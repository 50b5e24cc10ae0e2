// Deflate's Huffman codes: lengths made from counts within a limit, canonical
// codes from the lengths, and a dynamic block's header that sends them.
#pragma once
#include <stdint.h>
#include "export/deflate_bits.h"
#include "export/deflate_format.h"

// The largest alphabet coded here: lossless WebP's green with a colour cache
// of 256 entries (deflate's is 286)
#define MOST_CODE_SYMBOLS (256 + 24 + 256)

// Code lengths of at most limit bits for counts (0: symbol unused); symbols up
// to MOST_CODE_SYMBOLS
void MakeCodeLengths(const uint32_t *counts, int symbols, int limit, uint8_t *lengths);

// Canonical codes from the lengths, as the format defines them, bits reversed
// ready to send
void MakeCanonicalCodes(const uint8_t *lengths, int symbols, uint16_t *bits);

// The code lengths as a header sends them: symbols of the code length
// alphabet and the values of their extra bits, runs of zeros (17, 18) and of a
// repeated length (16, only ever right after that length, as lossless WebP
// also reads it) shortened. Listed once, with their tally, and sent when the
// tally has given their code
struct LengthRuns {
    uint8_t symbol[MOST_CODE_SYMBOLS];
    uint8_t extra[MOST_CODE_SYMBOLS];
    int count;
};

// Lists count lengths as runs, adding their symbols into tally
void ListLengthRuns(const uint8_t *lengths, int count, LengthRuns &runs, uint32_t *tally);

// Sends them with the code of bits and codeLengths
void PutLengthRuns(BitWriter &writer, const LengthRuns &runs, const uint16_t *bits, const uint8_t *codeLengths);

// The code of the code lengths, made from the tally of their symbols: returns
// how many of its lengths are sent, in order (those unused at the end left
// off, 4 at least)
int MakeCodeLengthCode(const uint32_t *tally, const int *order, uint8_t *codeLengths, uint16_t *bits);

// The header of a final block with dynamic codes: both codes' lengths, themselves coded
struct DynamicHeader {
    LengthRuns runs;                                    // The lengths sent, literals' then distances'
    int literals;
    int distances;
    uint8_t codeLengths[CODE_LENGTH_SYMBOLS];           // The code of the lengths
    uint16_t bits[CODE_LENGTH_SYMBOLS];
    int sent;                                           // Its lengths sent
    size_t size;                                        // Bits the header takes
};

void MakeDynamicHeader(DynamicHeader &header, const uint8_t *lengths, const uint8_t *distanceLengths);
void PutDynamicHeader(BitWriter &writer, const DynamicHeader &header);

// The fixed codes (RFC 1951 3.2.6): for a small picture they can cost fewer
// bits than a dynamic block's header does
#define FIXED_LENGTH_SYMBOLS 288
struct FixedDeflateCodes {
    uint8_t lengths[FIXED_LENGTH_SYMBOLS];
    uint16_t codes[FIXED_LENGTH_SYMBOLS];
    uint8_t distanceLengths[DISTANCE_SYMBOLS];
    uint16_t distanceCodes[DISTANCE_SYMBOLS];
};

extern const FixedDeflateCodes FIXED_CODES;

// The header of a final block with the fixed codes
void PutFixedHeader(BitWriter &writer);

// The code of each length, and of each distance: up to 256 directly, past it by 128s
struct DeflateCodeTables {
    uint8_t length[LONGEST_MATCH + 1];
    uint8_t nearDistance[256];
    uint8_t farDistance[256];
};

extern const DeflateCodeTables DEFLATE_CODES;

// The symbol (from 0) of a copy's length (3 to 258) and of its distance (1 to 32768)
static inline int LengthCode(int length)
{
    return DEFLATE_CODES.length[length];
}

static inline int DistanceCode(int distance)
{
    return (distance <= 256)? DEFLATE_CODES.nearDistance[distance - 1] : DEFLATE_CODES.farDistance[(distance - 1) >> 7];
}
