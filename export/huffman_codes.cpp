/*
 * Makes Huffman codes for deflate and lossless WebP: counts become lengths within a bit limit,
 * lengths become canonical codes reversed for PutBits, and a dynamic block's header sends the
 * lengths run-length coded under a code of their own. MakeDynamicHeader lists the runs, makes
 * their code and sums the header's bits before PutDynamicHeader sends it, so a caller can weigh it
 * against the fixed codes first. The fixed codes and the tables from lengths and distances to
 * symbols are built once, as the program starts.
 */
#include "export/huffman_codes.h"
#include <string.h>
#include "export/deflate_format.h"
#include "export/row_words.h"

// Leaves by weight, stably: a byte of the weights a pass, as many passes as
// the largest weight has bytes. A comparison sort mispredicted a branch for
// about every other comparison, 1 600 a picture at 80 pixels in WebP
static void SortLeaves(const uint32_t *weights, int *leaves, int used)
{
    // most ORs the weights together: its highest nonzero byte sets the passes, so weights under
    // 256 take one.
    uint32_t most = 0;
    for (int i = 0; i < used; i++) most |= weights[leaves[i]];
    int other[MOST_CODE_SYMBOLS];
    int *from = leaves;
    int *to = other;
    for (int shift = 0; (shift < 32) && ((most >> shift) != 0); shift += 8) {
        int starts[257] = { 0 };
        // starts[b + 1] counts the leaves whose byte is b; after the running sum starts[b] is
        // where the first of them goes.
        for (int i = 0; i < used; i++) starts[((weights[from[i]] >> shift) & 0xff) + 1]++;
        for (int b = 0; b < 256; b++) starts[b + 1] += starts[b];
        // Leaves are scattered in the order they stand, so equal bytes keep the last pass's order
        // and the sort is stable.
        for (int i = 0; i < used; i++) to[starts[(weights[from[i]] >> shift) & 0xff]++] = from[i];
        int *swap = from;
        from = to;
        to = swap;
    }
    // After an odd number of passes the sorted order sits in other.
    if (from != leaves) memcpy(leaves, from, sizeof(int)*(size_t)used);
}

// Past the limit the counts are flattened and the tree made again. The
// arrays are not cleared first: every entry read is written before (clearing
// the largest alphabet's each time cost more than the rest for small pictures)
void MakeCodeLengths(const uint32_t *counts, int symbols, int limit, uint8_t *lengths)
{
    uint32_t weights[MOST_CODE_SYMBOLS];
    int leaves[MOST_CODE_SYMBOLS];
    int used = 0;
    for (int s = 0; s < symbols; s++) {
        lengths[s] = 0;
        // Weights are a copy, so flattening them leaves counts untouched.
        weights[s] = counts[s];
        if (counts[s] > 0) leaves[used++] = s;
    }
    if (used == 0) return;
    // A tree of one leaf would give it no bits; it is given one.
    if (used == 1) {
        lengths[leaves[0]] = 1;
        return;
    }
    for (;;) {
        // Leaves by weight, ties in the order they stand, then inner nodes as
        // they are made (their weights only grow)
        SortLeaves(weights, leaves, used);
        // Sums of up to MOST_CODE_SYMBOLS 32-bit counts can pass 32 bits.
        uint64_t nodeWeight[2*MOST_CODE_SYMBOLS];
        int parent[2*MOST_CODE_SYMBOLS];   // Leaves 0..used-1 in sorted order, inner nodes after
        for (int i = 0; i < used; i++) nodeWeight[i] = weights[leaves[i]];
        int nextLeaf = 0;
        int nextInner = used;
        int made = used;
        // Two queues: sorted leaves, and inner nodes in the order made; each of the used - 1
        // merges takes the two lightest fronts, a leaf first on a tie. Weights 1, 1, 2: 1+1 makes
        // a node of 2, then leaf 2 and that node make the root, so the two 1s get 2 bits and the 2
        // gets 1.
        for (int k = 0; k < used - 1; k++) {
            int pick[2] = { 0, 0 };
            for (int p = 0; p < 2; p++) {
                // nextInner == made means no inner node is waiting.
                bool leaf = (nextLeaf < used) && ((nextInner == made) || (nodeWeight[nextLeaf] <= nodeWeight[nextInner]));
                pick[p] = leaf? nextLeaf++ : nextInner++;
            }
            nodeWeight[made] = nodeWeight[pick[0]] + nodeWeight[pick[1]];
            parent[pick[0]] = made;
            parent[pick[1]] = made;
            made++;
        }
        // Depths from the root (the last node) down
        int depth[2*MOST_CODE_SYMBOLS];
        depth[made - 1] = 0;
        int deepest = 0;
        // A parent is always made after its children, so counting down reaches each parent's depth
        // first.
        for (int node = made - 2; node >= 0; node--) {
            depth[node] = depth[parent[node]] + 1;
            if ((node < used) && (depth[node] > deepest)) deepest = depth[node];
        }
        if (deepest <= limit) {
            for (int i = 0; i < used; i++) lengths[leaves[i]] = (uint8_t)depth[i];
            return;
        }
        // Halving rounds up, so no used weight reaches 0; the weights draw together until the tree
        // fits, and once all are 1 it is only ceil(log2 used) deep.
        for (int i = 0; i < used; i++) weights[leaves[i]] = (weights[leaves[i]] + 1)/2;
    }
}

void MakeCanonicalCodes(const uint8_t *lengths, int symbols, uint16_t *bits)
{
    int counts[MOST_CODE_BITS + 1] = { 0 };
    for (int s = 0; s < symbols; s++) counts[lengths[s]]++;
    // Unused symbols take no code, so they must not push the first codes along.
    counts[0] = 0;
    uint32_t next[MOST_CODE_BITS + 1] = { 0 };
    uint32_t value = 0;
    for (int b = 1; b <= MOST_CODE_BITS; b++) {
        // The first code of each length is the one after the last code one bit shorter, doubled.
        // Lengths 2, 1, 3, 3: next[1] = 0, next[2] = 2, next[3] = 6, so the codes are 10, 0, 110
        // and 111.
        value = (value + (uint32_t)counts[b - 1]) << 1;
        next[b] = value;
    }
    for (int s = 0; s < symbols; s++) bits[s] = (lengths[s] > 0)? (uint16_t)ReversedBits(next[lengths[s]]++, lengths[s]) : 0;
}

static void AddLengthSymbol(LengthRuns &runs, uint32_t *tally, int symbol, int extra)
{
    runs.symbol[runs.count] = (uint8_t)symbol;
    runs.extra[runs.count] = (uint8_t)extra;
    runs.count++;
    tally[symbol]++;
}

void ListLengthRuns(const uint8_t *lengths, int count, LengthRuns &runs, uint32_t *tally)
{
    runs.count = 0;
    int at = 0;
    while (at < count) {
        // The length at at and as many more of it as follow
        int run = 1 + (int)SameAtStart(lengths + at, lengths + at + 1, (size_t)(count - at - 1));
        int symbol = lengths[at];
        at += run;
        while (run > 0) {
            // Zeros: 18 for 11 to 138 (7 extra bits), 17 for 3 to 10 (3 bits), shorter runs one 0
            // apiece. 150 zeros: 18 for 138, then 18 for the 12 left.
            if ((symbol == 0) && (run >= 11)) {
                int repeat = (run > 138)? 138 : run;
                AddLengthSymbol(runs, tally, 18, repeat - 11);
                run -= repeat;
            } else if ((symbol == 0) && (run >= 3)) {
                int repeat = (run > 10)? 10 : run;
                AddLengthSymbol(runs, tally, 17, repeat - 3);
                run -= repeat;
            } else if ((symbol != 0) && (run >= 4)) {
                // The length once, then 3 to 6 more of it
                AddLengthSymbol(runs, tally, symbol, 0);
                int repeat = (run - 1 > 6)? 6 : run - 1;
                AddLengthSymbol(runs, tally, 16, repeat - 3);
                run -= repeat + 1;
            } else {
                AddLengthSymbol(runs, tally, symbol, 0);
                run--;
            }
        }
    }
}

void PutLengthRuns(BitWriter &writer, const LengthRuns &runs, const uint16_t *bits, const uint8_t *codeLengths)
{
    // Only 16, 17 and 18 have extra bits: 2, 3 and 7.
    static const uint8_t EXTRA_BITS[CODE_LENGTH_SYMBOLS] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7 };
    for (int i = 0; i < runs.count; i++) {
        int symbol = runs.symbol[i];
        PutBits(writer, bits[symbol], codeLengths[symbol]);
        PutBits(writer, runs.extra[i], EXTRA_BITS[symbol]);
    }
}

int MakeCodeLengthCode(const uint32_t *tally, const int *order, uint8_t *codeLengths, uint16_t *bits)
{
    MakeCodeLengths(tally, CODE_LENGTH_SYMBOLS, MOST_CODE_LENGTH_BITS, codeLengths);
    MakeCanonicalCodes(codeLengths, CODE_LENGTH_SYMBOLS, bits);
    int sent = CODE_LENGTH_SYMBOLS;
    while ((sent > 4) && (codeLengths[order[sent - 1]] == 0)) sent--;
    return sent;
}

void MakeDynamicHeader(DynamicHeader &header, const uint8_t *lengths, const uint8_t *distanceLengths)
{
    int literals = LENGTH_SYMBOLS;
    while ((literals > 257) && (lengths[literals - 1] == 0)) literals--;
    int distances = DISTANCE_SYMBOLS;
    while ((distances > 1) && (distanceLengths[distances - 1] == 0)) distances--;
    uint8_t all[LENGTH_SYMBOLS + DISTANCE_SYMBOLS];
    memcpy(all, lengths, (size_t)literals);
    // One sequence: a run may cross from the literals' lengths into the distances'.
    memcpy(all + literals, distanceLengths, (size_t)distances);
    header.literals = literals;
    header.distances = distances;
    uint32_t tally[CODE_LENGTH_SYMBOLS] = { 0 };
    ListLengthRuns(all, literals + distances, header.runs, tally);
    header.sent = MakeCodeLengthCode(tally, CODE_LENGTH_ORDER, header.codeLengths, header.bits);
    // The block's three bits, the three counts, the code length code, then the lengths
    size_t bits = 3 + 5 + 5 + 4 + 3*(size_t)header.sent + 2*(size_t)tally[16] + 3*(size_t)tally[17] + 7*(size_t)tally[18];
    // The runs' extra bits are counted above; here each symbol's code.
    for (int s = 0; s < CODE_LENGTH_SYMBOLS; s++) bits += (size_t)tally[s]*header.codeLengths[s];
    header.size = bits;
}

void PutDynamicHeader(BitWriter &writer, const DynamicHeader &header)
{
    // Final block, dynamic codes
    PutBits(writer, 1, 1);
    PutBits(writer, 2, 2);
    // Each count is sent less its least value.
    PutBits(writer, (uint32_t)(header.literals - 257), 5);
    PutBits(writer, (uint32_t)(header.distances - 1), 5);
    PutBits(writer, (uint32_t)(header.sent - 4), 4);
    for (int i = 0; i < header.sent; i++) PutBits(writer, header.codeLengths[CODE_LENGTH_ORDER[i]], 3);
    PutLengthRuns(writer, header.runs, header.bits, header.codeLengths);
}

void PutFixedHeader(BitWriter &writer)
{
    PutBits(writer, 1, 1);
    // BFINAL, then the two-bit type 1 for the fixed codes.
    PutBits(writer, 1, 2);
}

static FixedDeflateCodes MakeFixedCodes(void)
{
    FixedDeflateCodes fixed = {};
    // The fixed lengths: 8 bits for 0 to 143, 9 to 255, 7 to 279, 8 to 287.
    for (int s = 0; s < FIXED_LENGTH_SYMBOLS; s++) fixed.lengths[s] = (s < 144)? 8 : (s < 256)? 9 : (s < 280)? 7 : 8;
    MakeCanonicalCodes(fixed.lengths, FIXED_LENGTH_SYMBOLS, fixed.codes);
    for (int d = 0; d < DISTANCE_SYMBOLS; d++) {
        fixed.distanceLengths[d] = 5;
        // Fixed distance codes are five-bit d itself, reversed for sending.
        fixed.distanceCodes[d] = (uint16_t)ReversedBits((uint32_t)d, 5);
    }
    return fixed;
}

const FixedDeflateCodes FIXED_CODES = MakeFixedCodes();

static DeflateCodeTables MakeCodeTables(void)
{
    DeflateCodeTables tables = {};
    for (int length = SHORTEST_MATCH, code = 0; length <= LONGEST_MATCH; length++) {
        while ((code < 28) && (LENGTH_BASE[code + 1] <= length)) code++;
        tables.length[length] = (uint8_t)code;
    }
    for (int code = 0; code < DISTANCE_SYMBOLS; code++) {
        for (int d = DISTANCE_BASE[code]; d < DISTANCE_BASE[code] + (1 << DISTANCE_EXTRA[code]); d++) {
            // From distance 257 each code spans whole 128s, so (d - 1) >> 7, 2 to 255, picks it.
            if (d <= 256) tables.nearDistance[d - 1] = (uint8_t)code;
            else tables.farDistance[(d - 1) >> 7] = (uint8_t)code;
        }
    }
    return tables;
}

const DeflateCodeTables DEFLATE_CODES = MakeCodeTables();
