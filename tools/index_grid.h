// A 64x64 grid of palette indices for drawing layer art; -1 is transparent.
#pragma once
#include "raylib.h"

#define GRID_SIZE 64
#define CLEAR -1

// Palette roles; every palette lists its colours in this order
enum PaletteRole {
    OUTLINE = 0, SKIN_SHADOW, SKIN, SKIN_LIGHT,
    HAIR_DARK, HAIR, HAIR_LIGHT,
    CLOTH_DARK, CLOTH, CLOTH_LIGHT,
    EYE_WHITE, IRIS, PUPIL,
    NOSE_SHADE, MOUTH, SHINE,
    ROLE_COUNT
};

struct IndexGrid {
    int cells[GRID_SIZE][GRID_SIZE];    // [y][x]
};

IndexGrid NewGrid(void);
int GetCell(const IndexGrid &grid, int x, int y);
void SetCell(IndexGrid &grid, int x, int y, int index);
bool InEllipse(int x, int y, float cx, float cy, float rx, float ry);
void FillEllipse(IndexGrid &grid, float cx, float cy, float rx, float ry, int index);
void FillRect(IndexGrid &grid, int x, int y, int width, int height, int index);
// Draws the cell and its mirror image about the vertical centre line
void SetMirrored(IndexGrid &grid, int x, int y, int index);
// Rings every drawn region with OUTLINE cells where it meets transparency
void AddOutline(IndexGrid &grid);
// The layer image: grey level 16*index + 8, opaque; transparent where CLEAR
Image GridToImage(const IndexGrid &grid);
