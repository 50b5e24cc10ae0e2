/*
 * Converts layer images between an artist's palette colours and index greys, changing the pixels
 * in place. ConvertLayers first gets the palette, either from a described pack's layer and sets
 * (which also limit the usable indices) or from a palette image. It then makes the output folder
 * and runs ConvertFile on each input. ConvertImage maps every covered pixel through MapPixel and
 * gathers the colours it cannot map as strays. A file with any stray is reported colour by colour
 * and not written, and the run moves on to the next file.
 */
#include "pack/pack_convert.h"
#include <stdio.h>
#include <filesystem>
#include <map>
#include "avatar/layer_encoding.h"
#include "pack/group_palette.h"
#include "pack/pack_files.h"

// Pixels of one colour a conversion could not map: how many, and the first one
struct Stray {
    Color colour;
    int count;
    int x;
    int y;
};

struct Conversion {
    std::vector<Stray> strays;      // In order of first appearance
    int moved;                      // Pixels mapped to the nearest palette colour
};

static bool SameRgb(Color a, Color b)
{
    return (a.r == b.r) && (a.g == b.g) && (a.b == b.b);
}

// Whether import may give index i: a pack's layer takes only the indices its groups colour
static bool Usable(const std::vector<bool> &covered, int i)
{
    // An empty covered, meaning no pack was given, lets every index through.
    return covered.empty() || covered[i];
}

// Uses squared RGB distance and ignores alpha. The strict < keeps the lower index on a tie:
// (10,10,10) is 300 from both (0,0,0) at index 0 and (20,20,20) at index 1, so it becomes 0.
// Returns -1 when no index is usable.
static int NearestColour(Color colour, const std::vector<Color> &palette, const std::vector<bool> &covered)
{
    int best = -1;
    int bestDistance = 0x7fffffff;
    for (int i = 0; i < (int)palette.size(); i++) {
        if (!Usable(covered, i)) continue;
        int dr = colour.r - palette[i].r;
        int dg = colour.g - palette[i].g;
        int db = colour.b - palette[i].b;
        int distance = dr*dr + dg*dg + db*db;
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// The palette index of a colour drawn by an artist; -1 when it is not in the palette
static int ImportIndex(Color colour, const std::vector<Color> &palette, const std::vector<bool> &covered, bool nearest, int &moved)
{
    // An exact RGB match wins before any distance is measured, and only pixels mapped by nearest
    // colour add to moved.
    for (int i = 0; i < (int)palette.size(); i++) if (Usable(covered, i) && SameRgb(colour, palette[i])) return i;
    if (!nearest) return -1;
    int index = NearestColour(colour, palette, covered);
    if (index >= 0) moved++;
    return index;
}

// Maps one covered pixel; false when it has no counterpart. Alpha is the layer's either way
static bool MapPixel(Color in, const ConvertOptions &options, const std::vector<Color> &palette, int &moved, Color &out)
{
    // Import keeps the pixel's alpha and replaces its RGB with the grey of its index. Paint needs
    // an exact index grey whose index lies inside the palette, and drops the palette colour's own
    // alpha.
    if (options.direction == CONVERT_IMPORT) {
        int index = ImportIndex(in, palette, options.covered, options.nearest, moved);
        if (index < 0) return false;
        unsigned char grey = IndexGrey(index);
        out = Color{ grey, grey, grey, in.a };
        return true;
    }
    if (!IsIndexGrey(in) || (PixelIndex(in) >= (int)palette.size())) return false;
    Color colour = palette[PixelIndex(in)];
    out = Color{ colour.r, colour.g, colour.b, in.a };
    return true;
}

static Conversion ConvertImage(Image image, const ConvertOptions &options, const std::vector<Color> &palette)
{
    Conversion conversion = {};
    // Strays are keyed by RGB alone, so one colour seen at several alphas counts as one stray,
    // keeping the first position and colour seen.
    std::map<unsigned int, size_t> strayOf;
    Color *pixels = (Color *)image.data;
    for (int i = 0; i < image.width*image.height; i++) {
        // Uncovered pixels are kept as they are, so a round trip gives back the very bytes
        if (pixels[i].a == 0) continue;
        Color out = pixels[i];
        // Mapped pixels are written back at once, so the image changes even when a later stray
        // means it will not be saved.
        if (MapPixel(pixels[i], options, palette, conversion.moved, out)) {
            pixels[i] = out;
            continue;
        }
        Color c = pixels[i];
        unsigned int key = ((unsigned int)c.r << 16) | ((unsigned int)c.g << 8) | c.b;
        if (strayOf.count(key) == 0) {
            strayOf[key] = conversion.strays.size();
            conversion.strays.push_back(Stray{ c, 0, i%image.width, i/image.width });
        }
        conversion.strays[strayOf[key]].count++;
    }
    return conversion;
}

static void ReportStray(const std::string &file, const Stray &stray, ConvertDirection direction, int paletteSize)
{
    Color c = stray.colour;
    std::string what;
    if (direction == CONVERT_IMPORT) what = "is not in the palette";
    else if (!IsIndexGrey(c)) what = "is not an index grey (R = G = B = 16 x index + 8)";
    else what = "is index " + std::to_string(PixelIndex(c)) + " (" + IndexRole(PixelIndex(c)) + "), past the palette's " +
                std::to_string(paletteSize) + " colours";
    fprintf(stderr, "vormikx64-pack: %s: colour #%02X%02X%02X %s: %d pixel%s, first (%d, %d)\n", file.c_str(), c.r, c.g, c.b,
            what.c_str(), stray.count, (stray.count == 1)? "" : "s", stray.x, stray.y);
}

// Converts and writes one file; false when it was not written
static bool ConvertFile(const std::string &file, const ConvertOptions &options, const std::vector<Color> &palette)
{
    std::string problem;
    Image image = LoadPackImage(file, problem);
    if (image.data == NULL) {
        fprintf(stderr, "vormikx64-pack: %s: %s\n", file.c_str(), problem.c_str());
        return false;
    }
    Conversion conversion = ConvertImage(image, options, palette);
    for (const Stray &stray : conversion.strays) ReportStray(file, stray, options.direction, (int)palette.size());
    // The output keeps only the input's stem: a.png and other/a.gif both go to out/a.png, and
    // without force the second is refused as already there.
    std::string path = ConvertedPath(options.out, file);
    // && skips the write when any stray was found, so a partly mapped image never reaches disk.
    bool written = conversion.strays.empty() && WritePackImage(path, image, options.force, problem);
    UnloadImage(image);
    if (!conversion.strays.empty()) {
        fprintf(stderr, "vormikx64-pack: %s: not written%s\n", file.c_str(),
                (options.direction == CONVERT_IMPORT)? " (--nearest maps such colours to the closest palette colour)" : "");
        return false;
    }
    if (!written) {
        fprintf(stderr, "vormikx64-pack: %s: %s\n", path.c_str(), problem.c_str());
        return false;
    }
    printf("%s -> %s", file.c_str(), path.c_str());
    if (conversion.moved > 0) printf(" (%d pixel%s moved to the nearest palette colour)", conversion.moved, (conversion.moved == 1)? "" : "s");
    printf("\n");
    return true;
}

int ConvertLayers(const ConvertOptions &asked)
{
    // A working copy, because a pack fills covered.
    ConvertOptions options = asked;
    std::string problem;
    std::vector<Color> palette;
    if (!options.pack.empty()) {
        if (!LayerPaletteOfPack(options.pack, options.layer, options.sets, palette, options.covered, problem)) {
            fprintf(stderr, "vormikx64-pack: %s\n", problem.c_str());
            return 2;
        }
    } else {
        Image paletteImage = LoadPackImage(options.palette, problem);
        if (paletteImage.data == NULL) {
            fprintf(stderr, "vormikx64-pack: --palette %s: %s\n", options.palette.c_str(), problem.c_str());
            return 2;
        }
        palette = PaletteColours(paletteImage);
        UnloadImage(paletteImage);
    }
    std::error_code error;
    // The error from create_directories is not checked here; the is_directory test that follows
    // decides, so an existing folder also passes.
    std::filesystem::create_directories(std::filesystem::u8path(options.out), error);
    if (!std::filesystem::is_directory(std::filesystem::u8path(options.out), error)) {
        fprintf(stderr, "vormikx64-pack: cannot make the folder %s\n", options.out.c_str());
        return 2;
    }
    int failed = 0;
    // A failed file does not stop the others; every file is tried and each failure is counted.
    for (const std::string &file : options.files) if (!ConvertFile(file, options, palette)) failed++;
    if (failed > 0) fprintf(stderr, "vormikx64-pack: %d of %d files not written\n", failed, (int)options.files.size());
    return (failed > 0)? 1 : 0;
}
