#include "export/webp_matches.h"
#include <string.h>

#define HASH_BITS 12
// Deeper chains and shorter copies gave bytes within 1% either way
#define CHAIN_DEPTH 16
#define SHORTEST_COPY 3
// Past this a copy is taken as it is, with no look at the next place
#define GOOD_COPY 32
// In pictures of more pixels, of the places inside a palette picture's copy
// longer than GOOD_COPY only the last few are listed: at 80 to 160 pixels
// (averaged) 4 to 17% fewer instructions for 0.3 to 1.2% more bytes; at 64
// pixels it cost 2% more bytes and saved little
#define LIST_EVERY_PLACE (64*64)
// On a grid of source pixels 4 entries wide or more, a place is hashed by the
// first entries of three source pixels, not by three entries of one, which
// put every place of a colour in one chain (a pack of noise at 256 pixels took
// 9% more bytes). Two entries wide, three pixels found fewer of the short copies
// (7% more at 128 pixels)
#define GRID_SPREAD 4

void StartWebpMatches(WebpMatches &matches, size_t count)
{
    matches.heads.assign((size_t)1 << HASH_BITS, -1);
    if (matches.links.size() < count) matches.links.resize(count);
    matches.tokens.clear();
    matches.listedCopy = (count > LIST_EVERY_PLACE)? GOOD_COPY : SIZE_MAX;
    matches.gridMask = 0;
    matches.hashStep = 1;
}

void SetWebpGrid(WebpMatches &matches, size_t grid)
{
    matches.gridMask = (grid == 0)? 0 : (grid & (~grid + 1)) - 1;
    matches.hashStep = (matches.gridMask + 1 >= GRID_SPREAD)? matches.gridMask + 1 : 1;
}

void AddWebpCopy(WebpMatches &matches, size_t length, size_t distance)
{
    while (length > 0) {
        WebpToken *last = matches.tokens.empty()? NULL : &matches.tokens.back();
        if ((last != NULL) && (last->length > 0) && (last->distance == distance) && (last->length < WEBP_LONGEST_COPY)) {
            size_t more = WEBP_LONGEST_COPY - last->length;
            if (more > length) more = length;
            last->length += (uint32_t)more;
            length -= more;
            continue;
        }
        size_t part = (length > WEBP_LONGEST_COPY)? WEBP_LONGEST_COPY : length;
        matches.tokens.push_back(WebpToken{ (uint32_t)part, (uint32_t)distance });
        length -= part;
    }
}

// The same search runs over palette entries (bytes) and over whole colours
// (words): the pixel type is the one thing that differs. Palette entries are
// hashed by three, step apart: a grid's places (Pixel is a byte), or step 1
static inline uint32_t HashWord(uint32_t word)
{
    return (word*0x1e35a7bdu) >> (32 - HASH_BITS);
}

template <typename Pixel>
static inline uint32_t HashAt(const Pixel *p, size_t step)
{
    return HashWord((uint32_t)p[0] | ((uint32_t)p[step] << 8) | ((uint32_t)p[2*step] << 16));
}

static inline uint32_t HashAt(const unsigned char *p)
{
    return HashAt(p, 1);
}

static inline uint32_t HashAt(const uint32_t *p)
{
    return HashWord(p[0] ^ (p[1]*0x9e3779b1u) ^ ((p[2] << 7) | (p[2] >> 25)));
}

// How many pixels from a and b are alike, up to most: eight bytes compared at once
template <typename Pixel>
static inline size_t SameLength(const Pixel *a, const Pixel *b, size_t most)
{
    const size_t each = 8/sizeof(Pixel);
    size_t n = 0;
    while (n + each <= most) {
        uint64_t x = 0;
        uint64_t y = 0;
        memcpy(&x, a + n, 8);
        memcpy(&y, b + n, 8);
        if (x != y) return n + (size_t)(__builtin_ctzll(x ^ y) >> 3)/sizeof(Pixel);
        n += each;
    }
    while ((n < most) && (a[n] == b[n])) n++;
    return n;
}

struct Copy {
    size_t length;
    size_t distance;
};

// The longest copy at place, the row above and the pixel before first: a
// copy from elsewhere must be longer to be taken
template <typename Pixel, bool Grid>
static Copy LongestCopy(const WebpMatches &matches, const Pixel *pixels, size_t place, size_t end, size_t width)
{
    Copy best = { 0, 0 };
    size_t most = end - place;
    if (most > WEBP_LONGEST_COPY) most = WEBP_LONGEST_COPY;
    if (most < SHORTEST_COPY) return best;
    const Pixel *here = pixels + place;
    if (place >= width) {
        best.length = SameLength(here, here - width, most);
        best.distance = width;
    }
    if ((place >= 1) && (width > 1) && (best.length < most)) {
        size_t length = SameLength(here, here - 1, most);
        if (length > best.length) best = Copy{ length, 1 };
    }
    if ((best.length >= GOOD_COPY) || (best.length == most) || (Grid && ((place & matches.gridMask) != 0))) return best;
    if (Grid && (most < 2*matches.hashStep + 1)) return best;
    int32_t candidate = matches.heads[Grid? HashAt(here, matches.hashStep) : HashAt(here)];
    for (int depth = 0; (depth < CHAIN_DEPTH) && (candidate >= 0); depth++) {
        const Pixel *there = pixels + candidate;
        if (there[best.length] == here[best.length]) {
            size_t length = SameLength(here, there, most);
            if (length > best.length) {
                best = Copy{ length, place - (size_t)candidate };
                if (length == most) break;
            }
        }
        candidate = matches.links[candidate];
    }
    return best;
}

// Puts place at the head of its hash's chain
static inline void Link(WebpMatches &matches, size_t place, uint32_t hash)
{
    matches.links[place] = matches.heads[hash];
    matches.heads[hash] = (int32_t)place;
}

template <typename Pixel, bool Grid>
static inline void Insert(WebpMatches &matches, const Pixel *pixels, size_t place, size_t count)
{
    if (place + (Grid? 2*matches.hashStep + 1 : 3) > count) return;
    Link(matches, place, Grid? HashAt(pixels + place, matches.hashStep) : HashAt(pixels + place));
}

// Lists the places [from, to) of palette entries, hashed rolling: one entry
// read a place and the hash's bound checked once (listing a copy's places
// took a quarter of a 160-pixel picture)
static inline void InsertBytes(WebpMatches &matches, const unsigned char *pixels, size_t from, size_t to, size_t count)
{
    if (count < 3) return;
    if (to > count - 2) to = count - 2;
    if (from >= to) return;
    uint32_t word = (uint32_t)pixels[from] | ((uint32_t)pixels[from + 1] << 8);
    for (size_t at = from; at < to; at++) {
        word |= (uint32_t)pixels[at + 2] << 16;
        Link(matches, at, HashWord(word));
        word >>= 8;
    }
}

// Grid: matches.gridMask is not 0 (a picture at its own size pays nothing for it)
template <typename Pixel, bool Grid>
static void AddMatches(WebpMatches &matches, const Pixel *pixels, size_t start, size_t end, size_t width)
{
    size_t place = start;
    Copy copy = LongestCopy<Pixel, Grid>(matches, pixels, place, end, width);
    while (place < end) {
        if (copy.length < SHORTEST_COPY) {
            matches.tokens.push_back(WebpToken{ 0, pixels[place] });
            Insert<Pixel, Grid>(matches, pixels, place, end);
            place++;
            if (place < end) copy = LongestCopy<Pixel, Grid>(matches, pixels, place, end, width);
            continue;
        }
        Insert<Pixel, Grid>(matches, pixels, place, end);
        // A longer copy one place on is worth a literal here
        if ((copy.length < GOOD_COPY) && (place + 1 < end)) {
            Copy next = LongestCopy<Pixel, Grid>(matches, pixels, place + 1, end, width);
            if (next.length > copy.length + 1) {
                matches.tokens.push_back(WebpToken{ 0, pixels[place] });
                place++;
                copy = next;
                continue;
            }
        }
        AddWebpCopy(matches, copy.length, copy.distance);
        // The places inside a copy are listed: listing only a long copy's end
        // cost 1 to 4% more bytes, but for a large palette picture (above)
        if constexpr (!Grid && (sizeof(Pixel) == 1)) {
            size_t from = (copy.length > matches.listedCopy)? place + copy.length - SHORTEST_COPY : place + 1;
            InsertBytes(matches, pixels, from, place + copy.length, end);
        } else if (!Grid) {
            for (size_t i = 1; i < copy.length; i++) Insert<Pixel, Grid>(matches, pixels, place + i, end);
        } else {
            // The hash's bound checked once: places from last on read past end
            size_t step = matches.gridMask + 1;
            size_t reach = 2*matches.hashStep + 1;
            size_t last = (end + 1 >= reach)? end + 1 - reach : 0;
            size_t to = (place + copy.length < last)? place + copy.length : last;
            for (size_t at = place + step - (place & matches.gridMask); at < to; at += step) Link(matches, at, HashAt(pixels + at, matches.hashStep));
        }
        place += copy.length;
        if (place < end) copy = LongestCopy<Pixel, Grid>(matches, pixels, place, end, width);
    }
}

// Apart, so that the search at a picture's own size is laid out as it is alone
__attribute__((noinline)) static void AddGridMatches(WebpMatches &matches, const unsigned char *pixels, size_t start, size_t end, size_t width)
{
    AddMatches<unsigned char, true>(matches, pixels, start, end, width);
}

void AddWebpMatches(WebpMatches &matches, const unsigned char *pixels, size_t start, size_t end, size_t width)
{
    if (matches.gridMask != 0) AddGridMatches(matches, pixels, start, end, width);
    else AddMatches<unsigned char, false>(matches, pixels, start, end, width);
}

// Whole colours are block-scaled only past a palette, which the programs leave to libwebp
void AddWebpMatches(WebpMatches &matches, const uint32_t *pixels, size_t start, size_t end, size_t width)
{
    AddMatches<uint32_t, false>(matches, pixels, start, end, width);
}
