// Rows of bytes compared eight at a time, as words.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Eight bytes as one word; in memory order they are its low bits first on the
// little-endian machines we build for
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the row comparisons read words little-endian");
static inline uint64_t WordAt(const unsigned char *bytes)
{
    uint64_t word = 0;
    memcpy(&word, bytes, 8);
    return word;
}

// How many bytes two rows share at their start
static inline size_t SameAtStart(const unsigned char *a, const unsigned char *b, size_t count)
{
    size_t same = 0;
    for (; same + 8 <= count; same += 8) {
        uint64_t differ = WordAt(a + same) ^ WordAt(b + same);
        if (differ != 0) return same + (size_t)(__builtin_ctzll(differ)/8);
    }
    while ((same < count) && (a[same] == b[same])) same++;
    return same;
}

// And at their end
static inline size_t SameAtEnd(const unsigned char *a, const unsigned char *b, size_t count)
{
    size_t same = 0;
    for (; same + 8 <= count; same += 8) {
        uint64_t differ = WordAt(a + count - same - 8) ^ WordAt(b + count - same - 8);
        if (differ != 0) return same + (size_t)(__builtin_clzll(differ)/8);
    }
    while ((same < count) && (a[count - same - 1] == b[count - same - 1])) same++;
    return same;
}
