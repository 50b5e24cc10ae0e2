// Writes our layer and palette images into resources/ (deterministic: the same
// files every run). With --sheet FILE it also renders every palette over a set
// of layer combinations, for looking at the art.
#include <stdio.h>
#include <string.h>
#include <string>
#include "raylib.h"
#include "tools/layer_art.h"
#include "tools/palette_art.h"
#include "avatar/recolour.h"

// Matches DrawBody, DrawEyes and DrawNose, so WriteLayers can take any of them.
typedef IndexGrid (*DrawLayerFunc)(int variant);

static void WriteLayers(const std::string &folder, const char *name, int count, DrawLayerFunc draw)
{
    for (int i = 0; i < count; i++) {
        Image image = GridToImage(draw(i));
        // File names are zero-padded to two digits, such as eyes_03.png, and are appended to a
        // folder path that ends in '/'.
        std::string path = folder + TextFormat("%s_%02d.png", name, i);
        ExportImage(image, path.c_str());
        UnloadImage(image);
    }
}

// One row per palette, one column per layer combination, each avatar at 2x
static void WriteSheet(const char *path)
{
    const int columns = 12;
    // Each 128-pixel avatar gets a 2-pixel margin on every side, which gives 132.
    const int cell = 2*GRID_SIZE + 4;
    Image sheet = GenImageColor(columns*cell, PALETTE_COUNT*cell, Color{ 80, 80, 80, 255 });
    for (int row = 0; row < PALETTE_COUNT; row++) {
        Image strip = MakePaletteImage(row);
        for (int column = 0; column < columns; column++) {
            // The three indices step differently per row, so rows show different combinations. For
            // example, row 1, column 0 uses body 1, eyes 2 and nose 1.
            Image avatar = GridToImage(DrawBody((column + row)%BODY_COUNT));
            Image eyes = GridToImage(DrawEyes((column + 2*row)%EYES_COUNT));
            Image nose = GridToImage(DrawNose((column*3 + row)%NOSE_COUNT));
            Rectangle whole = { 0, 0, GRID_SIZE, GRID_SIZE };
            // Eyes and then the nose are drawn over the body while it is still grey; the combined
            // image is recoloured once, before the nearest-neighbour doubling.
            ImageDraw(&avatar, eyes, whole, whole, WHITE);
            ImageDraw(&avatar, nose, whole, whole, WHITE);
            RecolourImage(&avatar, strip);
            ImageResizeNN(&avatar, 2*GRID_SIZE, 2*GRID_SIZE);
            Rectangle target = { (float)(column*cell + 2), (float)(row*cell + 2), 2.0f*GRID_SIZE, 2.0f*GRID_SIZE };
            ImageDraw(&sheet, avatar, Rectangle{ 0, 0, 2.0f*GRID_SIZE, 2.0f*GRID_SIZE }, target, WHITE);
            UnloadImage(avatar);
            UnloadImage(eyes);
            UnloadImage(nose);
        }
        UnloadImage(strip);
    }
    ExportImage(sheet, path);
    UnloadImage(sheet);
}

int main(int argc, char **argv)
{
    SetTraceLogLevel(LOG_WARNING);
    std::string root = "resources/";
    const char *sheet = NULL;
    for (int i = 1; i < argc; i++) {
        // --sheet takes the next argument. Any other argument, or a trailing --sheet with nothing
        // after it, replaces the output root, and the last one wins.
        if ((strcmp(argv[i], "--sheet") == 0) && (i + 1 < argc)) sheet = argv[++i];
        else root = std::string(argv[i]) + "/";
    }

    WriteLayers(root + "body/", "body", BODY_COUNT, DrawBody);
    WriteLayers(root + "eyes/", "eyes", EYES_COUNT, DrawEyes);
    WriteLayers(root + "nose/", "nose", NOSE_COUNT, DrawNose);
    for (int i = 0; i < PALETTE_COUNT; i++) {
        Image palette = MakePaletteImage(i);
        ExportImage(palette, (root + TextFormat("palletes/palette_%02d.png", i)).c_str());
        UnloadImage(palette);
    }
    if (sheet != NULL) WriteSheet(sheet);
    return 0;
}
