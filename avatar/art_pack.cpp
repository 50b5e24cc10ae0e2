#include "avatar/art_pack.h"
#include <algorithm>
#include "avatar/palette_set.h"

// Sorts a list and its names together, by name
static void SortByName(std::vector<Image> &images, std::vector<std::string> &names)
{
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
    std::vector<Image> sortedImages;
    std::vector<std::string> sortedNames;
    for (size_t i : order) {
        sortedImages.push_back(images[i]);
        sortedNames.push_back(names[i]);
    }
    images.swap(sortedImages);
    names.swap(sortedNames);
}

// The square a layer covers when drawn from the top-left corner at its own size,
// clipped to the avatar: each pixel read as the image drawing does, whatever the format
static void AddLayerSquares(const std::vector<Image> &layers, std::vector<Color> &squares)
{
    squares.assign(layers.size()*AVATAR_PIXELS, BLANK);
    for (size_t i = 0; i < layers.size(); i++) {
        const Image &layer = layers[i];
        if ((layer.data == NULL) || (layer.width <= 0) || (layer.height <= 0) || (layer.format >= PIXELFORMAT_COMPRESSED_DXT1_RGB)) continue;
        int bytesPerPixel = GetPixelDataSize(1, 1, layer.format);
        int width = std::min(layer.width, AVATAR_SIZE);
        int height = std::min(layer.height, AVATAR_SIZE);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                unsigned char *pixel = (unsigned char *)layer.data + ((size_t)y*layer.width + x)*bytesPerPixel;
                squares[i*AVATAR_PIXELS + y*AVATAR_SIZE + x] = GetPixelColor(pixel, layer.format);
            }
        }
    }
}

ArtPack LoadArtPack(const std::string &resources)
{
    ArtPack pack = {};
    pack.library = LoadLayerLibraryFrom(resources, &pack.layerNames);
    std::vector<Image> palettes = LoadPaletteImages(resources + "palletes/", &pack.paletteNames);
    // Sorted by name, unlike the tool's folder order: a pick then means the same
    // avatar on every machine and file system
    SortByName(pack.library.body, pack.layerNames.body);
    SortByName(pack.library.eyes, pack.layerNames.eyes);
    SortByName(pack.library.nose, pack.layerNames.nose);
    SortByName(palettes, pack.paletteNames);
    for (Image image : palettes) {
        pack.strips.push_back(BuildPaletteStrip(image));
        UnloadImage(image);
    }
    AddLayerSquares(pack.library.body, pack.bodySquares);
    AddLayerSquares(pack.library.eyes, pack.eyesSquares);
    AddLayerSquares(pack.library.nose, pack.noseSquares);
    return pack;
}

void UnloadArtPack(ArtPack &pack)
{
    for (std::vector<Image> *list : { &pack.library.eyes, &pack.library.nose, &pack.library.body }) {
        for (Image image : *list) UnloadImage(image);
    }
    for (Image strip : pack.strips) UnloadImage(strip);
    pack = ArtPack{};
}

PickCounts CountPicks(const ArtPack &pack)
{
    return PickCounts{ (int)pack.library.body.size(), (int)pack.library.eyes.size(),
                       (int)pack.library.nose.size(), (int)pack.strips.size() };
}

bool HasAnyReadableLayer(const ArtPack &pack)
{
    return HasReadableLayer(pack.library.body) || HasReadableLayer(pack.library.eyes) || HasReadableLayer(pack.library.nose);
}
