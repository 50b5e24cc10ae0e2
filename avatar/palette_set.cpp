#include "avatar/palette_set.h"
#include "avatar/layer_library.h"

PaletteSet MakePaletteSet(void)
{
    PaletteSet set = {};
    set.avatar = NULL;
    set.current = 0;
    set.shader = LoadShader(NULL, "resources/palette.fs");
    return set;
}

Image BuildPaletteStrip(Image image)
{
    int colorCount = 0;
    Color *colors = LoadImagePalette(image, MAX_PALETTE_COLORS, &colorCount);
    Image strip = GenImageColor(image.width, 1, BLACK);
    for (int i = 0; i < colorCount; i++) ImageDrawPixel(&strip, i, 0, colors[i]);
    UnloadImagePalette(colors);
    return strip;
}

// Used when the palette folder gives nothing: a grey ramp, so the avatar still shows
static Image GenFallbackPalette(void)
{
    Image image = GenImageColor(MAX_PALETTE_COLORS, 1, BLACK);
    for (int i = 0; i < MAX_PALETTE_COLORS; i++) {
        unsigned char grey = (unsigned char)(i*255/(MAX_PALETTE_COLORS - 1));
        ImageDrawPixel(&image, i, 0, Color{ grey, grey, grey, 255 });
    }
    return image;
}

static void AddPalette(PaletteSet &set, Image image)
{
    set.paletteImages.push_back(image);
    // Only the last strip is kept by the record; earlier ones go as soon as their texture exists
    if (!set.stripTextures.empty()) UnloadImage(set.strip);
    set.strip = BuildPaletteStrip(image);
    set.stripTexture = LoadTextureFromImage(set.strip);
    set.stripTextures.push_back(set.stripTexture);
}

void LoadPaletteSet(PaletteSet &set)
{
    const char *folder = "resources/palletes/";
    std::vector<std::string> paths = ListFolderFiles(folder);
    for (const std::string &path : paths) AddPalette(set, LoadImage(path.c_str()));

    if (set.stripTextures.empty()) {
        TraceLog(LOG_WARNING, "PALETTE: [%s] No palettes found, using a built-in grey palette", folder);
        AddPalette(set, GenFallbackPalette());
    }

    set.avatarTexture = LoadTextureFromImage(*set.avatar);
}

void UnloadPaletteSet(PaletteSet &set)
{
    // stripTexture is the last element of stripTextures: released once, here
    for (Texture2D texture : set.stripTextures) UnloadTexture(texture);
    for (Image image : set.paletteImages) UnloadImage(image);
    UnloadTexture(set.avatarTexture);
    UnloadImage(*set.avatar);
    UnloadImage(set.strip);
    UnloadShader(set.shader);
}
