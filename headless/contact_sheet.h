// A contact sheet: a run's first avatars side by side in one picture, the
// picture a maker looks at before trusting a set of thousands.
#pragma once
#include <string>
#include <vector>
#include "raylib.h"

#define SHEET_MOST_TILES 1024       // Avatars a sheet shows at most
#define SHEET_GAP 4                 // Pixels between tiles and around them
#define SHEET_MOST_SIDE 4096        // Pixels a sheet's side takes at most, whatever the scale

// Neutral grey behind the tiles: transparent avatar pixels show it
#define SHEET_BACKGROUND CLITERAL(Color){ 128, 128, 128, 255 }

struct ContactSheet {
    int tiles;                      // Places in the grid, in avatar order row by row
    int columns;
    int tile;                       // Side of a tile in pixels (the avatar scaled up by whole steps)
    int width;
    int height;
    std::vector<Color> pixels;
};

// The tile side for avatars scaled by scale: the scale itself, or less when the
// sheet would pass SHEET_MOST_SIDE (1 024 tiles at scale 32 would take 16 GB; 4096 pixels square take 64 MB).
int ContactSheetTile(int tiles, int scale);

// An empty sheet of tiles places (at most SHEET_MOST_TILES), each tile pixels square.
ContactSheet MakeContactSheet(int tiles, int tile);

// Where tile at starts in the sheet.
int SheetTileX(const ContactSheet &sheet, int at);
int SheetTileY(const ContactSheet &sheet, int at);

// Draws an AVATAR_SIZE square of pixels over the background of place at, scaled
// nearest-neighbour to the tile. Places are apart, so threads may fill different ones.
void PlaceSheetTile(ContactSheet &sheet, int at, const Color *avatar);

// Writes the sheet as a PNG, complete or not at all.
bool SaveContactSheet(const ContactSheet &sheet, const std::string &path, std::string *reason);
