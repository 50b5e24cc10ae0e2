// Deflate's Huffman codes: lengths made from counts within a limit, canonical
// codes from the lengths, and a dynamic block's header that sends them.
#pragma once
#include <stdint.h>
#include "export/deflate_bits.h"

// Code lengths of at most limit bits for counts (0: symbol unused); symbols up
// to LENGTH_SYMBOLS
void MakeCodeLengths(const uint32_t *counts, int symbols, int limit, uint8_t *lengths);

// Canonical codes from the lengths, as the format defines them, bits reversed
// ready to send
void MakeCanonicalCodes(const uint8_t *lengths, int symbols, uint16_t *bits);

// The header of a final block with dynamic codes: both codes' lengths, themselves coded
void PutDynamicHeader(BitWriter &writer, const uint8_t *lengths, const uint8_t *distanceLengths);

// The symbol (from 0) of a copy's length (3 to 258) and of its distance (1 to 32768)
int LengthCode(int length);
int DistanceCode(int distance);
