/*
 * Rewrites the resource pack's body, eyes and nose pictures into one stress kind and copies the
 * palettes unchanged. MakeStressPack finds the kind by its position in STRESS_NAMES, then passes
 * each non-transparent pixel through StressPixel, with Mix supplying repeatable noise.
 */
#include "bench/stress_pack.h"
#include <filesystem>
#include <vector>
#include "avatar/layer_encoding.h"
#include "avatar/trait_files.h"

enum StressKind { STRESS_NOISE, STRESS_GRADIENTS, STRESS_COLOURS256, STRESS_KINDS };
// The order must follow StressKind, because the lookup turns a name's position into the kind.
static const char *STRESS_NAMES[STRESS_KINDS] = { "noise", "gradients", "colours256" };

// The same numbers on every run: the figures compare runs
static uint32_t Mix(uint32_t value)
{
    value ^= value >> 16;
    value *= 0x7feb352dU;
    value ^= value >> 15;
    value *= 0x846ca68bU;
    return value ^ (value >> 16);
}

// A drawn pixel of trait t of a layer, made hard in the kind's way
static Color StressPixel(StressKind kind, Color pixel, int x, int y, uint32_t trait)
{
    // For pictures up to 64 by 64, y*64 + x stays below 4096, so each pixel of each trait hashes a
    // distinct input.
    uint32_t noise = Mix(trait*4096u + (uint32_t)(y*64 + x));
    if (kind == STRESS_NOISE) {
        unsigned char grey = IndexGrey((int)(noise%16));
        return Color{ grey, grey, grey, 255 };
    }
    // Coverage runs diagonally over 40..255 and shifts by 7 per trait.
    if (kind == STRESS_GRADIENTS) return Color{ pixel.r, pixel.g, pixel.b, (unsigned char)(40 + (x*3 + y*2 + (int)trait*7)%216) };
    unsigned char grey = IndexGrey((x + y/4)%16);
    // Sixteen indices times sixteen coverage steps (15 to 255) give the 256 colours. Pixel (0, 0),
    // for example, gets index 0 at alpha 15.
    return Color{ grey, grey, grey, (unsigned char)(15 + 16*((x/4 + y)%16)) };
}

bool MakeStressPack(const std::string &resources, const std::string &folder, const std::string &kind)
{
    int k = 0;
    while ((k < STRESS_KINDS) && (kind != STRESS_NAMES[k])) k++;
    if (k == STRESS_KINDS) return false;
    SetTraceLogLevel(LOG_ERROR);
    std::error_code failed;
    std::filesystem::create_directories(folder + "palletes", failed);
    std::filesystem::copy(resources + "palletes", folder + "palletes", std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive, failed);
    if (failed) return false;
    uint32_t trait = 0;
    for (const char *layer : { "body", "eyes", "nose" }) {
        std::string from = resources + layer + "/", to = folder + layer + "/";
        std::filesystem::create_directories(to, failed);
        bool exists = false;
        for (const std::string &file : ListPackFolder(from, exists)) {
            std::string problem;
            Image image = LoadTraitImage(from + file, problem);
            if (image.data == NULL) continue;
            // Converted so the data can be walked as Color values.
            ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
            Color *pixels = (Color *)image.data;
            // Counts across all three layers starting from 1, so pictures in different layers get
            // different numbers.
            trait++;
            for (int y = 0; y < image.height; y++) {
                for (int x = 0; x < image.width; x++) {
                    Color &pixel = pixels[y*image.width + x];
                    // Fully transparent pixels stay untouched, so every trait keeps its outline.
                    if (pixel.a != 0) pixel = StressPixel((StressKind)k, pixel, x, y, trait);
                }
            }
            bool saved = ExportImage(image, (to + file).c_str());
            UnloadImage(image);
            if (!saved) return false;
        }
    }
    return true;
}
