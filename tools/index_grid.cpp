/*
 * Implements the palette-index grid: a blank grid, bounds-checked cell reads and writes, rectangle
 * and ellipse fills, mirroring, outlining, and conversion to a raylib image. Most drawing goes
 * through SetCell, which drops writes that fall off the grid, so shapes near an edge are clipped
 * rather than failing. GridToImage is the last step and encodes each index as a grey level.
 */
#include "tools/index_grid.h"

IndexGrid NewGrid(void)
{
    IndexGrid grid = {};
    // Every cell is set to CLEAR because value-initialising leaves zeros, and zero is OUTLINE.
    for (int y = 0; y < GRID_SIZE; y++) for (int x = 0; x < GRID_SIZE; x++) grid.cells[y][x] = CLEAR;
    return grid;
}

int GetCell(const IndexGrid &grid, int x, int y)
{
    // Off-grid reads return CLEAR, so AddOutline treats the area past the border as transparency.
    if ((x < 0) || (y < 0) || (x >= GRID_SIZE) || (y >= GRID_SIZE)) return CLEAR;
    return grid.cells[y][x];
}

void SetCell(IndexGrid &grid, int x, int y, int index)
{
    if ((x < 0) || (y < 0) || (x >= GRID_SIZE) || (y >= GRID_SIZE)) return;
    grid.cells[y][x] = index;
}

bool InEllipse(int x, int y, float cx, float cy, float rx, float ry)
{
    // Tests the cell's centre, (x + 0.5, y + 0.5), so an ellipse centred on 32.0 covers cells 31
    // and 32 equally.
    float dx = ((float)x + 0.5f - cx)/rx;
    float dy = ((float)y + 0.5f - cy)/ry;
    return (dx*dx + dy*dy) <= 1.0f;
}

void FillEllipse(IndexGrid &grid, float cx, float cy, float rx, float ry, int index)
{
    for (int y = 0; y < GRID_SIZE; y++) {
        for (int x = 0; x < GRID_SIZE; x++) if (InEllipse(x, y, cx, cy, rx, ry)) grid.cells[y][x] = index;
    }
}

void FillRect(IndexGrid &grid, int x, int y, int width, int height, int index)
{
    for (int j = y; j < y + height; j++) for (int i = x; i < x + width; i++) SetCell(grid, i, j, index);
}

void SetMirrored(IndexGrid &grid, int x, int y, int index)
{
    SetCell(grid, x, y, index);
    // 63 - x never equals x, so each call writes two distinct cells whenever both are on the grid.
    SetCell(grid, GRID_SIZE - 1 - x, y, index);
}

void AddOutline(IndexGrid &grid)
{
    // Reads from a copy so that outline cells added in this pass do not count as drawn, which
    // keeps the ring one cell thick. Only the four direct neighbours count, and existing OUTLINE
    // cells do not grow a further ring.
    IndexGrid source = grid;
    const int dx[4] = { 1, -1, 0, 0 };
    const int dy[4] = { 0, 0, 1, -1 };
    for (int y = 0; y < GRID_SIZE; y++) {
        for (int x = 0; x < GRID_SIZE; x++) {
            if (source.cells[y][x] != CLEAR) continue;
            for (int k = 0; k < 4; k++) {
                int n = GetCell(source, x + dx[k], y + dy[k]);
                if ((n != CLEAR) && (n != OUTLINE)) { grid.cells[y][x] = OUTLINE; break; }
            }
        }
    }
}

Image GridToImage(const IndexGrid &grid)
{
    Image image = GenImageColor(GRID_SIZE, GRID_SIZE, BLANK);
    for (int y = 0; y < GRID_SIZE; y++) {
        for (int x = 0; x < GRID_SIZE; x++) {
            int index = grid.cells[y][x];
            if (index == CLEAR) continue;
            // Index i maps to the middle of grey band i, which runs from 16i to 16i + 15. For
            // example, SKIN (2) gives 40, and the recolour step reads that back as 40/16 = 2.
            unsigned char grey = (unsigned char)(16*index + 8);
            ImageDrawPixel(&image, x, y, Color{ grey, grey, grey, 255 });
        }
    }
    return image;
}
