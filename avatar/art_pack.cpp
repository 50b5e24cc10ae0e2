#include "avatar/art_pack.h"
#include <stdio.h>
#include <algorithm>
#include "avatar/palette_set.h"
#include "avatar/trait_files.h"
#include "avatar/traits.h"
// Header-only: the same code in the Linux and the Windows build
#define XXH_INLINE_ALL
#include <xxhash.h>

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

// The built-in palette's name in lists of file names
#define BUILT_IN_PALETTE "(built-in grey)"

// Reads the traits of one folder in file name order into images and names; the
// digest takes each trait's bytes, the skipped list every other entry
static void LoadTraitFolder(const std::string &resources, const char *folder, std::vector<Image> &images, std::vector<std::string> &names,
                            ArtPack &pack, XXH64_state_t *digest)
{
    bool exists = false;
    std::vector<unsigned char> bytes;
    for (const std::string &name : ListPackFolder(resources + folder, exists)) {
        std::string path = resources + folder + name;
        std::string problem;
        Image image = ReadRegularFile(path, bytes, problem)? DecodeTraitImage(path, bytes, problem) : Image{};
        if (image.data == NULL) {
            pack.skipped.push_back(std::string(folder) + name + ": " + problem);
            continue;
        }
        images.push_back(image);
        names.push_back(name);
        std::string header = std::string(folder) + name + "\n" + std::to_string(bytes.size()) + "\n";
        XXH64_update(digest, header.data(), header.size());
        XXH64_update(digest, bytes.data(), bytes.size());
    }
}

ArtPack LoadArtPack(const std::string &resources)
{
    ArtPack pack = {};
    XXH64_state_t *digest = XXH64_createState();
    XXH64_reset(digest, 0);
    // Sorted by name, unlike the tool's folder order: a pick then means the same
    // avatar on every machine and file system
    LoadTraitFolder(resources, "body/", pack.library.body, pack.layerNames.body, pack, digest);
    LoadTraitFolder(resources, "eyes/", pack.library.eyes, pack.layerNames.eyes, pack, digest);
    LoadTraitFolder(resources, "nose/", pack.library.nose, pack.layerNames.nose, pack, digest);
    std::vector<Image> palettes;
    LoadTraitFolder(resources, "palletes/", palettes, pack.paletteNames, pack, digest);
    pack.digest = XXH64_digest(digest);
    XXH64_freeState(digest);
    // Every pick needs a palette
    if (palettes.empty()) {
        palettes.push_back(GenBuiltInPalette());
        pack.paletteNames.push_back(BUILT_IN_PALETTE);
    }
    for (Image image : palettes) {
        pack.strips.push_back(BuildPaletteStrip(image));
        UnloadImage(image);
    }
    AddLayerSquares(pack.library.body, pack.bodySquares);
    AddLayerSquares(pack.library.eyes, pack.eyesSquares);
    AddLayerSquares(pack.library.nose, pack.noseSquares);
    return pack;
}

void PrintSkippedEntries(const char *program, const std::string &resources, const ArtPack &pack)
{
    for (const std::string &entry : pack.skipped) fprintf(stderr, "%s: %s%s; skipped\n", program, resources.c_str(), entry.c_str());
}

const std::vector<std::string> &TraitFilesOf(const ArtPack &pack, int layer)
{
    const std::vector<std::string> *files[PICK_LAYERS] = { &pack.layerNames.body, &pack.layerNames.eyes, &pack.layerNames.nose,
                                                          &pack.paletteNames };
    return *files[layer];
}

std::string PackWeightsRefusal(const ArtPack &pack, const std::string &resources)
{
    std::vector<std::string> files[PICK_LAYERS];
    for (int layer = 0; layer < PICK_LAYERS; layer++) files[layer] = TraitFilesOf(pack, layer);
    std::vector<double> weights[PICK_LAYERS];
    std::vector<WeightProblem> problems = ReadLayerWeights(files, NULL, weights);
    return problems.empty()? std::string() : resources + problems[0].file + ": " + problems[0].message;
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
