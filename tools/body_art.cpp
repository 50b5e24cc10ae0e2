/*
 * Paints one character bust as palette indices into an IndexGrid, using a fixed table of body
 * styles. DrawBody picks a style, then paints the torso, head, mouth and hair in that order with
 * SetCell, FillRect and FillEllipse, and later layers overwrite cells of earlier ones. AddOutline
 * runs once everything is painted. Most coordinates are literals placed around column 32, so the
 * head radii from the table move only the face edge, ears, hair cap and side hair.
 */
#include "tools/layer_art.h"
#include <math.h>

enum HairStyle { HAIR_SHORT, HAIR_SPIKY, HAIR_LONG, HAIR_BOB, HAIR_BUN, HAIR_MOHAWK, HAIR_BEANIE, HAIR_CURLY };
enum Collar { COLLAR_ROUND, COLLAR_V, COLLAR_HOOD, COLLAR_TURTLE };
enum Mouth { MOUTH_SMILE, MOUTH_FLAT, MOUTH_OPEN, MOUTH_SMIRK };

// Per-variant look: headRx and headRy are the face ellipse radii in cells, and they also place the
// ears, hair cap and side hair. The enums choose which shapes get drawn.
struct BodyStyle {
    float headRx;
    float headRy;
    HairStyle hair;
    Collar collar;
    Mouth mouth;
};

// Twelve initialised styles, each pairing a head size with one hair, collar and mouth. DrawBody
// indexes this table by variant modulo BODY_COUNT.
static const BodyStyle BODY_STYLES[BODY_COUNT] = {
    { 16.0f, 18.0f, HAIR_SHORT, COLLAR_ROUND, MOUTH_SMILE },
    { 17.0f, 19.0f, HAIR_SPIKY, COLLAR_HOOD, MOUTH_OPEN },
    { 16.0f, 19.0f, HAIR_LONG, COLLAR_V, MOUTH_SMILE },
    { 18.0f, 18.0f, HAIR_BOB, COLLAR_TURTLE, MOUTH_FLAT },
    { 16.5f, 18.5f, HAIR_BUN, COLLAR_ROUND, MOUTH_SMIRK },
    { 17.0f, 20.0f, HAIR_MOHAWK, COLLAR_V, MOUTH_FLAT },
    { 17.5f, 18.0f, HAIR_BEANIE, COLLAR_HOOD, MOUTH_SMILE },
    { 16.0f, 18.0f, HAIR_CURLY, COLLAR_TURTLE, MOUTH_OPEN },
    { 18.5f, 19.0f, HAIR_SHORT, COLLAR_V, MOUTH_SMIRK },
    { 15.5f, 19.5f, HAIR_LONG, COLLAR_ROUND, MOUTH_OPEN },
    { 17.0f, 18.5f, HAIR_SPIKY, COLLAR_TURTLE, MOUTH_SMILE },
    { 16.5f, 19.0f, HAIR_BOB, COLLAR_HOOD, MOUTH_SMIRK },
};

// Head centre. The literal column 32 used for the torso, collars and mouths matches HEAD_CX.
static const float HEAD_CX = 32.0f;
static const float HEAD_CY = 30.0f;

static void DrawTorso(IndexGrid &grid, Collar collar)
{
    // The torso widens by 1.6 cells per row below row 50, with its half-width capped at 27. Row 50
    // spans columns 19..44, and from row 59 (13 + 14.4 = 27.4) it spans 5..58. The three left
    // columns are lit and the four right ones are shaded.
    for (int y = 50; y < GRID_SIZE; y++) {
        float half = fminf(13.0f + (float)(y - 50)*1.6f, 27.0f);
        int left = (int)(HEAD_CX - half);
        int right = (int)(HEAD_CX + half) - 1;
        for (int x = left; x <= right; x++) {
            int index = CLOTH;
            if (x < left + 3) index = CLOTH_LIGHT;
            else if (x > right - 4) index = CLOTH_DARK;
            SetCell(grid, x, y, index);
        }
    }
    // Neck, in the shade of the chin
    FillRect(grid, 27, 44, 10, 9, SKIN_SHADOW);
    // The neck's left three columns are overdrawn in base skin to match the light from the left.
    // The face later covers the neck's upper rows.
    FillRect(grid, 27, 44, 3, 9, SKIN);

    switch (collar) {
        case COLLAR_ROUND:
            // Drawn on row 52, dipping one row for columns 28..35 to make the curve.
            for (int x = 25; x <= 38; x++) SetCell(grid, x, 52 + ((x < 28 || x > 35)? 0 : 1), CLOTH_DARK);
            break;
        case COLLAR_V:
            // The opening narrows each row. At row 52, half is 7, so skin fills columns 29..34
            // with dark edges at 28 and 35. At row 59, half is 0, leaving only the edge cells 31
            // and 32.
            for (int y = 52; y < 60; y++) {
                int half = 59 - y;
                for (int x = 32 - half/2; x < 32 + half/2; x++) SetCell(grid, x, y, SKIN_SHADOW);
                SetCell(grid, 32 - half/2 - 1, y, CLOTH_DARK);
                SetCell(grid, 32 + half/2, y, CLOTH_DARK);
            }
            break;
        case COLLAR_HOOD:
            // Two-cell-wide diagonal hood edges step one column inward per row, starting at
            // columns 22..23 on row 50. Drawstrings then run down column 29 from row 55, tipped
            // with an outline cell on row 62.
            for (int y = 50; y < 55; y++) {
                SetMirrored(grid, 22 + (y - 50), y, CLOTH_LIGHT);
                SetMirrored(grid, 23 + (y - 50), y, CLOTH_LIGHT);
            }
            for (int y = 55; y < 62; y++) { SetMirrored(grid, 29, y, SHINE); }
            SetMirrored(grid, 29, 62, OUTLINE);
            break;
        case COLLAR_TURTLE:
            // A 12-by-6 light band covers the base of the neck. It is ribbed with base-cloth cells
            // every second column on row 49, and its right three columns are base cloth for shade.
            FillRect(grid, 26, 47, 12, 6, CLOTH_LIGHT);
            for (int x = 26; x < 38; x += 2) SetCell(grid, x, 49, CLOTH);
            FillRect(grid, 35, 47, 3, 6, CLOTH);
            break;
    }
}

static void DrawHead(IndexGrid &grid, const BodyStyle &style)
{
    float rx = style.headRx;
    float ry = style.headRy;
    // Ears, then the face over them
    FillEllipse(grid, HEAD_CX - rx + 0.5f, 31.0f, 3.0f, 4.0f, SKIN);
    // The right ear is shaded and the left ear gets an inner shadow, matching the light from the
    // upper left. Both ears sit on the ellipse's horizontal edge, so they move with headRx.
    FillEllipse(grid, HEAD_CX + rx - 0.5f, 31.0f, 3.0f, 4.0f, SKIN_SHADOW);
    FillEllipse(grid, HEAD_CX - rx + 0.5f, 31.5f, 1.2f, 2.0f, SKIN_SHADOW);
    for (int y = 0; y < GRID_SIZE; y++) {
        for (int x = 0; x < GRID_SIZE; x++) {
            if (!InEllipse(x, y, HEAD_CX, HEAD_CY, rx, ry)) continue;
            // nx and ny are the cell centre's offset divided by the radii, roughly -1..1 inside
            // the face. For example, rx 16 at column 42 gives nx = 10.5/16 ≈ 0.66, which is past
            // 0.55, so that cell is shaded.
            float nx = ((float)x + 0.5f - HEAD_CX)/rx;
            float ny = ((float)y + 0.5f - HEAD_CY)/ry;
            int index = SKIN;
            // Light from the upper left
            if ((nx > 0.55f) || (ny > 0.78f) || (nx + ny > 1.05f)) index = SKIN_SHADOW;
            else if ((nx < -0.45f) && (ny < 0.1f) && (nx*nx + ny*ny > 0.45f)) index = SKIN_LIGHT;
            SetCell(grid, x, y, index);
        }
    }
    // Cheeks
    SetCell(grid, 21, 37, MOUTH);
    SetCell(grid, 22, 37, MOUTH);
    SetCell(grid, 41, 37, MOUTH);
    SetCell(grid, 42, 37, MOUTH);
}

static void DrawMouth(IndexGrid &grid, Mouth mouth)
{
    // Every mouth is a fixed-position stroke near column 32 on rows 41..45, drawn over the
    // finished face.
    switch (mouth) {
        case MOUTH_SMILE:
            for (int x = 28; x <= 35; x++) SetCell(grid, x, 43, OUTLINE);
            SetCell(grid, 27, 42, OUTLINE);
            SetCell(grid, 36, 42, OUTLINE);
            for (int x = 29; x <= 34; x++) SetCell(grid, x, 44, MOUTH);
            break;
        case MOUTH_FLAT:
            for (int x = 29; x <= 34; x++) SetCell(grid, x, 43, OUTLINE);
            break;
        case MOUTH_OPEN:
            FillEllipse(grid, 32.0f, 43.5f, 3.5f, 2.5f, OUTLINE);
            FillEllipse(grid, 32.0f, 44.2f, 2.2f, 1.2f, MOUTH);
            break;
        case MOUTH_SMIRK:
            for (int x = 28; x <= 34; x++) SetCell(grid, x, 43, OUTLINE);
            SetCell(grid, 35, 42, OUTLINE);
            SetCell(grid, 36, 41, OUTLINE);
            break;
    }
}

// Hair cells: dark along the lower edge and the right, a light streak on the left
static int HairShade(int x, int y, int bottom)
{
    // The rows bottom-1 and bottom are dark. The streak takes cells where x + y/2, halved with
    // integer division, is 28 or 29. For example, on row 10 that is columns 23..24, and the streak
    // stops three rows above the edge.
    if (y >= bottom - 1) return HAIR_DARK;
    if (x > 40) return HAIR_DARK;
    if ((x + y/2 > 27) && (x + y/2 < 30) && (y < bottom - 3)) return HAIR_LIGHT;
    return HAIR;
}

static void DrawHairCap(IndexGrid &grid, const BodyStyle &style, float lift, bool fringe)
{
    // The cap ellipse is 1.5 cells larger than the face on each axis and is cut off above the
    // centre. For example, headRy 18 gives bottom = (int)(30 - 6.3) = 23.
    float rx = style.headRx + 1.5f;
    float ry = style.headRy + 1.5f;
    int bottom = (int)(HEAD_CY - style.headRy*0.35f);
    for (int y = 0; y < GRID_SIZE; y++) {
        for (int x = 0; x < GRID_SIZE; x++) {
            // lift shifts the row tested against the ellipse, which raises the cap by lift rows.
            // Every caller here passes 0.
            if (!InEllipse(x, (int)((float)y + lift), HEAD_CX, HEAD_CY, rx, ry)) continue;
            int edge = bottom;
            // A ragged fringe: the edge dips every few columns
            if (fringe && ((x/3)%2 == 0) && (x > 20) && (x < 44)) edge += 2;
            // Fringe columns (x/3 even, within 21..43) reach two rows lower. HairShade receives
            // this per-column edge, so the dark band follows the dips.
            if (y > edge) continue;
            SetCell(grid, x, y, HairShade(x, y, edge));
        }
    }
}

static void DrawHair(IndexGrid &grid, const BodyStyle &style)
{
    float rx = style.headRx;
    switch (style.hair) {
        case HAIR_SHORT:
            DrawHairCap(grid, style, 0.0f, true);
            break;
        case HAIR_SPIKY:
            DrawHairCap(grid, style, 0.0f, true);
            // Five spikes sit at columns 20, 26, 32, 38 and 44, each six rows tall and narrowing
            // from seven cells to three. Odd-numbered spikes start two rows lower, and each
            // spike's right half is dark.
            for (int s = 0; s < 5; s++) {
                int base = 20 + s*6;
                for (int h = 0; h < 6; h++) {
                    for (int w = -3 + h/2; w <= 3 - h/2; w++) SetCell(grid, base + w, 12 - h + (s%2)*2, (w > 0)? HAIR_DARK : HAIR);
                }
            }
            break;
        case HAIR_LONG:
            DrawHairCap(grid, style, 0.0f, false);
            // Four-column curtains hang to row 55 just outside the face edge. For rx 16, the left
            // curtain is columns 14..17 with its outermost column light, and the right is columns
            // 47..50, all dark.
            for (int y = 22; y < 56; y++) {
                for (int k = 0; k < 4; k++) {
                    SetCell(grid, (int)(HEAD_CX - rx) - 2 + k, y, (k == 0)? HAIR_LIGHT : HAIR);
                    SetCell(grid, (int)(HEAD_CX + rx) - 1 + k, y, HAIR_DARK);
                }
            }
            break;
        case HAIR_BOB:
            DrawHairCap(grid, style, 0.0f, true);
            // The same curtains stop at row 41 for a bob, and rows 40..41 on the left are dark.
            for (int y = 22; y < 42; y++) {
                for (int k = 0; k < 4; k++) {
                    SetCell(grid, (int)(HEAD_CX - rx) - 2 + k, y, (y > 39)? HAIR_DARK : HAIR);
                    SetCell(grid, (int)(HEAD_CX + rx) - 1 + k, y, HAIR_DARK);
                }
            }
            break;
        case HAIR_BUN:
            // The bun is painted before the cap, so the cap covers the bun's lower part where they
            // overlap.
            FillEllipse(grid, HEAD_CX, 9.0f, 6.0f, 5.0f, HAIR);
            FillEllipse(grid, HEAD_CX + 2.0f, 10.0f, 3.0f, 3.0f, HAIR_DARK);
            SetCell(grid, 29, 6, HAIR_LIGHT);
            SetCell(grid, 30, 6, HAIR_LIGHT);
            DrawHairCap(grid, style, 0.0f, false);
            break;
        case HAIR_MOHAWK:
            // This style draws no cap, only a six-column crest on rows 5..21. Column 29 is lit and
            // columns 33..34 are dark.
            for (int y = 5; y < 22; y++) {
                for (int x = 29; x < 35; x++) SetCell(grid, x, y, (x > 32)? HAIR_DARK : ((x == 29)? HAIR_LIGHT : HAIR));
            }
            break;
        case HAIR_BEANIE: {
            DrawHairCap(grid, style, 0.0f, false);
            // bottom repeats the cap's cut-off row, which is also the cap's edge because fringe is
            // off.
            int bottom = (int)(HEAD_CY - style.headRy*0.35f);
            for (int y = 0; y < GRID_SIZE; y++) {
                for (int x = 0; x < GRID_SIZE; x++) {
                    // Every cell holding an index from HAIR_DARK through HAIR_LIGHT is recoloured
                    // as knit, so this relies on those hair indices forming one contiguous range.
                    // Stripes alternate every two columns, and the right side plus the rows from
                    // bottom-3 down are dark.
                    if (GetCell(grid, x, y) < HAIR_DARK || GetCell(grid, x, y) > HAIR_LIGHT) continue;
                    int index = (x > 40)? CLOTH_DARK : (((x/2)%2 == 0)? CLOTH : CLOTH_LIGHT);
                    if (y >= bottom - 3) index = CLOTH_DARK;
                    SetCell(grid, x, y, index);
                }
            }
            FillEllipse(grid, HEAD_CX, 9.5f, 3.0f, 3.0f, CLOTH_LIGHT);
            break;
        }
        case HAIR_CURLY:
            DrawHairCap(grid, style, 0.0f, false);
            // Eleven curls are spaced π/10 apart along the upper half of an ellipse centred four
            // rows above the head centre. Curl a = 0 sits at column 32 - (rx + 1) on row 26, a = 5
            // is on top at row 26 - (headRy - 1), and a = 10 is on the right. Curls right of
            // column 38 are dark.
            for (int a = 0; a < 11; a++) {
                float angle = 3.14159f*(float)a/10.0f;
                float cx = HEAD_CX - cosf(angle)*(rx + 1.0f);
                float cy = HEAD_CY - 4.0f - sinf(angle)*(style.headRy - 1.0f);
                FillEllipse(grid, cx, cy, 3.2f, 3.2f, (cx > 38.0f)? HAIR_DARK : HAIR);
                SetCell(grid, (int)cx - 1, (int)cy - 1, HAIR_LIGHT);
            }
            break;
    }
}

IndexGrid DrawBody(int variant)
{
    // The layer order matters: the face covers the upper neck, the mouth sits on the face, and the
    // hair overwrites the forehead. AddOutline runs only after every layer is painted.
    const BodyStyle &style = BODY_STYLES[variant%BODY_COUNT];
    IndexGrid grid = NewGrid();
    DrawTorso(grid, style.collar);
    DrawHead(grid, style);
    DrawMouth(grid, style.mouth);
    DrawHair(grid, style);
    AddOutline(grid);
    return grid;
}
