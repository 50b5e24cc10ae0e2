/*
 * Draws the eye and nose layers as 64x64 grids of palette roles, one picture per variant number.
 * DrawEyes and DrawNose each start from a blank grid, choose a style by the variant modulo the
 * style count, and paint cells through the grid helpers. Later writes overwrite earlier ones, so
 * the order of steps in each style decides which role wins a cell. Eyes are built around the fixed
 * left-eye centre and usually copied to the right with SetMirrored, so every style lands on the
 * same eye row. Noses are painted at fixed cells near x 32.
 */
#include "tools/layer_art.h"

// Left eye centre; the right eye is its mirror image about x 31.5
static const int EYE_X = 25;
static const int EYE_Y = 30;

enum EyeStyle {
    EYES_DOT, EYES_ROUND, EYES_BIG, EYES_NARROW, EYES_HAPPY, EYES_SLEEPY,
    EYES_GLASSES, EYES_SHADES, EYES_WINK, EYES_ANGRY, EYES_STAR, EYES_WIDE
};

// Draws a six-cell brow over each eye, six rows above the eye centre: x 22 to 27 on the left and
// their mirror, 36 to 41, on the right. A non-zero slope tilts it by k*slope/3 rows, truncated
// towards zero. With slope 3 the brow would run from row 21 at x 22 down to row 26 at x 27.
static void DrawBrows(IndexGrid &grid, int slope)
{
    for (int k = -3; k <= 2; k++) SetMirrored(grid, EYE_X + k, EYE_Y - 6 + ((slope != 0)? (k*slope)/3 : 0), HAIR_DARK);
}

// An open eye: white with an outline, iris, pupil and a glint
static void DrawOpenEye(IndexGrid &grid, int halfWidth, int halfHeight, int irisSize, bool mirrored)
{
    // The loops run one cell past each radius so that the outline ring fits.
    for (int y = -halfHeight - 1; y <= halfHeight + 1; y++) {
        for (int x = -halfWidth - 1; x <= halfWidth + 1; x++) {
            // Integer ellipse test with no division. For example, with halfWidth 4 and halfHeight
            // 1, row 0 is white for |x| up to 4, and rows ±1 are white only at x 0.
            bool inside = (x*x*halfHeight*halfHeight + y*y*halfWidth*halfWidth) <= halfWidth*halfWidth*halfHeight*halfHeight;
            // The ring is the ellipse one cell larger in both radii; only cells that are not
            // already white become OUTLINE.
            bool ring = (x*x*(halfHeight + 1)*(halfHeight + 1) + y*y*(halfWidth + 1)*(halfWidth + 1)) <=
                        (halfWidth + 1)*(halfWidth + 1)*(halfHeight + 1)*(halfHeight + 1);
            int index = inside? EYE_WHITE : (ring? OUTLINE : CLEAR);
            // The iris is a box clipped to the white. irisSize 3 spans x -1..2 and y -1..1, while
            // irisSize 1 spans only (0,0) and (1,0).
            if (inside && (x >= -irisSize/2) && (x <= (irisSize - 1)/2 + 1) && (y >= -irisSize/2) && (y <= irisSize/2)) index = IRIS;
            // The 2x2 pupil covers x and y 0..1 and is drawn only when irisSize is above 1.
            if (inside && (x >= 0) && (x <= 1) && (y >= 0) && (y <= 1) && (irisSize > 1)) index = PUPIL;
            // CLEAR cells are skipped rather than written, so cells outside the ring keep whatever
            // the grid already holds.
            if (index == CLEAR) continue;
            // SetMirrored also writes the cell at 63 - x, which draws the right eye; SetCell draws
            // only the left eye.
            if (mirrored) SetMirrored(grid, EYE_X + x, EYE_Y + y, index);
            else SetCell(grid, EYE_X + x, EYE_Y + y, index);
        }
    }
    // Upper lid line
    for (int x = -halfWidth; x <= halfWidth; x++) {
        // Spans x -halfWidth..halfWidth on the row above the white, where the ring alone has just
        // the cell at x 0.
        if (mirrored) SetMirrored(grid, EYE_X + x, EYE_Y - halfHeight - 1, OUTLINE);
        else SetCell(grid, EYE_X + x, EYE_Y - halfHeight - 1, OUTLINE);
    }
    // The glint sits above and to the left of the pupil, inside the iris; like the pupil, it needs
    // irisSize above 1.
    if (irisSize > 1) {
        if (mirrored) SetMirrored(grid, EYE_X - 1, EYE_Y - 1, SHINE);
        else SetCell(grid, EYE_X - 1, EYE_Y - 1, SHINE);
    }
}

// Draws one closed eye as a seven-cell line on the eye row, with both end cells moved one row:
// down when smiling, which bows the arc upwards, and up otherwise. It is not mirrored, so callers
// pass each eye's centre, 25 or 63 - 25 = 38.
static void DrawClosedEye(IndexGrid &grid, int x0, bool smiling)
{
    for (int k = -3; k <= 3; k++) {
        int lift = (k == -3 || k == 3)? 1 : 0;
        SetCell(grid, x0 + k, EYE_Y + (smiling? lift : -lift), OUTLINE);
    }
}

IndexGrid DrawEyes(int variant)
{
    IndexGrid grid = NewGrid();
    // Variants wrap every EYES_COUNT. A negative variant gives a negative remainder, matches no
    // case and returns the blank grid.
    switch (variant%EYES_COUNT) {
        case EYES_DOT:
            // Each dot is a 3x3 block centred on the eye; 63 - EYE_X - 1 = 37 starts the right
            // block at the mirror of x 24..26.
            FillRect(grid, EYE_X - 1, EYE_Y - 1, 3, 3, PUPIL);
            FillRect(grid, 63 - EYE_X - 1, EYE_Y - 1, 3, 3, PUPIL);
            SetMirrored(grid, EYE_X - 1, EYE_Y - 1, SHINE);
            DrawBrows(grid, 0);
            break;
        case EYES_ROUND:
            DrawOpenEye(grid, 3, 3, 3, true);
            break;
        case EYES_BIG:
            DrawOpenEye(grid, 4, 4, 5, true);
            // Adds a second, lower glint. The loop then adds a three-cell lash rising outward from
            // the outer corner, at x 20, 20 and 19 on rows 26, 25 and 24.
            SetMirrored(grid, EYE_X + 1, EYE_Y + 2, SHINE);
            for (int k = 0; k < 3; k++) SetMirrored(grid, EYE_X - 5 - k/2, EYE_Y - 4 - k, OUTLINE);
            break;
        case EYES_NARROW:
            DrawOpenEye(grid, 4, 1, 2, true);
            DrawBrows(grid, 0);
            break;
        case EYES_HAPPY:
            DrawClosedEye(grid, EYE_X, true);
            DrawClosedEye(grid, 63 - EYE_X, true);
            break;
        case EYES_SLEEPY:
            DrawOpenEye(grid, 3, 2, 3, true);
            // Rows 28 and 29 become a shaded lid over the top of the eye and row 30 becomes its
            // edge, which leaves only the lower half open.
            for (int x = -3; x <= 3; x++) {
                SetMirrored(grid, EYE_X + x, EYE_Y - 1, SKIN_SHADOW);
                SetMirrored(grid, EYE_X + x, EYE_Y - 2, SKIN_SHADOW);
                SetMirrored(grid, EYE_X + x, EYE_Y, OUTLINE);
            }
            break;
        case EYES_GLASSES:
            for (int y = -5; y <= 5; y++) {
                for (int x = -5; x <= 5; x++) {
                    int d = x*x + y*y;
                    // Cells with x² + y² from 15 to 25 form the round frame, roughly 4 to 5 cells
                    // out; cells nearer the centre are the lens.
                    if (d <= 25 && d >= 15) SetMirrored(grid, EYE_X + x, EYE_Y + y, OUTLINE);
                    else if (d < 15) SetMirrored(grid, EYE_X + x, EYE_Y + y, EYE_WHITE);
                }
            }
            // 2x2 pupils; 63 - EYE_X - 1 = 37 places the right pupil at the mirror of x 25..26.
            FillRect(grid, EYE_X, EYE_Y, 2, 2, PUPIL);
            FillRect(grid, 63 - EYE_X - 1, EYE_Y, 2, 2, PUPIL);
            SetMirrored(grid, EYE_X - 2, EYE_Y - 2, SHINE);
            // A bridge from x 31 to 32 joins the frames, which reach x 30 and 33.
            for (int x = EYE_X + 6; x <= 63 - EYE_X - 6; x++) SetCell(grid, x, EYE_Y - 1, OUTLINE);
            break;
        case EYES_SHADES:
            // A bar on row 27 from x 19 to 44 spans both lenses and reaches one cell past each
            // outer edge.
            for (int x = EYE_X - 6; x <= 63 - EYE_X + 6; x++) SetCell(grid, x, EYE_Y - 3, OUTLINE);
            for (int y = -2; y <= 2; y++) {
                for (int x = -5; x <= 5; x++) {
                    // Skipping the two bottom corners rounds off each lens.
                    if (y == 2 && (x == -5 || x == 5)) continue;
                    SetMirrored(grid, EYE_X + x, EYE_Y + y, PUPIL);
                }
            }
            SetMirrored(grid, EYE_X - 3, EYE_Y - 1, SHINE);
            SetMirrored(grid, EYE_X - 2, EYE_Y - 2, SHINE);
            break;
        case EYES_WINK:
            // Only the left eye is open; the right eye is the closed arc at x 38.
            DrawOpenEye(grid, 3, 3, 3, false);
            DrawClosedEye(grid, 63 - EYE_X, true);
            DrawBrows(grid, 0);
            break;
        case EYES_ANGRY:
            DrawOpenEye(grid, 3, 2, 3, true);
            for (int k = -3; k <= 3; k++) {
                // Row 25 + (k+3)/2 runs from 25 at the outer end to 28 at the inner end, so the
                // brows slant down towards the nose. The second call writes the same cells that
                // SetMirrored would.
                SetCell(grid, EYE_X + k, EYE_Y - 5 + (k + 3)/2, HAIR_DARK);
                SetCell(grid, 63 - EYE_X - k, EYE_Y - 5 + (k + 3)/2, HAIR_DARK);
            }
            break;
        case EYES_STAR:
            // With irisSize 1 there is no pupil or glint, so the IRIS plus with two-cell arms and
            // its SHINE centre are the main marks in the white.
            DrawOpenEye(grid, 4, 3, 1, true);
            for (int k = -2; k <= 2; k++) {
                SetMirrored(grid, EYE_X + k, EYE_Y, IRIS);
                SetMirrored(grid, EYE_X, EYE_Y + k, IRIS);
            }
            SetMirrored(grid, EYE_X, EYE_Y, SHINE);
            break;
        case EYES_WIDE:
            DrawOpenEye(grid, 4, 4, 1, true);
            // The pupil overwrites the iris at (0,0), leaving the one iris cell at (1,0) beside
            // it.
            SetMirrored(grid, EYE_X, EYE_Y, PUPIL);
            DrawBrows(grid, 0);
            // A second brow row at row 22, two rows above the first.
            for (int k = -3; k <= 2; k++) SetMirrored(grid, EYE_X + k, EYE_Y - 8, HAIR_DARK);
            break;
    }
    return grid;
}

enum NoseStyle {
    NOSE_BUTTON, NOSE_TRIANGLE, NOSE_ROUND, NOSE_LONG, NOSE_NOSTRILS,
    NOSE_SNOUT, NOSE_CLOWN, NOSE_HOOK, NOSE_FRECKLES, NOSE_PLASTER
};

IndexGrid DrawNose(int variant)
{
    IndexGrid grid = NewGrid();
    // Variants wrap the same way as in DrawEyes; every nose uses absolute cells near x 32.
    switch (variant%NOSE_COUNT) {
        case NOSE_BUTTON:
            FillRect(grid, 31, 37, 3, 1, NOSE_SHADE);
            SetCell(grid, 31, 36, SKIN_LIGHT);
            break;
        case NOSE_TRIANGLE:
            // Row y holds y + 1 cells starting at 33 - y/2, with the last cell shaded. For
            // example, row 3 covers x 32..35, with x 35 in NOSE_SHADE.
            for (int y = 0; y < 4; y++) for (int x = 0; x <= y; x++) SetCell(grid, 33 + x - y/2, 34 + y, (x == y)? NOSE_SHADE : SKIN_SHADOW);
            break;
        case NOSE_ROUND:
            FillEllipse(grid, 32.0f, 36.5f, 2.6f, 2.0f, SKIN_LIGHT);
            FillRect(grid, 30, 38, 5, 1, NOSE_SHADE);
            SetCell(grid, 34, 37, NOSE_SHADE);
            break;
        case NOSE_LONG:
            for (int y = 31; y < 38; y++) SetCell(grid, 33, y, NOSE_SHADE);
            FillRect(grid, 30, 38, 4, 1, NOSE_SHADE);
            SetCell(grid, 32, 33, SKIN_LIGHT);
            break;
        case NOSE_NOSTRILS:
            SetCell(grid, 30, 37, OUTLINE);
            SetCell(grid, 34, 37, OUTLINE);
            FillRect(grid, 31, 35, 3, 2, SKIN_SHADOW);
            break;
        case NOSE_SNOUT:
            FillEllipse(grid, 32.0f, 37.0f, 4.0f, 2.6f, NOSE_SHADE);
            FillEllipse(grid, 31.5f, 36.5f, 3.0f, 1.6f, SKIN_LIGHT);
            SetCell(grid, 30, 37, OUTLINE);
            SetCell(grid, 33, 37, OUTLINE);
            break;
        case NOSE_CLOWN:
            FillEllipse(grid, 32.0f, 36.5f, 3.0f, 3.0f, MOUTH);
            FillRect(grid, 30, 35, 2, 1, SHINE);
            SetCell(grid, 30, 36, SHINE);
            break;
        case NOSE_HOOK:
            // The ridge steps right every two rows, at x 32, 32, 33, 33 and 34 on rows 32 to 36,
            // and meets the base row at 37.
            for (int y = 32; y < 37; y++) SetCell(grid, 32 + (y - 32)/2, y, NOSE_SHADE);
            FillRect(grid, 31, 37, 4, 1, NOSE_SHADE);
            SetCell(grid, 34, 36, NOSE_SHADE);
            break;
        case NOSE_FRECKLES: {
            FillRect(grid, 31, 37, 2, 1, NOSE_SHADE);
            // The right spots mirror the left ones about x 31.5 (63 - 22 = 41) and sit on the same
            // rows.
            const int spots[6][2] = { { 22, 34 }, { 24, 35 }, { 21, 36 }, { 41, 34 }, { 39, 35 }, { 42, 36 } };
            for (const auto &spot : spots) SetCell(grid, spot[0], spot[1], NOSE_SHADE);
            break;
        }
        case NOSE_PLASTER:
            FillRect(grid, 27, 34, 10, 3, EYE_WHITE);
            // Dots go at x 28, 30, 32 and 34; the later SKIN_LIGHT block over x 31..32 covers the
            // dot at 32.
            for (int x = 28; x < 36; x += 2) SetCell(grid, x, 35, SKIN_SHADOW);
            FillRect(grid, 31, 34, 2, 3, SKIN_LIGHT);
            FillRect(grid, 31, 38, 3, 1, NOSE_SHADE);
            break;
    }
    return grid;
}
