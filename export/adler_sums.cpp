#include "export/adler_sums.h"

// count bytes of value v add v*count to a, and count*a + v*count*(count + 1)/2 to b
void AddRunSums(AdlerSum &sum, unsigned int value, size_t count)
{
    uint64_t n = count%ADLER_BASE;
    uint64_t total = (uint64_t)value*n%ADLER_BASE;
    uint64_t triangle = (uint64_t)count%(2*ADLER_BASE)*((uint64_t)count%(2*ADLER_BASE) + 1)/2%ADLER_BASE;
    sum.b = (sum.b + n*sum.a + (uint64_t)value*triangle)%ADLER_BASE;
    sum.a = (sum.a + total)%ADLER_BASE;
}

RowSums SumRow(const unsigned char *bytes, size_t count)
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

void AddRowSums(AdlerSum &sum, RowSums row, uint64_t repeat)
{
    // In closed form: the i-th time (from 0) a has grown by i*s, so b grows by
    // r*(n*a + w) + n*s*r*(r - 1)/2 over r times
    uint64_t r = repeat%ADLER_BASE;
    uint64_t pairs = (repeat%2 == 0)? (repeat/2%ADLER_BASE)*((repeat - 1)%ADLER_BASE) : (repeat%ADLER_BASE)*((repeat - 1)/2%ADLER_BASE);
    sum.b = (sum.b + r*((row.length*sum.a + row.weighted)%ADLER_BASE) + row.length*row.sum%ADLER_BASE*(pairs%ADLER_BASE))%ADLER_BASE;
    sum.a = (sum.a + r*row.sum)%ADLER_BASE;
}
