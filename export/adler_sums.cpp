#include "export/adler_sums.h"
#include <zlib.h>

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
    // zlib's Adler-32 from 1 over the row ends with a = 1 + s and b = n + w
    uLong sum = adler32(1, bytes, (uInt)count);
    uint64_t n = count%ADLER_BASE;
    RowSums sums = { ((sum & 0xffff) + ADLER_BASE - 1)%ADLER_BASE, ((sum >> 16) + ADLER_BASE - n)%ADLER_BASE, n };
    return sums;
}

RowSums SumRowOfRuns(const unsigned char *bytes, size_t count, size_t run)
{
    if ((run < 2) || (count == 0) || ((count - 1)%run != 0)) return SumRow(bytes, count);
    // Byte j adds its value v to s and v*(n - j) to w. Run i (from 0) starts at
    // 1 + i*run, so it adds run*v to s and v*(run*(n - 1) - run*(run - 1)/2) -
    // run*run*i*v to w: two sums over the runs' values give both
    uint64_t n = count;
    uint64_t values = 0;
    uint64_t placed = 0;                // Each value times its run's number
    size_t runs = (count - 1)/run;
    for (size_t i = 0; i < runs; i++) {
        uint64_t v = bytes[1 + i*run];
        values += v;
        placed += (uint64_t)i*v;
    }
    uint64_t first = bytes[0];
    uint64_t sum = first + run*values;
    uint64_t weighted = first*n + (run*(n - 1) - run*(run - 1)/2)*values - run*run*placed;
    RowSums sums = { sum%ADLER_BASE, weighted%ADLER_BASE, n%ADLER_BASE };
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
