// The symbols of the indexed coder's rows: literals and copies, listed before
// codes are made for them. Rows are sent once, or repeated; of each row sent
// only the middle, where it differs from the row sent before, is matched against
// earlier bytes through hash chains; its start and end, and its repeats, are
// copies of the row before (or of the byte before, where that holds a long
// run), with no search at all.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <vector>

// A token is a literal (its byte), or a copy: COPY_TOKEN, length << 16, distance - 1
#define COPY_TOKEN 0x80000000u
#define MATCH_HASH_SLOTS 2048
#define NO_PLACE -1

// The distinct rows as sent (each once, or repeated), one after another, with
// a hash chain over the places coded by matching
struct SentRows {
    unsigned char *bytes;
    int32_t *heads;                 // Last place of each hash, NO_PLACE if none
    int32_t *links;                 // For each place, the place before it of the same hash
    size_t *starts;                 // Where each sent row's first copy starts in the stream, and the end after the last
    size_t rowLength;               // Filter byte and packed row
    int shift;                      // Rows start 1 << shift bytes apart
    bool rowBack;                   // Rows sent as they are: a row back is worth trying first
    size_t shiftBytes;              // The fewest whole bytes that hold whole pixels
    size_t gridMask;                // Places are searched and hashed where (place - 1) & gridMask is 0
    size_t hashSpan;                // Bytes from a place that its hash reads
};

// For block-scaled rows whose source pixels take pixelBytes whole bytes (1
// where they do not), the searched places are the source pixels' starts (or
// the largest power of two that divides their bytes): each pixel's other bytes
// repeat its first. Sets gridMask and hashSpan
void SetSentGrid(SentRows &sent, size_t pixelBytes);

// What the rows share with the row before at their start and end, and their
// repeats, are one run of copies of the row before, listed when the next row
// differs (count bytes from column on)
struct Pending {
    size_t count;
    size_t column;
};

// Sent rows lie a power of two apart, so that a place's row and column are a
// shift and a mask away (a division was the search's slowest step)
int StrideShift(size_t rowLength);

// The symbols of sent row row (its bytes in place, starts[row + 1] set), sent count times
void AddSentRow(std::vector<uint32_t> &tokens, SentRows &sent, size_t row, size_t count, Pending &pending);

// The copies still pending after the last row
void EndSentRows(std::vector<uint32_t> &tokens, const SentRows &sent, size_t rows, const Pending &pending);
