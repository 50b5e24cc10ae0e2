// The faces style: facial hair, hair cuts, glasses and headwear.
#include "tools/style_art.h"
#include <math.h>

IndexGrid DrawFacesBeard(int variant)
{
    IndexGrid grid = NewGrid();
    switch (variant) {
        case 0:     // Thin moustache
            // Beard rows are counted from MOUTH_ROW. The thin moustache lies on row 38.
            FillMirroredRect(grid, 28, MOUTH_ROW - 3, 4, 1, HAIR_DARK);
            break;
        case 1:     // Thick moustache
            FillMirroredRect(grid, 27, MOUTH_ROW - 4, 5, 2, HAIR);
            SetMirrored(grid, 26, MOUTH_ROW - 2, HAIR);
            break;
        case 2:     // Goatee
            FillMirroredRect(grid, 29, MOUTH_ROW + 5, 3, 3, HAIR);
            FillMirroredRect(grid, 30, MOUTH_ROW + 8, 2, 1, HAIR_DARK);
            break;
        case 3:     // Full beard with a gap for the mouth
            FillMirroredEllipse(grid, FACE_CX, 40.0f, 12.0f, 8.5f, HAIR);
            // Clearing every row above 36 cuts the ellipse flat, so the beard starts at row 36.
            for (int y = 0; y < 36; y++) for (int x = 0; x < GRID_SIZE; x++) SetCell(grid, x, y, CLEAR);
            // Opens a window around the mouth: columns 25 to 31 and their mirrors, rows 39 to 45.
            FillMirroredRect(grid, 25, MOUTH_ROW - 2, 7, 7, CLEAR);
            // Removes a notch at columns 21 to 24 of rows 36 to 38.
            FillMirroredRect(grid, 21, 36, 4, 3, CLEAR);
            // Darkens only the HAIR cells within a flat ellipse on row 48, at the chin.
            ShadeInside(grid, FACE_CX, 48.0f, 9.0f, 2.5f, HAIR, HAIR_DARK);
            break;
        case 4:     // Chin strap
            for (int x = 20; x < 32; x++) {
                // The strap drops one row every two columns, from row 42 at column 20 to row 47 at
                // column 31, and is two rows thick.
                int y = 42 + (x - 20)/2;
                FillMirroredRect(grid, x, y, 1, 2, HAIR_DARK);
            }
            break;
        case 5:     // Moustache and goatee
            FillMirroredRect(grid, 28, MOUTH_ROW - 3, 4, 1, HAIR);
            FillMirroredRect(grid, 30, MOUTH_ROW + 5, 2, 3, HAIR);
            break;
        default:    // Stubble
            for (int y = 37; y < 47; y++) {
                for (int x = 22; x < 32; x++) {
                    // A checkerboard of cells inside the jaw ellipse but outside the ellipse round
                    // the mouth.
                    if (((x + y)%2 == 0) && InEllipse(x, y, FACE_CX, 40.0f, 11.0f, 7.0f) && !InEllipse(x, y, FACE_CX, 42.5f, 7.0f, 3.5f)) SetMirrored(grid, x, y, HAIR_DARK);
                }
            }
            // Stubble returns here, so it gets no AddOutline.
            return grid;
    }
    AddOutline(grid);
    return grid;
}

// Hair variants below 19 pair one of these tops with one of these lengths, through TOPS and
// LENGTHS in DrawFacesHair.
enum HairTop { TOP_CROP, TOP_FRINGE, TOP_PART, TOP_QUIFF, TOP_SPIKES, TOP_CURLS, TOP_RECEDING, TOP_SWEPT };
enum HairLength { LENGTH_SHORT, LENGTH_BOB, LENGTH_LONG };

extern const char *const FACES_HAIR_TRAITS[24];
// The names follow variant order in DrawFacesHair. Names 0 to 18 are the top-length pairs of TOPS
// and LENGTHS, and 19 to 23 are the single cuts.
const char *const FACES_HAIR_TRAITS[24] = {
    "crop-short", "crop-bob", "crop-long", "fringe-short", "fringe-bob", "fringe-long",
    "part-short", "part-bob", "part-long", "quiff-short", "quiff-bob", "spikes-short",
    "curls-short", "curls-bob", "curls-long", "receding-short", "receding-long", "swept-short",
    "swept-long", "afro", "mohawk", "bun", "pigtails", "buzz",
};

// The hair cap over the cranium, down to the hairline
static void DrawCap(IndexGrid &grid, HairTop top)
{
    for (int y = 0; y < 30; y++) {
        for (int x = 0; x < 32; x++) {
            // Only rows above 30 inside an ellipse a little wider than the cranium can get hair.
            if (!InEllipse(x, y, FACE_CX, 30.0f, 17.5f, 19.0f)) continue;
            int dx = 31 - x;
            // line is the hairline row for this column. Cells above it get hair, and the default
            // is row 19.
            int line = 19;
            // The fringe lowers the hairline to row 23, and receding raises it to 16 within 7
            // columns of the centre. Swept drops it one row every three columns, and curls raises
            // it one row in every fourth column.
            if (top == TOP_FRINGE) line = 23;
            else if (top == TOP_RECEDING) line = (dx < 7)? 16 : 21;
            else if (top == TOP_SWEPT) line = 18 + dx/3;
            else if (top == TOP_CURLS) line = 21 - (dx%4 == 0);
            // Sideburns down the temples
            if (dx >= 14) line = 30;
            if (y < line) SetMirrored(grid, x, y, HAIR);
        }
    }
    if (top == TOP_PART) {
        // A side part: a sweep over the right of the forehead
        for (int y = 17; y < 23; y++) for (int x = 32; x < 48 - (y - 17)*2; x++) SetCell(grid, x, y, HAIR);
        // A dark part line in column 27, rows 10 to 17, on one side only.
        for (int y = 10; y < 18; y++) SetCell(grid, 27, y, HAIR_DARK);
    }
    // The quiff's ellipse is centred at column 30 and not mirrored, so it leans left of FACE_CX.
    if (top == TOP_QUIFF) FillEllipse(grid, 30.0f, 12.0f, 9.0f, 5.0f, HAIR);
    if (top == TOP_SPIKES) {
        for (int s = 0; s < 5; s++) {
            int base = 17 + 7*s;
            // Each spike is six rows tall, from row 11 up to row 6, and narrows by one cell per
            // row. The five bases are at columns 17, 24, 31, 38 and 45.
            for (int h = 0; h < 6; h++) FillRect(grid, base - 3 + h/2, 11 - h, 6 - h, 1, HAIR);
        }
    }
    // Six curls set 6 columns apart from column 17, with centres alternating between rows 12.5 and
    // 11.5.
    if (top == TOP_CURLS) for (int s = 0; s < 6; s++) FillEllipse(grid, 17.0f + 6.0f*(float)s, 12.5f - (float)(s%2), 3.5f, 3.0f, HAIR);
}

static void DrawLength(IndexGrid &grid, HairLength length)
{
    if (length == LENGTH_SHORT) return;
    // A bob ends above row 42, and long hair ends above row 55.
    int bottom = (length == LENGTH_BOB)? 42 : 55;
    for (int y = 20; y < bottom; y++) {
        // Below row 44 the outer edge moves one column inward every three rows, which narrows long
        // hair toward its ends.
        int outer = (y > 44)? 13 + (y - 44)/3 : 13;
        // Each row covers columns outer to 17 and their mirrors. From row 31 down it loses column
        // 17.
        FillMirroredRect(grid, outer, y, 18 - outer - ((y > 30)? 1 : 0), 1, HAIR);
    }
    // Strands in shadow
    for (int y = 32; y < bottom; y++) SetMirrored(grid, 15, y, HAIR_DARK);
}

static void HighlightHair(IndexGrid &grid)
{
    // Only HAIR cells are recoloured, so the light follows whatever cut was drawn. Both ellipses
    // are centred on row 14, at columns 26 and 38.
    ShadeInside(grid, 26.0f, 14.0f, 4.0f, 1.6f, HAIR, HAIR_LIGHT);
    ShadeInside(grid, 38.0f, 14.0f, 4.0f, 1.6f, HAIR, HAIR_LIGHT);
}

IndexGrid DrawFacesHair(int variant)
{
    IndexGrid grid = NewGrid();
    static const HairTop TOPS[19] = { TOP_CROP, TOP_CROP, TOP_CROP, TOP_FRINGE, TOP_FRINGE, TOP_FRINGE, TOP_PART, TOP_PART,
                                      TOP_PART, TOP_QUIFF, TOP_QUIFF, TOP_SPIKES, TOP_CURLS, TOP_CURLS, TOP_CURLS,
                                      TOP_RECEDING, TOP_RECEDING, TOP_SWEPT, TOP_SWEPT };
    static const HairLength LENGTHS[19] = { LENGTH_SHORT, LENGTH_BOB, LENGTH_LONG, LENGTH_SHORT, LENGTH_BOB, LENGTH_LONG,
                                            LENGTH_SHORT, LENGTH_BOB, LENGTH_LONG, LENGTH_SHORT, LENGTH_BOB, LENGTH_SHORT,
                                            LENGTH_SHORT, LENGTH_BOB, LENGTH_LONG, LENGTH_SHORT, LENGTH_LONG, LENGTH_SHORT,
                                            LENGTH_LONG };
    // Variants 0 to 18 draw the length first and the cap over it. 19 to 22 are single cuts, and 23
    // and above get the buzz cut.
    if (variant < 19) {
        DrawLength(grid, LENGTHS[variant]);
        DrawCap(grid, TOPS[variant]);
    } else if (variant == 19) {
        // Afro: a big round mass with the face cut out
        FillMirroredEllipse(grid, FACE_CX, 24.0f, 23.0f, 19.0f, HAIR);
        for (int y = 20; y < GRID_SIZE; y++) {
            // The face is cut out below row 20 with an ellipse centred on row 34.
            for (int x = 0; x < 32; x++) if (InEllipse(x, y, FACE_CX, 34.0f, 14.0f, 16.0f)) SetMirrored(grid, x, y, CLEAR);
        }
        // Everything from row 38 down is cleared, so no part of the afro reaches below row 37.
        for (int y = 38; y < GRID_SIZE; y++) FillRect(grid, 0, y, GRID_SIZE, 1, CLEAR);
        // Eight dark curls in columns 14 to 28, stepping by 2, on rows 8 + (s*5)%9, which fall
        // between 8 and 16.
        for (int s = 0; s < 8; s++) SetMirrored(grid, 14 + 2*s, 8 + (s*5)%9, HAIR_DARK);
    } else if (variant == 20) {
        // Mohawk: a crest, shaved sides
        for (int y = 4; y < 24; y++) FillMirroredRect(grid, 28 + ((y < 8)? 1 : 0), y, 4 - ((y < 8)? 1 : 0), 1, HAIR);
        for (int y = 14; y < 28; y += 2) FillMirroredRect(grid, 19, y, 2, 1, HAIR_DARK);
    } else if (variant == 21) {
        // Bun on top of slicked hair
        DrawCap(grid, TOP_CROP);
        // The bun sits on top of the crop cap, centred on row 8.
        FillMirroredEllipse(grid, FACE_CX, 8.0f, 5.0f, 4.5f, HAIR);
    } else if (variant == 22) {
        // Pigtails
        DrawCap(grid, TOP_FRINGE);
        FillMirroredEllipse(grid, 12.0f, 34.0f, 4.0f, 7.0f, HAIR);
        FillMirroredRect(grid, 13, 25, 4, 3, HAIR_DARK);
    } else {
        // Buzz cut: a short, dotted cap
        for (int y = 0; y < 24; y++) {
            for (int x = 0; x < 32; x++) {
                // A band inside the outer ellipse but outside the lower one centred on row 32, in
                // a checkerboard of HAIR_DARK and HAIR.
                if (InEllipse(x, y, FACE_CX, 30.0f, 15.5f, 17.5f) && !InEllipse(x, y, FACE_CX, 32.0f, 14.0f, 13.0f)) SetMirrored(grid, x, y, ((x + y)%2 == 0)? HAIR_DARK : HAIR);
            }
        }
        AddOutline(grid);
        // The buzz cut returns here, so it gets no HighlightHair.
        return grid;
    }
    HighlightHair(grid);
    AddOutline(grid);
    return grid;
}

// Frames around each eye, a bridge and arms to the ears; lenses clear
IndexGrid DrawFacesGlasses(int variant)
{
    IndexGrid grid = NewGrid();
    const float cy = (float)EYE_ROW + 0.5f;
    // Only the left lens box, rows 24 to 39 and columns 17 to 31, is tested; mirroring gives the
    // right frame.
    for (int y = 24; y < 40; y++) {
        for (int x = 17; x < 32; x++) {
            bool frame = false;
            switch (variant) {
                // A ring between two ellipses one cell apart, around the eye's centre.
                case 0: frame = InEllipse(x, y, EYE_CX, cy, 5.0f, 5.5f) && !InEllipse(x, y, EYE_CX, cy, 4.0f, 4.5f); break;    // Round
                case 1: frame = (x >= 21) && (x <= 30) && (y >= 26) && (y <= 36) && !((x > 21) && (x < 30) && (y > 26) && (y < 36)); break; // Square
                case 2: frame = (x >= 21) && (x <= 30) && (y >= 25) && (y <= 36) && ((y <= 26) || (x == 21) || (x == 30) || (y == 36)); break; // Browline
                // The round ring plus a wing at the outer corner: columns 19 to 21, reaching from
                // row 25 down to row 28 at column 19.
                case 3: frame = (InEllipse(x, y, EYE_CX, cy, 5.0f, 5.5f) && !InEllipse(x, y, EYE_CX, cy, 4.0f, 4.5f)) || ((x <= 21) && (x >= 19) && (y >= 25) && (y <= 26 + (21 - x))); break; // Cat eye
                // Only rows 35 and 36: row 36 is full width, and row 35 has just its two end
                // columns.
                default: frame = (x >= 21) && (x <= 30) && (y >= 35) && (y <= 36) && !((y == 35) && (x > 21) && (x < 30)); break;   // Half rims below
            }
            if (frame) SetMirrored(grid, x, y, CLOTH);
        }
    }
    // For every variant, the bridge goes on row 30 at columns 30 and 31 and the arm on row 29 at
    // columns 18 to 20.
    FillMirroredRect(grid, 30, 30, 2, 1, CLOTH_DARK);
    FillMirroredRect(grid, 18, 29, 3, 1, CLOTH_DARK);
    // Lightens the CLOTH frame cells near the top of the lens, around row 26.
    ShadeInside(grid, EYE_CX, 26.0f, 3.0f, 1.5f, CLOTH, CLOTH_LIGHT);
    // No outline: it would fall inside the lenses, over the eyes
    return grid;
}

IndexGrid DrawFacesHat(int variant)
{
    IndexGrid grid = NewGrid();
    switch (variant) {
        case 0:     // Cap with a brim
            FillMirroredEllipse(grid, FACE_CX, 19.0f, 16.5f, 12.0f, CLOTH);
            // Most hats fill an ellipse and then clear every row from a cut-off down, leaving its
            // top. Here the 45 rows from row 19 are cleared.
            FillRect(grid, 0, 19, GRID_SIZE, 45, CLEAR);
            FillMirroredRect(grid, 14, 17, 18, 2, CLOTH_DARK);
            SetMirrored(grid, 31, 7, SHINE);
            break;
        case 1:     // Beanie with a folded band
            FillMirroredEllipse(grid, FACE_CX, 20.0f, 17.0f, 13.5f, CLOTH);
            FillRect(grid, 0, 21, GRID_SIZE, 43, CLEAR);
            FillMirroredRect(grid, 15, 16, 17, 5, CLOTH_LIGHT);
            for (int x = 16; x < 32; x += 3) FillMirroredRect(grid, x, 16, 1, 5, CLOTH);
            break;
        case 2:     // Beanie with a bobble
            FillMirroredEllipse(grid, FACE_CX, 20.0f, 17.0f, 13.5f, CLOTH);
            FillRect(grid, 0, 21, GRID_SIZE, 43, CLEAR);
            FillMirroredRect(grid, 15, 17, 17, 4, CLOTH_DARK);
            FillMirroredEllipse(grid, FACE_CX, 5.0f, 3.5f, 3.0f, SHINE);
            break;
        case 3:     // Top hat
            FillMirroredRect(grid, 21, 0, 11, 17, CLOTH);
            FillMirroredRect(grid, 21, 13, 11, 3, CLOTH_LIGHT);
            FillMirroredRect(grid, 13, 17, 19, 2, CLOTH_DARK);
            break;
        case 4:     // Wide-brimmed hat
            FillMirroredEllipse(grid, FACE_CX, 15.0f, 11.0f, 10.0f, CLOTH);
            FillRect(grid, 0, 16, GRID_SIZE, 48, CLEAR);
            FillMirroredRect(grid, 20, 13, 12, 2, CLOTH_LIGHT);
            // The brim is drawn after the cut, so its flat ellipse around row 17 reaches 27
            // columns either side of the centre.
            FillMirroredEllipse(grid, FACE_CX, 17.0f, 27.0f, 2.5f, CLOTH_DARK);
            break;
        case 5:     // Headband
            FillMirroredRect(grid, 16, 17, 16, 3, CLOTH);
            FillMirroredRect(grid, 16, 18, 16, 1, CLOTH_LIGHT);
            break;
        case 6:     // Beret, slanted
            // The beret's ellipse is centred at column 29 and not mirrored, so it slants to the
            // left.
            FillEllipse(grid, 29.0f, 15.0f, 16.5f, 6.0f, CLOTH);
            FillRect(grid, 0, 19, GRID_SIZE, 45, CLEAR);
            FillRect(grid, 29, 7, 2, 2, CLOTH_DARK);
            break;
        case 7:     // Crown
            FillMirroredRect(grid, 19, 12, 13, 6, CLOTH_LIGHT);
            for (int s = 0; s < 3; s++) {
                // The three points start at columns 19, 25 and 31, and each is two wide on rows 8
                // to 11.
                int x = 19 + 6*s;
                FillMirroredRect(grid, x, 8, 2, 4, CLOTH_LIGHT);
                SetMirrored(grid, x, 7, SHINE);
            }
            FillMirroredRect(grid, 19, 15, 13, 1, CLOTH);
            SetMirrored(grid, 31, 14, SHINE);
            break;
        default:    // Bucket hat
            FillMirroredEllipse(grid, FACE_CX, 16.0f, 14.0f, 10.0f, CLOTH);
            FillRect(grid, 0, 17, GRID_SIZE, 47, CLEAR);
            // Each brim row is one column wider than the row above, from columns 18 to 31 at row
            // 16 to columns 14 to 31 at row 20.
            for (int y = 16; y < 21; y++) FillMirroredRect(grid, 14 + (20 - y), y, 18 - (20 - y), 1, CLOTH_DARK);
            break;
    }
    AddOutline(grid);
    return grid;
}
