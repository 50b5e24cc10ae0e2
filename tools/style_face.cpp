// The faces style: backdrop, shoulders, head and the features of the face.
#include "tools/style_art.h"
#include <math.h>
#include <stdlib.h>

void FillMirroredEllipse(IndexGrid &grid, float cx, float cy, float rx, float ry, int index)
{
    for (int y = 0; y < GRID_SIZE; y++) {
        // Only the left half is tested, x below GRID_SIZE/2, and SetMirrored handles the other
        // side. This is how ears centred at FACE_CX - rx come out as a pair.
        for (int x = 0; x < GRID_SIZE/2; x++) if (InEllipse(x, y, cx, cy, rx, ry)) SetMirrored(grid, x, y, index);
    }
}

void FillMirroredRect(IndexGrid &grid, int x, int y, int width, int height, int index)
{
    // Cells run from x to x + width - 1 and from y to y + height - 1. A width or height of zero or
    // less draws nothing.
    for (int j = y; j < y + height; j++) for (int i = x; i < x + width; i++) SetMirrored(grid, i, j, index);
}

void DrawMirroredLine(IndexGrid &grid, int x0, int y0, int x1, int y1, int index)
{
    // The step count is the longer of the two spans, so each step moves at most one cell on either
    // axis and the line has no gaps. From 22,24 to 29,26 that is 7 steps.
    int steps = abs(x1 - x0) > abs(y1 - y0)? abs(x1 - x0) : abs(y1 - y0);
    for (int s = 0; s <= steps; s++) {
        // When both ends are the same point, steps is 0. t stays 0 there, so nothing divides by
        // zero and the one cell is still set.
        float t = (steps == 0)? 0.0f : (float)s/(float)steps;
        // Each point is rounded to the nearest cell. At s 1 of 7 from 22,24 to 29,26, y is 24 +
        // 2/7, which rounds to 24.
        SetMirrored(grid, (int)lroundf((float)x0 + t*(float)(x1 - x0)), (int)lroundf((float)y0 + t*(float)(y1 - y0)), index);
    }
}

void ShadeInside(IndexGrid &grid, float cx, float cy, float rx, float ry, int from, int index)
{
    for (int y = 0; y < GRID_SIZE; y++) {
        for (int x = 0; x < GRID_SIZE; x++) {
            // Only cells already holding from change, so shading stays inside the shape drawn
            // before it and adds no new pixels.
            if ((grid.cells[y][x] == from) && InEllipse(x, y, cx, cy, rx, ry)) grid.cells[y][x] = index;
        }
    }
}

// Backdrops use the clothes indices, coloured by the backdrop group
IndexGrid DrawFacesBackground(int variant)
{
    IndexGrid grid = NewGrid();
    for (int y = 0; y < GRID_SIZE; y++) {
        for (int x = 0; x < GRID_SIZE; x++) {
            // dx is the distance from the centre line between columns 31 and 32. Both of those
            // columns get 0, so every pattern is symmetric.
            int dx = (x < 32)? 31 - x : x - 32;
            int index = CLOTH;
            switch (variant) {
                case 0: break;
                // Three bands: rows 0 to 21 light, rows 22 to 43 mid, and rows 44 on dark.
                case 1: index = (y < 22)? CLOTH_LIGHT : (y < 44)? CLOTH : CLOTH_DARK; break;
                // Diagonal bands 6 cells wide that meet at the centre as chevrons. At x 32, y 5,
                // dx is 0 and (0 + 5)/6 is 0, so the cell is CLOTH.
                case 2: index = (((dx + y)/6)%2 == 0)? CLOTH : CLOTH_LIGHT; break;
                case 3: index = ((x%8 == 3) && (y%8 == 3))? CLOTH_LIGHT : CLOTH; break;
                // Rings round the centre line at row 30, alternating every 180 units of squared
                // distance. At dx 13, y 30 the sum is 169, which gives band 0 and CLOTH.
                case 4: index = (((dx*dx + (y - 30)*(y - 30))/180)%2 == 0)? CLOTH : CLOTH_DARK; break;
                // Any variant past 4 lands here: horizontal stripes 8 rows high.
                default: index = ((y/8)%2 == 0)? CLOTH_LIGHT : CLOTH; break;
            }
            grid.cells[y][x] = index;
        }
    }
    return grid;
}

// Shoulders and neckline over rows 48 to 63
IndexGrid DrawFacesClothes(int variant)
{
    IndexGrid grid = NewGrid();
    for (int y = 49; y < GRID_SIZE; y++) {
        // The half width grows by 2 each row from 12 and stops at 28. Row 49 spans 12 cells each
        // side, and row 57 onward spans 28.
        int half = (int)fminf(12.0f + (float)(y - 49)*2.0f, 28.0f);
        // The three outermost cells each side are CLOTH_DARK as a shaded edge.
        for (int x = 32 - half; x < 32; x++) SetMirrored(grid, x, y, (x < 32 - half + 3)? CLOTH_DARK : CLOTH);
    }
    switch (variant) {
        case 0:     // Round neck
            FillMirroredRect(grid, 28, 49, 4, 2, SKIN_SHADOW);
            FillMirroredRect(grid, 27, 51, 5, 1, CLOTH_LIGHT);
            break;
        case 1:     // V neck
            // The V narrows by one cell every two rows. At row 49 it is (57 - 49)/2 = 4 cells each
            // side of the centre, at row 55 it is one, and at row 56 it is none.
            for (int y = 49; y < 57; y++) FillMirroredRect(grid, 32 - (57 - y)/2, y, (57 - y)/2, 1, SKIN_SHADOW);
            // Each row's rim sits one cell outside that row's skin, at column 31 - (57 - y)/2.
            for (int y = 49; y < 57; y++) SetMirrored(grid, 31 - (57 - y)/2, y, CLOTH_LIGHT);
            break;
        case 2:     // Hoodie: strings and a hood behind the neck
            // The strings step one column inward per row, from column 20 at row 49.
            for (int y = 49; y < 54; y++) FillMirroredRect(grid, 20 + y - 49, y, 3, 1, CLOTH_LIGHT);
            FillMirroredRect(grid, 28, 54, 1, 6, SHINE);
            break;
        case 3:     // Collared shirt with buttons
            DrawMirroredLine(grid, 26, 49, 31, 53, CLOTH_LIGHT);
            DrawMirroredLine(grid, 25, 50, 30, 54, CLOTH_LIGHT);
            // Buttons go on rows 55, 58 and 61, in column 31 only and not mirrored.
            for (int y = 55; y < 63; y += 3) SetCell(grid, 31, y, SHINE);
            break;
        case 4:     // Turtleneck
            // The collar starts at row 46, above the body's first row 49. The loop below then puts
            // CLOTH ribs on rows 47 and 49.
            FillMirroredRect(grid, 27, 46, 5, 5, CLOTH_LIGHT);
            for (int y = 47; y < 51; y += 2) FillMirroredRect(grid, 27, y, 5, 1, CLOTH);
            break;
        case 5:     // Jacket over a shirt
            for (int y = 49; y < GRID_SIZE; y++) FillMirroredRect(grid, 28, y, 4, 1, SHINE);
            // The lapel edge moves outward one column every four rows, from column 27.
            for (int y = 49; y < GRID_SIZE; y++) SetMirrored(grid, 27 - (y - 49)/4, y, CLOTH_DARK);
            break;
        case 6:     // Stripes
            for (int y = 52; y < GRID_SIZE; y += 3) {
                // Only cells still at CLOTH turn light, so the dark edge keeps its shade.
                for (int x = 0; x < 32; x++) if (GetCell(grid, x, y) == CLOTH) SetMirrored(grid, x, y, CLOTH_LIGHT);
            }
            FillMirroredRect(grid, 28, 49, 4, 2, SKIN_SHADOW);
            break;
        default:    // Overalls: straps over a shirt
            for (int y = 52; y < GRID_SIZE; y++) FillMirroredRect(grid, 24, y, 3, 1, CLOTH_LIGHT);
            FillMirroredRect(grid, 24, 58, 8, 6, CLOTH_LIGHT);
            SetMirrored(grid, 25, 56, SHINE);
            FillMirroredRect(grid, 28, 49, 4, 2, SKIN_SHADOW);
            break;
    }
    AddOutline(grid);
    return grid;
}

// Each head is half an ellipse above row 30 and a superellipse from row 30 down to the chin, so
// the cranium and the jaw meet at row 30.
struct HeadShape {
    float rx;           // Cranium half width
    float jaw;          // Jaw half width at the chin's rows
    float chin;         // Chin row
    float squareness;   // Exponent of the jaw's curve: 2 round, higher square
    float earRx;
    float earRy;
};

// DrawFacesHead reads this directly by variant, so the variant must be 0 to 7, in the order of the
// head layer's trait names.
static const HeadShape HEAD_SHAPES[8] = {
    { 15.0f, 14.0f, 45.0f, 2.0f, 2.0f, 3.0f },
    { 15.0f, 13.0f, 46.0f, 1.7f, 2.5f, 3.5f },
    { 16.0f, 15.5f, 45.0f, 3.2f, 2.0f, 3.0f },
    { 15.0f, 12.0f, 46.0f, 1.5f, 2.0f, 2.5f },
    { 16.0f, 15.0f, 44.0f, 2.4f, 3.0f, 3.5f },
    { 14.5f, 13.5f, 45.0f, 2.6f, 1.5f, 2.5f },
    { 16.0f, 14.0f, 46.0f, 2.0f, 2.5f, 4.0f },
    { 15.5f, 15.0f, 45.0f, 4.0f, 2.0f, 3.0f },
};

static bool InHead(const HeadShape &shape, int x, int y)
{
    // The 0.5 measures from the cell's centre, so columns 31 and 32 are the same distance from
    // FACE_CX.
    float dx = (float)x + 0.5f - FACE_CX;
    float dy = (float)y + 0.5f - 30.0f;
    // Above row 30 the cranium reaches up to CRANIUM_TOP, 17 rows above its centre.
    if (dy < 0.0f) return InEllipse(x, y, FACE_CX, 30.0f, shape.rx, 30.0f - (float)CRANIUM_TOP);
    float ax = fabsf(dx)/shape.jaw;
    float ay = dy/(shape.chin - 30.0f);
    // Below row 30 the jaw is ax^p + ay^p <= 1. With p 2 it is an ellipse, and a larger p pushes
    // the curve toward the corners of its box. For shape 0, cell 40,40 gives ax 8.5/14 and ay
    // 10.5/15, so 0.37 + 0.49 is within 1.
    return (powf(ax, shape.squareness) + powf(ay, shape.squareness)) <= 1.0f;
}

IndexGrid DrawFacesHead(int variant)
{
    const HeadShape &shape = HEAD_SHAPES[variant];
    IndexGrid grid = NewGrid();
    // Neck, in the chin's shadow
    FillMirroredRect(grid, 27, 40, 5, 12, SKIN_SHADOW);
    // The ears are drawn before the head so the head covers their inner part. Each ear is centred
    // on the cranium's edge at FACE_CX - rx, on row 31.
    FillMirroredEllipse(grid, FACE_CX - shape.rx, 31.0f, shape.earRx, shape.earRy, SKIN);
    // One shaded cell, one column outward from the ear's centre on row 31.
    SetMirrored(grid, (int)(FACE_CX - shape.rx) - 1, 31, SKIN_SHADOW);
    for (int y = 0; y < GRID_SIZE; y++) {
        for (int x = 0; x < 32; x++) if (InHead(shape, x, y)) SetMirrored(grid, x, y, SKIN);
    }
    // Shade under the jaw line and a light on the forehead
    for (int x = 0; x < 32; x++) {
        // Scanning each column upward, the first cell inside the head below row 30 is the jaw's
        // lowest cell. Only that cell is shaded, and the break ends the scan.
        for (int y = GRID_SIZE - 1; y > 30; y--) {
            if (!InHead(shape, x, y)) continue;
            SetMirrored(grid, x, y, SKIN_SHADOW);
            break;
        }
    }
    FillMirroredRect(grid, 24, 17, 3, 1, SKIN_LIGHT);
    AddOutline(grid);
    return grid;
}

IndexGrid DrawFacesCheeks(int variant)
{
    IndexGrid grid = NewGrid();
    switch (variant) {
        case 0:     // Blush
            // Blush uses the MOUTH index, so it takes whatever colour that index is given.
            FillMirroredEllipse(grid, 23.5f, 37.0f, 2.5f, 1.2f, MOUTH);
            break;
        case 1:     // Freckles
            // Five freckles: i gives columns 21, 24, 27, 23 and 26 on rows 36, 38, 37, 36 and 38.
            for (int i = 0; i < 5; i++) SetMirrored(grid, 21 + (i*3)%7, 36 + (i*2)%3, SKIN_SHADOW);
            break;
        case 2:     // A mole on one cheek
            // The mole is not mirrored. It covers columns 40 and 41 of rows 38 and 39 only.
            FillRect(grid, 40, 38, 2, 2, OUTLINE);
            break;
        default:    // Face paint stripes
            for (int i = 0; i < 3; i++) DrawMirroredLine(grid, 20, 36 + 2*i, 24, 36 + 2*i, MOUTH);
            break;
    }
    return grid;
}

IndexGrid DrawFacesNose(int variant)
{
    IndexGrid grid = NewGrid();
    switch (variant) {
        case 0:     // Two nostrils
            // One cell left of the centre, and its mirror gives the second nostril.
            SetMirrored(grid, 30, 37, OUTLINE);
            break;
        case 1:     // A button
            FillMirroredEllipse(grid, FACE_CX, 36.0f, 2.5f, 2.0f, SKIN_LIGHT);
            FillMirroredRect(grid, 30, 37, 2, 1, SKIN_SHADOW);
            AddOutline(grid);
            break;
        case 2:     // A long ridge
            // The ridge runs down column 33 alone and is not mirrored, so this nose sits to one
            // side.
            for (int y = 31; y < 38; y++) SetCell(grid, 33, y, SKIN_SHADOW);
            FillRect(grid, 30, 38, 4, 1, SKIN_SHADOW);
            break;
        case 3:     // Wide
            FillMirroredRect(grid, 28, 37, 4, 1, SKIN_SHADOW);
            SetMirrored(grid, 28, 36, SKIN_SHADOW);
            SetMirrored(grid, 30, 37, OUTLINE);
            break;
        case 4:     // A triangle of shade
            // The widths grow from column 32 rightward, 1, 2, 2, 3 and 3 over rows 33 to 37, with
            // no mirror.
            for (int y = 33; y < 38; y++) FillRect(grid, 32, y, (y - 32)/2 + 1, 1, SKIN_SHADOW);
            break;
        default:    // A hook
            DrawMirroredLine(grid, 31, 32, 31, 35, SKIN_SHADOW);
            FillMirroredRect(grid, 29, 36, 3, 2, SKIN_SHADOW);
            SetMirrored(grid, 29, 37, OUTLINE);
            break;
    }
    return grid;
}

IndexGrid DrawFacesBrows(int variant)
{
    IndexGrid grid = NewGrid();
    switch (variant) {
        case 0: FillMirroredRect(grid, 23, 26, 6, 1, HAIR_DARK); break;                   // Thin
        case 1: FillMirroredRect(grid, 22, 25, 7, 2, HAIR_DARK); break;                   // Thick
        case 2: DrawMirroredLine(grid, 22, 24, 29, 26, HAIR_DARK);                        // Frowning
                DrawMirroredLine(grid, 22, 25, 29, 27, HAIR_DARK); break;
        case 3: DrawMirroredLine(grid, 22, 26, 25, 24, HAIR_DARK);                        // Arched
                DrawMirroredLine(grid, 26, 24, 29, 25, HAIR_DARK); break;
        // The joined brows run from column 22 to 31, so the two halves meet in the middle.
        case 4: FillMirroredRect(grid, 22, 25, 10, 2, HAIR_DARK); break;                  // Joined
        default: DrawMirroredLine(grid, 22, 26, 29, 24, HAIR_DARK); break;                // Worried
    }
    return grid;
}

// DrawFacesEyes exits early for closed eyes and for an iris of 0, so the later fields matter only
// for open eyes with an iris.
struct EyeShape {
    float rx;
    float ry;
    int iris;           // Iris half size in cells (0: the whole eye is dark)
    int lid;            // Rows of lid over the top
    bool lashes;
    bool closed;        // A happy arc instead of an open eye
};

// Indexed directly by variant, so the variant must be 0 to 9 and the order must match the eye
// layer's traits.
static const EyeShape EYE_SHAPES[10] = {
    { 1.5f, 1.5f, 0, 0, false, false },     // Dots
    { 3.0f, 2.5f, 1, 0, false, false },     // Round
    { 3.0f, 2.0f, 1, 0, false, false },     // Wide
    { 3.0f, 3.0f, 2, 0, false, false },     // Big
    { 3.0f, 2.5f, 1, 2, false, false },     // Sleepy
    { 3.0f, 2.5f, 1, 0, true, false },      // Lashes
    { 3.0f, 1.5f, 1, 0, false, false },     // Narrow
    { 3.0f, 2.0f, 0, 0, false, true },      // Smiling
    { 2.0f, 3.0f, 1, 0, false, false },     // Tall
    { 3.0f, 3.0f, 2, 1, false, false },     // Big with a lid
};

IndexGrid DrawFacesEyes(int variant)
{
    const EyeShape &eye = EYE_SHAPES[variant];
    IndexGrid grid = NewGrid();
    // The centre is the middle of EYE_ROW, read from cell centres the same way as the head.
    const float cy = (float)EYE_ROW + 0.5f;
    if (eye.closed) {
        // A closed eye is two lines that peak at row 30. It returns before any fill or outline.
        DrawMirroredLine(grid, 23, EYE_ROW + 1, 25, EYE_ROW - 1, OUTLINE);
        DrawMirroredLine(grid, 26, EYE_ROW - 1, 28, EYE_ROW + 1, OUTLINE);
        return grid;
    }
    // With no iris the whole eye is PUPIL with one SHINE cell and no outline.
    if (eye.iris == 0) {
        FillMirroredEllipse(grid, EYE_CX, cy, eye.rx, eye.ry, PUPIL);
        SetMirrored(grid, 25, EYE_ROW, SHINE);
        return grid;
    }
    FillMirroredEllipse(grid, EYE_CX, cy, eye.rx, eye.ry, EYE_WHITE);
    // The iris square is 2*iris wide and starts iris columns left of column 26. For an iris of 1
    // it covers columns 25 and 26 of rows 31 and 32.
    FillMirroredRect(grid, 26 - eye.iris, EYE_ROW - eye.iris + 1, 2*eye.iris, 2*eye.iris, IRIS);
    // For an iris of 2 the square spans columns 24 to 27 and rows 30 to 33, and the pupil covers
    // columns 25 and 26 of rows 31 and 32.
    FillMirroredRect(grid, 26 - eye.iris + 1, EYE_ROW, eye.iris, eye.iris, PUPIL);
    SetMirrored(grid, 26 - eye.iris, EYE_ROW - eye.iris + 1, SHINE);
    AddOutline(grid);
    // The lids come after AddOutline, so they overwrite the outline. Each lid row recolours only
    // cells already drawn: SKIN_SHADOW for the upper rows and OUTLINE for the last.
    for (int row = 0; row < eye.lid; row++) {
        for (int x = 0; x < 32; x++) {
            // The lids start at the eye's top row. For the sleepy eye that is (int)(31.5 - 2.5) =
            // 29, so row 29 is shadow and row 30 is outline.
            int y = (int)(cy - eye.ry) + row;
            if (GetCell(grid, x, y) != CLEAR) SetMirrored(grid, x, y, (row == eye.lid - 1)? OUTLINE : SKIN_SHADOW);
        }
    }
    if (eye.lashes) {
        // The lashes sit one row above the eye's top row, which is row 28 for the lashes shape.
        int top = (int)(cy - eye.ry) - 1;
        SetMirrored(grid, 23, top, OUTLINE);
        SetMirrored(grid, 22, top + 1, OUTLINE);
    }
    return grid;
}

IndexGrid DrawFacesMouth(int variant)
{
    IndexGrid grid = NewGrid();
    const int y = MOUTH_ROW;
    switch (variant) {
        case 0:     // Smile
            // A line one row below MOUTH_ROW, with corners raised to column 28 of the mouth row.
            FillMirroredRect(grid, 29, y + 1, 3, 1, OUTLINE);
            SetMirrored(grid, 28, y, OUTLINE);
            break;
        case 1:     // Flat
            FillMirroredRect(grid, 29, y, 3, 1, OUTLINE);
            break;
        case 2:     // Open laugh with teeth
            FillMirroredRect(grid, 28, y, 4, 1, EYE_WHITE);
            FillMirroredRect(grid, 28, y + 1, 4, 1, MOUTH);
            FillMirroredRect(grid, 29, y + 2, 3, 1, MOUTH);
            AddOutline(grid);
            break;
        case 3:     // Surprised
            FillMirroredEllipse(grid, FACE_CX, (float)y + 1.5f, 1.5f, 1.5f, MOUTH);
            AddOutline(grid);
            break;
        case 4:     // Smirk
            // The smirk is not mirrored. It covers columns 29 to 33, with a lift at column 34 one
            // row up.
            FillRect(grid, 29, y, 5, 1, OUTLINE);
            SetCell(grid, 34, y - 1, OUTLINE);
            break;
        case 5:     // Lips
            FillMirroredRect(grid, 29, y, 3, 2, MOUTH);
            SetMirrored(grid, 31, y, OUTLINE);
            AddOutline(grid);
            break;
        case 6:     // Grin
            FillMirroredRect(grid, 27, y, 5, 2, EYE_WHITE);
            // A mirrored line in column 31 splits the teeth at the centre.
            FillMirroredRect(grid, 31, y, 1, 2, OUTLINE);
            AddOutline(grid);
            break;
        default:    // Frown
            FillMirroredRect(grid, 29, y, 3, 1, OUTLINE);
            SetMirrored(grid, 28, y + 1, OUTLINE);
            break;
    }
    return grid;
}
