// The deflate format's numbers (RFC 1951), shared by the coders here.
#pragma once

#define LONGEST_MATCH 258
#define SHORTEST_MATCH 3
#define WINDOW 32768
#define LENGTH_SYMBOLS 286          // Literals 0-255, end 256, lengths 257-285
#define DISTANCE_SYMBOLS 30
#define CODE_LENGTH_SYMBOLS 19
// The longest code of the literal/length and distance alphabets; a code length code's lengths go
// in three bits each, hence at most 7.
#define MOST_CODE_BITS 15
#define MOST_CODE_LENGTH_BITS 7
#define END_OF_BLOCK 256

// Length symbol 257+i stands for LENGTH_BASE[i] plus LENGTH_EXTRA[i] extra bits: symbol 284
// reaches 227 to 258, yet 258 has symbol 285 to itself, with no extra bits.
inline constexpr int LENGTH_BASE[29] = { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
inline constexpr int LENGTH_EXTRA[29] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
// Symbol i covers DISTANCE_BASE[i] up to DISTANCE_BASE[i] + 2^DISTANCE_EXTRA[i] - 1: the last,
// 24577 with 13 bits, ends at 32768, the window.
inline constexpr int DISTANCE_BASE[DISTANCE_SYMBOLS] = { 1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769,
                                                          1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577 };
inline constexpr int DISTANCE_EXTRA[DISTANCE_SYMBOLS] = { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13 };
// The order code length codes are sent in
inline constexpr int CODE_LENGTH_ORDER[CODE_LENGTH_SYMBOLS] = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };
