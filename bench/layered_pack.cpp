/*
 * Draws a synthetic pack of ten layers with six grey-index traits each, cuts five colour groups
 * out of the resource palettes, and writes a layers.txt describing both. The description text
 * grows alongside the files and is written last, so any failed export returns before a layers.txt
 * exists. DrawTrait chooses a shape by layer and shifts it by trait number. Grey turns a palette
 * index into its opaque grey through IndexGrey.
 */
#include "bench/layered_pack.h"
#include <stdio.h>
#include <filesystem>
#include <vector>
#include "avatar/layer_encoding.h"
#include "avatar/trait_files.h"

#define BENCH_TRAITS 6

static Color Grey(int index)
{
    unsigned char level = IndexGrey(index);
    return Color{ level, level, level, 255 };
}

// Trait t of a layer: shapes of the sizes real art has (a background fills the
// square, glasses cover a strip), moved a little from trait to trait
static void DrawTrait(Image *image, int layer, int t)
{
    // The layer number follows LAYERS in MakeBenchLayeredPack, and the default case serves layer
    // 9. Traits change size: the head radius grows from 18 to 23, and the clothes widen by 2 per
    // trait around x = 32.
    switch (layer) {
    case 0: ImageDrawRectangle(image, 0, 0, 64, 64, Grey(15 - t%2)); break;
    case 1: ImageDrawCircle(image, 32, 30 + t%3, 18 + t, Grey(1 + t%3)); ImageDrawCircleLines(image, 32, 30 + t%3, 18 + t, Grey(0)); break;
    case 2: ImageDrawRectangle(image, 10 - t, 48, 44 + 2*t, 16, Grey(7 + t%3)); break;
    case 3: ImageDrawCircle(image, 25, 28, 3 + t%2, Grey(10 + t%3)); ImageDrawCircle(image, 39, 28, 3 + t%2, Grey(10 + t%3)); break;
    case 4: ImageDrawRectangle(image, 30, 32, 4, 5 + t%3, Grey(2)); break;
    case 5: ImageDrawRectangle(image, 26 - t, 40, 12 + 2*t, 2 + t%2, Grey(14)); break;
    case 6: ImageDrawRectangle(image, 12, 8 + t, 40, 10 + 2*t, Grey(4 + t%3)); break;
    case 7: ImageDrawRectangle(image, 18, 25, 28, 2, Grey(13)); ImageDrawCircleLines(image, 25, 28, 5, Grey(13)); break;
    case 8: ImageDrawRectangle(image, 14 + t, 0, 36 - 2*t, 10 + t, Grey(7 + t%3)); break;
    default: ImageDrawCircle(image, 12, 34, 2 + t%2, Grey(14)); ImageDrawCircle(image, 52, 34, 2 + t%2, Grey(14)); break;
    }
}

bool MakeBenchLayeredPack(const std::string &resources, const std::string &folder)
{
    static const char *LAYERS[10] = { "background", "head", "clothes", "eyes", "nose", "mouth", "hair", "glasses", "hat", "earrings" };
    static const struct { const char *name; int first; int last; } GROUPS[5] = {
        { "skintone", 0, 3 }, { "haircolour", 4, 6 }, { "clothing", 7, 9 }, { "eyecolour", 10, 12 }, { "accents", 13, 15 } };
    // Keeps raylib's message for every exported file out of the benchmark's output.
    SetTraceLogLevel(LOG_ERROR);
    std::string description;
    for (int layer = 0; layer < 10; layer++) {
        std::string path = folder + LAYERS[layer] + "/";
        std::filesystem::create_directories(path);
        // Glasses, hats and earrings are left out of most avatars
        description += std::string("layer ") + LAYERS[layer] + ((layer >= 7)? " none=12\n" : "\n");
        for (int t = 0; t < BENCH_TRAITS; t++) {
            Image image = GenImageColor(64, 64, BLANK);
            DrawTrait(&image, layer, t);
            char name[32] = "";
            snprintf(name, sizeof(name), "%s_%02d.png", LAYERS[layer], t);
            bool saved = ExportImage(image, (path + name).c_str());
            UnloadImage(image);
            if (!saved) return false;
        }
    }
    bool exists = false;
    std::vector<std::string> palettes = ListPackFolder(resources + "palletes/", exists);
    for (const auto &group : GROUPS) {
        std::string path = folder + group.name + "/";
        std::filesystem::create_directories(path);
        // Each group adds a line such as "colours haircolour indices=4-6".
        description += std::string("colours ") + group.name + " indices=" + std::to_string(group.first) + "-" + std::to_string(group.last) +
                       "\n";
        for (const std::string &palette : palettes) {
            std::string problem;
            Image source = LoadTraitImage(resources + "palletes/" + palette, problem);
            // A palette that fails to load is skipped and does not stop the pack.
            if (source.data == NULL) continue;
            std::vector<Color> colours = PaletteColours(source);
            UnloadImage(source);
            // The set has one pixel per index: haircolour 4-6 gives a 3 by 1 image whose pixel 0
            // is palette colour 4. Any index past the palette's end stays black.
            Image set = GenImageColor(group.last - group.first + 1, 1, BLACK);
            for (int i = group.first; (i <= group.last) && (i < (int)colours.size()); i++) ImageDrawPixel(&set, i - group.first, 0, colours[i]);
            bool saved = ExportImage(set, (path + palette).c_str());
            UnloadImage(set);
            if (!saved) return false;
        }
    }
    FILE *file = fopen((folder + "layers.txt").c_str(), "w");
    if (file == NULL) return false;
    fputs(description.c_str(), file);
    return fclose(file) == 0;
}
