/*
 * Turns drawn grids or loaded images into coverage masks and tests a pair of them, a lower layer
 * and an upper layer, for the clashes of the faces style. The masks are built first with
 * MaskOfGrid or MaskOfImage. FindClash then picks the test by the two layer names and passes the
 * masks to one of three static checks. Names are compared as exact strings, so a pair of names
 * that none of the checks tests never clashes.
 */
#include "tools/style_clash.h"
#include <string.h>

LayerMask MaskOfGrid(const IndexGrid &grid)
{
    LayerMask mask = {};
    for (int y = 0; y < GRID_SIZE; y++) for (int x = 0; x < GRID_SIZE; x++) mask.covered[y][x] = grid.cells[y][x] != CLEAR;
    return mask;
}

LayerMask MaskOfImage(const Image &image)
{
    LayerMask mask = {};
    // Rows and columns past the image's own size stay uncovered, and pixels beyond GRID_SIZE are
    // ignored.
    for (int y = 0; (y < GRID_SIZE) && (y < image.height); y++) {
        for (int x = 0; (x < GRID_SIZE) && (x < image.width); x++) mask.covered[y][x] = GetImageColor(image, x, y).a > 0;
    }
    return mask;
}

static bool Overlap(const LayerMask &a, const LayerMask &b)
{
    for (int y = 0; y < GRID_SIZE; y++) for (int x = 0; x < GRID_SIZE; x++) if (a.covered[y][x] && b.covered[y][x]) return true;
    return false;
}

// Hair higher than the hat's top, or above the hat in a column the hat covers
static bool PokesThrough(const LayerMask &hair, const LayerMask &hat)
{
    int top = GRID_SIZE;
    // Scanning rows from the bottom up leaves top at the hat's highest covered row. An empty hat
    // keeps it at GRID_SIZE, so any hair counts as poking through.
    for (int y = GRID_SIZE - 1; y >= 0; y--) for (int x = 0; x < GRID_SIZE; x++) if (hat.covered[y][x]) top = y;
    for (int x = 0; x < GRID_SIZE; x++) {
        int lowest = -1;
        // lowest ends as this column's bottom hat row, or -1 when the column has none, which makes
        // the second test false there.
        for (int y = 0; y < GRID_SIZE; y++) if (hat.covered[y][x]) lowest = y;
        for (int y = 0; y < GRID_SIZE; y++) {
            if (!hair.covered[y][x]) continue;
            if ((y < top) || (y < lowest && !hat.covered[y][x])) return true;
        }
    }
    return false;
}

// Pixels of part above row lastRow where the head is not
static bool OffTheHead(const LayerMask &head, const LayerMask &part, int lastRow)
{
    for (int y = 0; y <= lastRow; y++) for (int x = 0; x < GRID_SIZE; x++) if (part.covered[y][x] && !head.covered[y][x]) return true;
    return false;
}

const char *FindClash(const char *lowerLayer, const LayerMask &lower, const char *upperLayer, const LayerMask &upper)
{
    // The tests run in order and the first that holds gives the reason.
    bool mustShow = (strcmp(lowerLayer, "eyes") == 0) || (strcmp(lowerLayer, "mouth") == 0);
    if (mustShow && Overlap(lower, upper)) return "covers a part that must show";
    if ((strcmp(lowerLayer, "hair") == 0) && (strcmp(upperLayer, "headwear") == 0) && PokesThrough(lower, upper)) return "hair through the headwear";
    // A row limit of GRID_SIZE - 1 checks the whole grid. The beard test stops at row 42, so beard
    // cells below it may leave the head.
    if ((strcmp(lowerLayer, "head") == 0) && (strcmp(upperLayer, "glasses") == 0) && OffTheHead(lower, upper, GRID_SIZE - 1)) return "glasses off the head";
    if ((strcmp(lowerLayer, "head") == 0) && (strcmp(upperLayer, "beard") == 0) && OffTheHead(lower, upper, 42)) return "beard off the face";
    return NULL;
}
