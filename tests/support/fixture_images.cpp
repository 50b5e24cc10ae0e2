/*
 * Builds raylib images and text files for fixtures and compares colours. It also renders a name's
 * avatar from the repository's art pack to give reference pixels.
 */
#include "tests/support/fixture_images.h"
#include <stdio.h>
#include "avatar/avatar_render.h"
#include "avatar/name_picks.h"
#include "tests/support/app_driver.h"

Image SolidImage(int width, int height, Color color)
{
    return GenImageColor(width, height, color);
}

Image RowImage(const std::vector<Color> &colors, int width, Color padding)
{
    Image image = GenImageColor(width, 1, padding);
    // Colours past width are dropped, and cells after the last colour keep padding.
    for (int i = 0; i < (int)colors.size() && i < width; i++) ImageDrawPixel(&image, i, 0, colors[i]);
    return image;
}

void WritePng(const std::string &path, Image image)
{
    ExportImage(image, path.c_str());
    UnloadImage(image);
}

void WriteText(const std::string &path, const std::string &text)
{
    FILE *file = fopen(path.c_str(), "w");
    fputs(text.c_str(), file);
    fclose(file);
}

Color PixelAt(Image image, int x, int y)
{
    return GetImageColor(image, x, y);
}

Color IndexColor(int index)
{
    // Index 0 gives grey 8 and index 12 gives 200. The value fits a byte up to index 15, which
    // gives 248.
    unsigned char grey = (unsigned char)(16*index + 8);
    return Color{ grey, grey, grey, 255 };
}

bool SameColor(Color a, Color b)
{
    return (a.r == b.r) && (a.g == b.g) && (a.b == b.b) && (a.a == b.a);
}

std::vector<Color> NamedAvatarPixels(const std::string &name)
{
    ArtPack pack = LoadArtPack(RepoResources() + "/");
    // The square starts fully BLANK at AVATAR_PIXELS entries, and RenderAvatarPixels writes into
    // it. The pack is unloaded only after rendering.
    std::vector<Color> square(AVATAR_PIXELS, BLANK);
    RenderAvatarPixels(pack, PickNamedAvatar(name, CountPicks(pack)), square.data());
    UnloadArtPack(pack);
    return square;
}
