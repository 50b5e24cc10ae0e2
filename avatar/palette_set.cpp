#include "avatar/palette_set.h"
#include "avatar/layer_encoding.h"
#include "avatar/layer_library.h"
#include "avatar/recolour.h"
#include "avatar/trait_files.h"
#include "rlgl.h"

#define PALETTE_SHADER "resources/palette.fs"

PaletteSet MakePaletteSet(void)
{
    PaletteSet set = {};
    set.avatar = NULL;
    set.current = 0;
    std::string why;
    if (IsRegularFile(PALETTE_SHADER, &why)) set.shader = LoadShader(NULL, PALETTE_SHADER);
    else TraceLog(LOG_WARNING, "SHADER: [%s] Not loaded: %s", PALETTE_SHADER, why.c_str());
    // A shader that does not compile comes back as no program at all, which
    // draws nothing: raylib's default one stands in, as for a missing file
    if (set.shader.id == 0) {
        UnloadShader(set.shader);
        set.shader = LoadShader(NULL, NULL);
    }
    return set;
}

Image BuildPaletteStrip(Image image)
{
    std::vector<Color> colors = PaletteColours(image);
    Image strip = GenImageColor(image.width, 1, BLACK);
    for (size_t i = 0; i < colors.size(); i++) ImageDrawPixel(&strip, (int)i, 0, colors[i]);
    return strip;
}

Image GenBuiltInPalette(void)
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

std::vector<Image> LoadPaletteImages(const std::string &folder)
{
    // The whole list is made before the first file is loaded
    std::vector<std::string> paths = ListFolderFiles(folder);
    std::vector<Image> images;
    for (const std::string &path : paths) images.push_back(LoadEntryImage(path));
    if (images.empty()) {
        TraceLog(LOG_WARNING, "PALETTE: [%s] No palettes found, using a built-in grey palette", folder.c_str());
        images.push_back(GenBuiltInPalette());
    }
    return images;
}

void LoadPaletteSet(PaletteSet &set)
{
    for (Image image : LoadPaletteImages("resources/palletes/")) AddPalette(set, image);
    set.avatarTexture = LoadTextureFromImage(*set.avatar);
    if (set.shader.id == rlGetShaderIdDefault()) {
        TraceLog(LOG_WARNING, "SHADER: [%s] No palette shader: avatars are recoloured on the CPU", PALETTE_SHADER);
        set.recolouredTexture = LoadTextureFromImage(*set.avatar);
    }
}

void UpdateRecolouredTexture(const PaletteSet &set)
{
    Image recoloured = ImageCopy(*set.avatar);
    Image strip = BuildPaletteStrip(set.paletteImages[set.current]);
    RecolourImage(&recoloured, strip);
    UpdateTexture(set.recolouredTexture, recoloured.data);
    UnloadImage(strip);
    UnloadImage(recoloured);
}

void UnloadPaletteSet(PaletteSet &set)
{
    // stripTexture is the last element of stripTextures: released once, here
    for (Texture2D texture : set.stripTextures) UnloadTexture(texture);
    for (Image image : set.paletteImages) UnloadImage(image);
    UnloadTexture(set.avatarTexture);
    if (set.recolouredTexture.id != 0) UnloadTexture(set.recolouredTexture);
    UnloadImage(*set.avatar);
    UnloadImage(set.strip);
    UnloadShader(set.shader);
}
