/*
 * Turns the first count palette images of a source pack into a starter pack with a description
 * file. Each palette is cut into one colour set per role group, saved under that group's folder,
 * and the description text is saved last, after every set image.
 */
#include "pack/layered_starter.h"
#include <stdio.h>
#include <filesystem>
#include <vector>
#include "avatar/layer_encoding.h"
#include "avatar/pack_description.h"
#include "export/safe_file.h"
#include "pack/pack_files.h"

// The six groups cover indices 0 to 15 once each, with no gaps, and a group's set images are last
// - first + 1 pixels wide.
static const struct { const char *name; int first; int last; } ROLE_GROUPS[] = {
    { "outline", 0, 0 }, { "skin", 1, 3 }, { "hair", 4, 6 }, { "clothes", 7, 9 }, { "eyecolour", 10, 12 }, { "details", 13, 15 } };

std::string LayeredStarterNotes(void)
{
    return "\n"
           "This pack has a description file, layers.txt: it lists the layers in the order\n"
           "they are drawn and the colour groups that recolour them. Add a layer folder\n"
           "and a 'layer NAME' line (none=W lets it be left out); each colour group is a\n"
           "folder of colour sets, images as wide as the group's indices, whose top row\n"
           "gives their colours. vormikx64-batch and vormikx64-serve read such a pack; the\n"
           "desktop tool does not. Drawing in colour: --pack <this folder> --layer body\n"
           "in place of --palette, and --set skin=<a set> for other colours.\n";
}

bool WriteLayeredStarter(const std::string &target, const std::string &source, int count)
{
    bool exists = false;
    // Palettes are taken in the order ListPackFolder returns them; when there are fewer than
    // count, the run stops before any folder is made.
    std::vector<std::string> palettes = ListPackFolder(source + "palletes/", exists);
    if ((int)palettes.size() < count) {
        fprintf(stderr, "vormikx64-pack: %spalletes/ holds %d files, %d wanted\n", source.c_str(), (int)palettes.size(), count);
        return false;
    }
    std::string description = "# Drawn in this order\nlayer body\nlayer eyes\nlayer nose\n# Colour groups: each index of the layers takes its group's set\n";
    for (const auto &group : ROLE_GROUPS) {
        description += std::string("colours ") + group.name + " indices=" + std::to_string(group.first) + "-" + std::to_string(group.last) + "\n";
        // target is joined without a separator, so it is expected to end with a slash.
        std::filesystem::create_directories(target + group.name);
    }
    for (int p = 0; p < count; p++) {
        std::string problem;
        Image palette = LoadPackImage(source + "palletes/" + palettes[p], problem);
        if (palette.data == NULL) {
            fprintf(stderr, "vormikx64-pack: %spalletes/%s: %s\n", source.c_str(), palettes[p].c_str(), problem.c_str());
            return false;
        }
        std::vector<Color> colours = PaletteColours(palette);
        UnloadImage(palette);
        for (const auto &group : ROLE_GROUPS) {
            // The set starts black, so indices a short palette does not reach stay black: hair,
            // indices 4 to 6, becomes 3 pixels taken from colours[4] to colours[6].
            Image set = GenImageColor(group.last - group.first + 1, 1, BLACK);
            for (int i = group.first; i <= group.last; i++) {
                if (i < (int)colours.size()) ImageDrawPixel(&set, i - group.first, 0, colours[i]);
            }
            // Each group's set is named after its palette file, so the set names line up across
            // groups and one palette's colours can be chosen group by group.
            std::string path = target + group.name + "/" + palettes[p];
            bool saved = ExportImage(set, path.c_str());
            UnloadImage(set);
            if (!saved) {
                fprintf(stderr, "vormikx64-pack: cannot write %s\n", path.c_str());
                return false;
            }
        }
    }
    std::string reason;
    // Because every set image is saved first, the description is not written when an earlier image
    // fails to load or save.
    if (!SaveFileSafely(target + PACK_DESCRIPTION_FILE, (const unsigned char *)description.data(), (int)description.size(), &reason)) {
        fprintf(stderr, "vormikx64-pack: cannot write %s%s: %s\n", target.c_str(), PACK_DESCRIPTION_FILE, reason.c_str());
        return false;
    }
    return true;
}
