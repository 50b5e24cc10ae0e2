// The literals and copies of a short stream held in one piece (an indexed
// picture at its own size: each row sent once), found by lazy matching over
// hash chains of 3-byte prefixes: a match is put off by a byte when the next
// is longer, and copies run on across the rows' ends. Tokens as match_finder.h
// lists them.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <vector>

// Kept from picture to picture, so that a picture allocates nothing
struct LazyMatcher {
    std::vector<int32_t> heads;     // Last place of each hash (-1: none)
    std::vector<int32_t> links;     // For each place, the place before it of the same hash (-1: none)
};

// Makes room for streams up to count bytes
void ReserveLazyMatcher(LazyMatcher &matcher, size_t count);

// Appends the tokens of count bytes (at most the window) to tokens
void AddLazyMatches(std::vector<uint32_t> &tokens, const unsigned char *bytes, size_t count, LazyMatcher &matcher);
