// Adler-32 (RFC 1950) over bytes that come as runs and repeated rows, in
// closed form: a run or a row sent many times costs what it does once.
#pragma once
#include <stddef.h>
#include <stdint.h>

#define ADLER_BASE 65521

struct AdlerSum {
    uint64_t a;
    uint64_t b;
};

static inline AdlerSum StartAdler(void)
{
    return { 1, 0 };
}

static inline uint32_t AdlerValue(AdlerSum sum)
{
    return (uint32_t)((sum.b << 16) | sum.a);
}

// count bytes of one value
void AddRunSums(AdlerSum &sum, unsigned int value, size_t count);

// A row of n bytes with sum s and weighted sum w (each byte times the bytes
// from it to the end) moves a by s and b by n*a + w, each time it is sent
struct RowSums {
    uint64_t sum;
    uint64_t weighted;
    uint64_t length;
};

RowSums SumRow(const unsigned char *bytes, size_t count);

// The same for a row whose bytes after the first come in runs of run equal
// bytes (a block-scaled row of whole bytes a pixel): a run at a time
RowSums SumRowOfRuns(const unsigned char *bytes, size_t count, size_t run);
void AddRowSums(AdlerSum &sum, RowSums row, uint64_t repeat);
