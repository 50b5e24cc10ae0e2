#include "avatar/palette_set.h"
#include "avatar/layer_encoding.h"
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
    std::vector<Color> colors = PaletteColours(image);
    Image strip = GenImageColor(image.width, 1, BLACK);
    for (size_t i = 0; i < colors.size(); i++) ImageDrawPixel(&strip, (int)i, 0, colors[i]);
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

std::vector<Image> LoadPaletteImages(const std::string &folder, std::vector<std::string> *names)
{
    // The whole list is made before the first file is loaded
    std::vector<std::string> paths = ListFolderFiles(folder);
    std::vector<Image> images;
    for (const std::string &path : paths) {
        images.push_back(LoadImage(path.c_str()));
        if (names != NULL) names->push_back(EntryName(folder, path));
    }
    if (images.empty()) {
        TraceLog(LOG_WARNING, "PALETTE: [%s] No palettes found, using a built-in grey palette", folder.c_str());
        images.push_back(GenFallbackPalette());
        if (names != NULL) names->push_back("(built-in grey)");
    }
    return images;
}

void LoadPaletteSet(PaletteSet &set)
{
    for (Image image : LoadPaletteImages("resources/palletes/")) AddPalette(set, image);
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
