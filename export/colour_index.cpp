#include "export/colour_index.h"
#include "avatar/colour_word.h"

#define TABLE_SLOTS 1024                // Twice the most colours and more: probes stay short
#define EMPTY_SLOT 0xffffffffu
#define COUNT_SLOT_BITS 11
#define COUNT_SLOTS (1 << COUNT_SLOT_BITS) // Over twice the most colours counted

static_assert(COUNT_SLOTS > 2*(COUNTED_MOST_COLOURS + 1), "probes stay short and always find a free slot");

void LoadColourIndex(ColourIndex &index, size_t pixels)
{
    index = ColourIndex{};
    index.table.assign(TABLE_SLOTS*2, EMPTY_SLOT);
    index.indices.resize(pixels);
}

void UnloadColourIndex(ColourIndex &index)
{
    index = ColourIndex{};
}

// The table holds key and entry side by side; EMPTY_SLOT as a key is a colour
// too, so an empty slot is told by its entry
bool FindColours(ColourIndex &index, const Color *pixels, size_t count)
{
    if (index.table.size() < TABLE_SLOTS*2) index.table.assign(TABLE_SLOTS*2, EMPTY_SLOT);
    if (index.indices.size() < count) index.indices.resize(count);
    uint32_t *table = index.table.data();
    // Kept in locals: stores of entries, being bytes, could otherwise alias them
    unsigned char *indices = index.indices.data();
    for (size_t i = 0; i < TABLE_SLOTS; i++) table[2*i + 1] = EMPTY_SLOT;
    index.colours = 0;
    int colours = 0;
    size_t changes = 0;
    // Not any pixel's key, so that the first pixel is looked up
    uint32_t lastKey = (count > 0)? ~ColourWord(pixels[0]) : 0;
    unsigned char lastEntry = 0;
    for (size_t i = 0; i < count; i++) {
        uint32_t key = ColourWord(pixels[i]);
        // Neighbours are mostly one colour: no lookup for them
        if (key != lastKey) {
            changes++;
            uint32_t slot = (key*0x9e3779b1u) >> 22;
            while ((table[2*slot + 1] != EMPTY_SLOT) && (table[2*slot] != key)) slot = (slot + 1)%TABLE_SLOTS;
            if (table[2*slot + 1] == EMPTY_SLOT) {
                if (colours == INDEXED_MOST_COLOURS) return false;
                table[2*slot] = key;
                table[2*slot + 1] = (uint32_t)colours;
                index.palette[colours++] = pixels[i];
                index.colours = colours;
            }
            lastKey = key;
            lastEntry = (unsigned char)table[2*slot + 1];
        }
        indices[i] = lastEntry;
    }
    index.changes = changes;
    return true;
}

// Colours are looked up only where a pixel differs from the one before:
// neighbours are mostly one colour
bool FewColours(const Color *pixels, size_t count, int most, size_t *changes)
{
    uint32_t keys[COUNT_SLOTS];
    bool used[COUNT_SLOTS] = { false };
    // Past the table's room a picture counts as one of too many colours
    if (most > COUNTED_MOST_COLOURS) most = COUNTED_MOST_COLOURS;
    int colours = 0;
    size_t changed = 0;
    uint32_t last = (count > 0)? ~ColourWord(pixels[0]) : 0;
    for (size_t i = 0; i < count; i++) {
        uint32_t key = ColourWord(pixels[i]);
        if (key == last) continue;
        last = key;
        changed++;
        uint32_t slot = (key*0x9e3779b1u) >> (32 - COUNT_SLOT_BITS);
        while (used[slot] && (keys[slot] != key)) slot = (slot + 1)%COUNT_SLOTS;
        if (used[slot]) continue;
        if (++colours > most) return false;
        used[slot] = true;
        keys[slot] = key;
    }
    if (changes != NULL) *changes = changed;
    return true;
}
