// A colour as one 32-bit word, red in the low byte: whole pixels compared,
// hashed and copied at once (a colour a byte at a time costs several times
// the instructions). Every target here is little-endian.
#pragma once
#include <stdint.h>
#include <string.h>
#include "raylib.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "colours are read as words, red first");

static inline uint32_t ColourWord(Color colour)
{
    uint32_t word = 0;
    memcpy(&word, &colour, sizeof(word));
    return word;
}

static inline void PutColourWord(Color *pixel, uint32_t word)
{
    memcpy(pixel, &word, sizeof(word));
}
