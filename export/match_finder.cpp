#include "export/match_finder.h"
#include <string.h>
#include "export/deflate_format.h"
#include "export/row_words.h"

#define HASHED_BYTES 4              // Bytes a place is found by: three-byte matches are left to literals
#define MOST_CHAIN 32               // Earlier places tried for a match
#define NICE_MATCH 64               // A match this long is taken without looking further
#define LAZY_MATCH 16               // A match shorter than this waits a byte for a longer one
#define HASHED_IN_MATCH 8           // Places at each end of a match put into the chains
#define LAZY_CHAIN 2                // Earlier places tried for a longer match a byte on (8 found the same bytes)
#define QUICK_MATCH 16              // A match this long a row back ends the search
#define HASH_BITS 11
static_assert((1 << HASH_BITS) == MATCH_HASH_SLOTS, "a hash picks one of the slots");

static void AddLiteral(std::vector<uint32_t> &tokens, unsigned char value)
{
    tokens.push_back(value);
}

// A copy of length bytes (3 to 258) from distance back (1 to 32768)
static void AddCopy(std::vector<uint32_t> &tokens, int length, int distance)
{
    tokens.push_back(COPY_TOKEN | ((uint32_t)length << 16) | (uint32_t)(distance - 1));
}

int StrideShift(size_t rowLength)
{
    int shift = 0;
    while (((size_t)1 << shift) < rowLength) shift++;
    return shift;
}

// Four bytes from a place, or up to pixels of 4 bytes: its first one or two
// pixels. Past that, the first bytes of three pixels: a half or a whole pixel
// put every place of a colour in one chain (at 1 024 pixels, 2% more bytes;
// 17% on a pack of noise), while two or three pixels of 2 or 4 bytes found
// fewer of the short matches that noise at 256 pixels is made of
template <bool Spread>
static uint32_t HashAt(const unsigned char *bytes, size_t step)
{
    uint32_t word = 0;
    if (!Spread) memcpy(&word, bytes, HASHED_BYTES);
    else word = (uint32_t)bytes[0] | ((uint32_t)bytes[step] << 8) | ((uint32_t)bytes[2*step] << 16);
    return (word*2654435761u) >> (32 - HASH_BITS);
}

// Places 8 bytes apart or more: hashed by three pixels. Known for a whole
// row, so that the search of rows that are not pays nothing for it
static bool IsSpread(const SentRows &sent)
{
    return sent.gridMask >= 7;
}

void SetSentGrid(SentRows &sent, size_t pixelBytes)
{
    sent.gridMask = (pixelBytes & (~pixelBytes + 1)) - 1;
    sent.hashSpan = IsSpread(sent)? 2*(sent.gridMask + 1) + 1 : HASHED_BYTES;
}

// The filter byte is a place only where every byte is
static bool OnGrid(const SentRows &sent, size_t at)
{
    return ((at - 1) & sent.gridMask) == 0;
}

template <bool Spread>
static void AddHash(SentRows &sent, size_t row, size_t at)
{
    if (at + sent.hashSpan > sent.rowLength) return;
    size_t place = (row << sent.shift) + at;
    uint32_t hash = HashAt<Spread>(sent.bytes + place, sent.gridMask + 1);
    sent.links[place] = sent.heads[hash];
    sent.heads[hash] = (int32_t)place;
}

// The places from from up to before to, stepping over those off the grid
template <bool Spread>
static void AddHashes(SentRows &sent, size_t row, size_t from, size_t to)
{
    for (size_t at = from + ((1 - from) & sent.gridMask); at < to; at += sent.gridMask + 1) AddHash<Spread>(sent, row, at);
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
static void AddRowCopies(std::vector<uint32_t> &tokens, const unsigned char *line, size_t rowLength, size_t column, size_t count)
{
    if (count < SHORTEST_MATCH) {
        for (size_t i = 0; i < count; i++) AddLiteral(tokens, line[(column + i)%rowLength]);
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
        AddCopy(tokens, (int)length, same? 1 : (int)rowLength);
        count -= length;
        at = (at + length)%rowLength;
    }
}

struct Match {
    size_t length;
    size_t distance;
};

// The longest earlier match at a place of a sent row's first copy, up to most
// bytes, within the window. An earlier row is nearest as its last copy, and a
// match stays inside it
template <bool Spread>
static Match FindMatch(const SentRows &sent, size_t row, size_t at, size_t most, int chain)
{
    Match best = { 0, 0 };
    if (most < HASHED_BYTES) return best;
    const unsigned char *line = sent.bytes + (row << sent.shift);
    size_t start = sent.starts[row];
    size_t room = (sent.rowLength - at < most)? sent.rowLength - at : most;
    // Rows sent as they are match the row before most: tried first, a long
    // match there ends the search
    if (sent.rowBack && (row > 0)) {
        const unsigned char *above = line - ((size_t)1 << sent.shift);
        size_t length = SameAtStart(above + at, line + at, room);
        if (length > best.length) best = { length, sent.rowLength };
        // An edge on a slant is the row before shifted a pixel, right then
        // left: tried while nothing long is in hand (two pixels either way
        // found 0.5% fewer bytes at 256 pixels, for twice the extra time). A
        // column left of the row's start wraps past its end and is passed
        const size_t columns[2] = { at + sent.shiftBytes, at - sent.shiftBytes };
        for (int i = 0; (i < 2) && (best.length < QUICK_MATCH); i++) {
            size_t column = columns[i];
            if (column >= sent.rowLength) continue;
            size_t reach = (sent.rowLength - column < most)? sent.rowLength - column : most;
            length = SameAtStart(above + column, line + at, reach);
            if (length > best.length) best = { length, sent.rowLength + at - column };
        }
    }
    // A run of the byte before copies it at distance 1, which takes no extra
    // bits: at the same length it beats the row before
    if (at > 0) {
        size_t length = SameAtStart(line + at - 1, line + at, room);
        if ((length >= SHORTEST_MATCH) && (length >= best.length)) best = { length, 1 };
    }
    if (best.length >= QUICK_MATCH) return best;
    // No search off the grid, nor where the hash would read past the row
    bool hashed = (chain > 0) && (at + sent.hashSpan <= sent.rowLength);
    int32_t candidate = hashed? sent.heads[HashAt<Spread>(line + at, sent.gridMask + 1)] : NO_PLACE;
    for (int tries = 0; (candidate != NO_PLACE) && (tries < chain); tries++, candidate = sent.links[candidate]) {
        size_t candidateRow = (size_t)candidate >> sent.shift;
        size_t candidateAt = (size_t)candidate & (((size_t)1 << sent.shift) - 1);
        size_t room = (candidateRow == row)? most : sent.rowLength - candidateAt;
        if (room > most) room = most;
        const unsigned char *source = sent.bytes + candidate;
        // Only a match longer than the best so far counts: its last byte tells
        // first, before where it lies in the stream is worked out (the chain
        // is newest first, so the first beyond the window ends it all the same)
        if ((room <= best.length) || (source[best.length] != line[at + best.length])) continue;
        size_t place = (candidateRow == row)? start + candidateAt : sent.starts[candidateRow + 1] - sent.rowLength + candidateAt;
        size_t distance = start + at - place;
        if (distance > WINDOW) break;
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
template <bool Spread>
static size_t AddMatchedBytes(std::vector<uint32_t> &tokens, SentRows &sent, size_t row, size_t from, size_t to)
{
    const unsigned char *line = sent.bytes + (row << sent.shift);
    // The bytes just before, so that a run going on from them is found
    AddHashes<Spread>(sent, row, (from > 2)? from - 2 : 0, from);
    size_t at = from;
    Match match = { 0, 0 };
    bool found = false;             // match is the one at at
    while (at < to) {
        // A match of "up" rows may run on into the zeros the row ends with (1%
        // fewer bytes at 1024 pixels); rows as they are keep their end for
        // the copies a row back, which there cost less (a match running on
        // took 2 to 5% more at 128 and 256)
        size_t most = sent.rowBack? to - at : sent.rowLength - at;
        if (most > LONGEST_MATCH) most = LONGEST_MATCH;
        if (!found) match = FindMatch<Spread>(sent, row, at, most, OnGrid(sent, at)? MOST_CHAIN : 0);
        found = false;
        if (OnGrid(sent, at)) AddHash<Spread>(sent, row, at);
        if ((match.length > 0) && (match.length < LAZY_MATCH) && (at + 1 < to)) {
            size_t nextMost = (most < to - at - 1)? most : to - at - 1;
            // Looking a byte on for something better, a shorter search does
            Match next = FindMatch<Spread>(sent, row, at + 1, nextMost, OnGrid(sent, at + 1)? LAZY_CHAIN : 0);
            if (next.length > match.length) {
                AddLiteral(tokens, line[at]);
                at++;
                match = next;
                found = true;
                continue;
            }
        }
        if (match.length == 0) {
            AddLiteral(tokens, line[at]);
            at++;
            continue;
        }
        AddCopy(tokens, (int)match.length, (int)match.distance);
        // Inside a long match only its ends go into the chains: runs would fill them
        size_t lastStart = (match.length > HASHED_IN_MATCH)? match.length - HASHED_IN_MATCH + 1 : 1;
        if (lastStart < HASHED_IN_MATCH) lastStart = HASHED_IN_MATCH;
        AddHashes<Spread>(sent, row, at + 1, at + ((match.length < HASHED_IN_MATCH)? match.length : HASHED_IN_MATCH));
        AddHashes<Spread>(sent, row, at + lastStart, at + match.length);
        at += match.length;
    }
    return at;
}

// What the row shares with the row before at its start and its end joins the
// pending copies; only the middle is matched
void AddSentRow(std::vector<uint32_t> &tokens, SentRows &sent, size_t row, size_t count, Pending &pending)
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
    if (row > 0) AddRowCopies(tokens, line - ((size_t)1 << sent.shift), length, pending.column, pending.count + head);
    size_t end = IsSpread(sent)? AddMatchedBytes<true>(tokens, sent, row, head, tail) : AddMatchedBytes<false>(tokens, sent, row, head, tail);
    pending = { (length - end) + (count - 1)*length, end%length };
}

void EndSentRows(std::vector<uint32_t> &tokens, const SentRows &sent, size_t rows, const Pending &pending)
{
    if (rows > 0) AddRowCopies(tokens, sent.bytes + ((rows - 1) << sent.shift), sent.rowLength, pending.column, pending.count);
}
