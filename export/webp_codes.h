// The entropy-coded image data of lossless WebP, as every image in a file is
// sent (the picture, and a palette as an image one pixel high): the colour
// cache, the five prefix codes (green with the copies' lengths and the cache,
// red, blue, alpha, distance) and the tokens in them.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "export/deflate_bits.h"
#include "export/webp_matches.h"

#define WEBP_MOST_CACHE_BITS 8

// Turns literal tokens into colours (ARGB words; a palette entry is green of
// opaque black) and, with cacheBits > 0, those the colour cache holds into
// cache tokens. Every pixel, literal or copied, goes into the cache in turn.
void UseWebpColourCache(WebpMatches &matches, const unsigned char *entries, int cacheBits);
void UseWebpColourCache(WebpMatches &matches, const uint32_t *colours, int cacheBits);

// Sends an image of width pixels a row as its tokens: the cache's size, for
// the picture itself the one set of codes it uses (meta), then the codes and
// the tokens. Literals are ARGB words, as UseWebpColourCache leaves them
void PutWebpImageData(BitWriter &writer, WebpMatches &matches, size_t width, int cacheBits, bool meta);
