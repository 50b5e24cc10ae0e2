/*
 * Lays out a run's first avatars, at most SHEET_MOST_TILES, in a near-square grid with SHEET_GAP
 * pixels between and around the tiles. ContactSheetTile chooses the tile side, MakeContactSheet
 * allocates the grey sheet, PlaceSheetTile scales each avatar nearest-neighbour and blends it over
 * the grey, and SaveContactSheet writes the PNG.
 */
#include "headless/contact_sheet.h"
#include <math.h>
#include <algorithm>
#include "avatar/avatar_size.h"
#include "export/png_encoder.h"
#include "export/safe_file.h"

// As square as the count allows
static int ColumnsFor(int tiles)
{
    // 10 tiles give ceil(sqrt(10)) = 4 columns; 0 tiles still give 1.
    return std::max(1, (int)ceil(sqrt((double)tiles)));
}

int ContactSheetTile(int tiles, int scale)
{
    int columns = ColumnsFor(std::max(0, std::min(tiles, SHEET_MOST_TILES)));
    // For 1024 tiles there are 32 columns: (4092/32 - 4)/64 = (127 - 4)/64 = 1, so any scale is
    // cut to 1.
    int most = std::max(1, ((SHEET_MOST_SIDE - SHEET_GAP)/columns - SHEET_GAP)/AVATAR_SIZE);
    return AVATAR_SIZE*std::max(1, std::min(scale, most));
}

ContactSheet MakeContactSheet(int tiles, int tile)
{
    ContactSheet sheet = {};
    sheet.tiles = std::max(0, std::min(tiles, SHEET_MOST_TILES));
    sheet.columns = ColumnsFor(sheet.tiles);
    // 10 tiles in 4 columns need 3 rows; an empty sheet still has one.
    int rows = std::max(1, (sheet.tiles + sheet.columns - 1)/sheet.columns);
    sheet.tile = tile;
    sheet.width = sheet.columns*(tile + SHEET_GAP) + SHEET_GAP;
    sheet.height = rows*(tile + SHEET_GAP) + SHEET_GAP;
    sheet.pixels.assign((size_t)sheet.width*sheet.height, SHEET_BACKGROUND);
    return sheet;
}

int SheetTileX(const ContactSheet &sheet, int at)
{
    return SHEET_GAP + (at%sheet.columns)*(sheet.tile + SHEET_GAP);
}

int SheetTileY(const ContactSheet &sheet, int at)
{
    return SHEET_GAP + (at/sheet.columns)*(sheet.tile + SHEET_GAP);
}

void PlaceSheetTile(ContactSheet &sheet, int at, const Color *avatar)
{
    if ((at < 0) || (at >= sheet.tiles)) return;
    const Color back = SHEET_BACKGROUND;
    int left = SheetTileX(sheet, at);
    int top = SheetTileY(sheet, at);
    for (int y = 0; y < sheet.tile; y++) {
        Color *row = &sheet.pixels[(size_t)(top + y)*sheet.width + left];
        // Source row y*64/tile: with a 128-pixel tile, rows 4 and 5 both read avatar row 2.
        const Color *source = avatar + (size_t)(y*AVATAR_SIZE/sheet.tile)*AVATAR_SIZE;
        for (int x = 0; x < sheet.tile; x++) {
            Color c = source[x*AVATAR_SIZE/sheet.tile];
            // Over the opaque background, so the sheet shows what a viewer shows
            row[x] = Color{ (unsigned char)((c.r*c.a + back.r*(255 - c.a) + 127)/255),
                            (unsigned char)((c.g*c.a + back.g*(255 - c.a) + 127)/255),
                            (unsigned char)((c.b*c.a + back.b*(255 - c.a) + 127)/255), 255 };
        }
    }
}

bool SaveContactSheet(const ContactSheet &sheet, const std::string &path, std::string *reason)
{
    PngEncoder encoder = {};
    // The encoder is sized by the longer side at scale 1.
    bool saved = LoadPngEncoder(encoder, std::max(sheet.width, sheet.height), 1) &&
                 EncodePngInto(encoder, sheet.pixels.data(), sheet.width, sheet.height, 1) &&
                 SaveFileSafely(path, encoder.png.data(), (int)encoder.size, reason);
    // Gives a reason when the encoder fails without one.
    if (!saved && (reason != NULL) && reason->empty()) *reason = "the PNG encoder failed";
    UnloadPngEncoder(encoder);
    return saved;
}
