/*
 * Writes a complete art pack for tests into a folder. layers.txt describes the drawing layers and
 * colour groups, and rules.txt holds one rule. Each trait PNG is a rectangle drawn in the grey
 * that IndexColor gives a palette index, and each colour set is a one-row image of colours. With
 * small, most traits and sets are written only once, so far fewer combinations exist. PicksText
 * turns picks back into trait names in the pack's order of choices.
 */
#include "tests/support/layered_pack.h"
#include <filesystem>
#include <vector>
#include "raylib.h"
#include "tests/support/fixture_images.h"
#include "avatar/traits.h"

// The description matches the greys the trait PNGs below are drawn with. bg uses index 0, body
// uses 1 to 3 and 8 to 9, hair uses 4 to 6, hat uses 7 to 8, and eyes use 10 to 12.
const char *LAYERED_PACK_DESCRIPTION =
    "# drawn in this order\n"
    "layer background folder=bg\n"
    "layer body\n"
    "layer hair none=2\n"
    "layer hat none=3\n"
    "layer eyes\n"
    "colours backdrop indices=0 folder=backdrops\n"
    "colours skin indices=1-3\n"
    "colours haircolour indices=4-6\n"
    "colours clothes indices=7-9\n"
    "colours hatcolour indices=7-9 for=hat\n"
    "colours eyecolour indices=10-12\n"
    "rules rules.txt\n";

// A trait: a rectangle of one index grey (alpha as given) on a clear square
static void WriteRect(const std::string &path, int x, int y, int width, int height, int index, unsigned char alpha = 255)
{
    // The canvas is a clear 64 x 64 square, so every pixel outside the rectangle stays fully
    // transparent.
    Image image = GenImageColor(64, 64, BLANK);
    Color grey = IndexColor(index);
    grey.a = alpha;
    ImageDrawRectangle(&image, x, y, width, height, grey);
    WritePng(path, image);
}

static void WriteSet(const std::string &path, const std::vector<Color> &colours)
{
    // The row is exactly as wide as the list, one pixel per colour with no padding.
    WritePng(path, RowImage(colours, (int)colours.size(), BLANK));
}

std::string MakeLayeredPack(const std::string &folder, bool small)
{
    std::string pack = folder + "/";
    // Each folder must exist before the PNGs below are written into it.
    for (const char *sub : { "bg", "body", "hair", "hat", "eyes", "backdrops", "skin", "haircolour", "clothes", "hatcolour", "eyecolour" }) {
        std::filesystem::create_directories(pack + sub);
    }
    WriteText(pack + "layers.txt", LAYERED_PACK_DESCRIPTION);
    // The rule names hair as long* with a star, written against hair files long_a and long_b.
    WriteText(pack + "rules.txt", "never hat=tall hair=long*\n");
    WriteRect(pack + "bg/plain.png", 0, 0, 64, 64, 0);
    // frame covers only the top 8 rows, so the layers below show through everywhere else.
    if (!small) WriteRect(pack + "bg/frame.png", 0, 0, 64, 8, 0);
    // Skin, a clothes band and a half-transparent shoulder edge
    WriteRect(pack + "body/round.png", 16, 16, 32, 40, 2);
    {
        Image image = GenImageColor(64, 64, BLANK);
        ImageDrawRectangle(&image, 20, 14, 24, 44, IndexColor(1));
        ImageDrawRectangle(&image, 12, 50, 40, 14, IndexColor(8));
        Color edge = IndexColor(9);
        edge.a = 128;
        // Index 9 is drawn at alpha 128. The third colour of clothes/blue, (20,40,140,128), also
        // has alpha 128.
        ImageDrawRectangle(&image, 10, 50, 2, 14, edge);
        WritePng(pack + "body/slim.png", image);
    }
    if (!small) WriteRect(pack + "body/wide.png", 8, 18, 48, 40, 3);
    WriteRect(pack + "hair/long_a.png", 14, 10, 36, 30, 5);
    // The short hair is drawn at alpha 200, a second partial alpha besides the shoulder edge.
    WriteRect(pack + "hair/short.png", 18, 10, 28, 8, 4, 200);
    if (!small) WriteRect(pack + "hair/long_b.png", 12, 8, 40, 34, 6);
    WriteRect(pack + "hat/tall.png", 18, 0, 28, 14, 7);
    if (!small) WriteRect(pack + "hat/cap.png", 16, 6, 32, 6, 8);
    {
        Image image = GenImageColor(64, 64, BLANK);
        ImageDrawRectangle(&image, 24, 26, 4, 4, IndexColor(11));
        // The two eyes use different indices, 11 and 10, so each takes a different colour from its
        // set.
        ImageDrawRectangle(&image, 38, 26, 4, 4, IndexColor(10));
        WritePng(pack + "eyes/round.png", image);
    }
    if (!small) WriteRect(pack + "eyes/narrow.png", 22, 28, 22, 2, 12);
    WriteSet(pack + "backdrops/sky.png", { Color{ 120, 180, 240, 255 } });
    if (!small) {
        WriteSet(pack + "backdrops/sand.png", { Color{ 230, 210, 150, 255 } });
        WriteSet(pack + "backdrops/night.png", { Color{ 20, 20, 60, 255 } });
    }
    WriteSet(pack + "skin/light.png", { Color{ 250, 220, 200, 255 }, Color{ 240, 200, 180, 255 }, Color{ 220, 180, 160, 255 } });
    WriteSet(pack + "skin/dark.png", { Color{ 120, 80, 50, 255 }, Color{ 100, 70, 40, 255 }, Color{ 80, 50, 30, 255 } });
    if (!small) {
        WriteSet(pack + "skin/olive.png", { Color{ 200, 170, 120, 255 }, Color{ 180, 150, 100, 255 }, Color{ 160, 130, 90, 255 } });
        WriteSet(pack + "skin/green.png", { Color{ 120, 200, 120, 255 }, Color{ 100, 180, 100, 255 }, Color{ 80, 160, 80, 255 } });
    }
    WriteSet(pack + "haircolour/brown.png", { Color{ 90, 60, 30, 255 }, Color{ 70, 45, 20, 255 }, Color{ 50, 30, 10, 255 } });
    // This is the only set file whose name has a '#' part, and it is written only in the full
    // pack.
    if (!small) WriteSet(pack + "haircolour/red#3.png", { Color{ 200, 60, 30, 255 }, Color{ 170, 45, 20, 255 }, Color{ 140, 30, 10, 255 } });
    WriteSet(pack + "clothes/blue.png", { Color{ 40, 60, 200, 255 }, Color{ 30, 50, 170, 255 }, Color{ 20, 40, 140, 128 } });
    if (!small) WriteSet(pack + "clothes/grey.png", { Color{ 130, 130, 130, 255 }, Color{ 110, 110, 110, 255 }, Color{ 90, 90, 90, 255 } });
    WriteSet(pack + "hatcolour/gold.png", { Color{ 240, 200, 40, 255 }, Color{ 220, 180, 30, 255 }, Color{ 200, 160, 20, 255 } });
    if (!small) WriteSet(pack + "hatcolour/black.png", { Color{ 10, 10, 10, 255 }, Color{ 30, 30, 30, 255 }, Color{ 50, 50, 50, 255 } });
    // Both eye sets share their second and third colours, so only the first colour tells them
    // apart.
    WriteSet(pack + "eyecolour/brown.png", { Color{ 90, 50, 20, 255 }, Color{ 250, 250, 250, 255 }, Color{ 0, 0, 0, 255 } });
    if (!small) WriteSet(pack + "eyecolour/blue.png", { Color{ 40, 90, 200, 255 }, Color{ 250, 250, 250, 255 }, Color{ 0, 0, 0, 255 } });
    return pack;
}

std::string PicksText(const ArtPack &pack, AvatarPicks picks)
{
    std::string text;
    // The result holds one name per choice, joined by commas with none trailing.
    for (size_t c = 0; c < pack.choices.size(); c++) {
        if (c > 0) text += ",";
        // A negative pick, meaning the layer is left out, prints as none. A pick of 0 or more
        // indexes that choice's files and must be below their count.
        text += (picks.pick[c] >= 0)? TraitName(pack.choices[c].files[picks.pick[c]]) : "none";
    }
    return text;
}
