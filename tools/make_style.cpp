// Writes the faces style into a folder (deterministic: the same files every
// run): a folder of traits per layer, a folder of colour sets per group,
// layers.txt, and rules.txt with a rule for every pair of traits that clash.
#include <stdio.h>
#include <string>
#include <vector>
#include "raylib.h"
#include "tools/style_art.h"
#include "tools/style_clash.h"
#include "tools/style_colours.h"

static void WriteText(const std::string &path, const std::string &text)
{
    // Binary mode writes the text byte for byte. On failure the message is printed and the program
    // carries on.
    FILE *file = fopen(path.c_str(), "wb");
    if (file == NULL) {
        fprintf(stderr, "make_style: cannot write %s\n", path.c_str());
        return;
    }
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

// Appends one list per layer to masks, so masks must be empty on entry for masks[l][t] to be layer
// l's trait t, which ClashRules relies on.
static std::string WriteLayers(const std::string &root, std::vector<std::vector<LayerMask>> &masks)
{
    std::string text;
    for (int l = 0; l < FACES_LAYER_COUNT; l++) {
        const FacesLayer &layer = FACES_LAYERS[l];
        MakeDirectory((root + layer.name).c_str());
        masks.emplace_back();
        for (int t = 0; t < layer.count; t++) {
            // The grid supplies both the mask kept for the clash rules and the PNG named after the
            // trait.
            IndexGrid grid = layer.draw(t);
            masks.back().push_back(MaskOfGrid(grid));
            Image image = GridToImage(grid);
            ExportImage(image, (root + layer.name + "/" + layer.traits[t] + ".png").c_str());
            UnloadImage(image);
        }
        text += std::string("layer ") + layer.name;
        // none= is written only for a positive count.
        if (layer.none > 0) text += " none=" + std::to_string(layer.none);
        text += "\n";
    }
    return text;
}

static std::string WriteGroups(const std::string &root)
{
    std::string text;
    for (const FacesGroup &group : FACES_GROUPS) {
        MakeDirectory((root + group.name).c_str());
        // A group covers palette indices first..last inclusive, with one pixel per index, so each
        // colour set is a width-by-1 image.
        int width = group.last - group.first + 1;
        for (int s = 0; s < group.count; s++) {
            Image image = GenImageColor(width, 1, BLANK);
            for (int i = 0; i < width; i++) ImageDrawPixel(&image, i, 0, group.sets[s].colours[i]);
            ExportImage(image, (root + group.name + "/" + group.sets[s].name + ".png").c_str());
            UnloadImage(image);
        }
        text += std::string("colours ") + group.name + " indices=" + std::to_string(group.first);
        // A single index is written as indices=N, and a range as indices=first-last.
        if (group.last > group.first) text += "-" + std::to_string(group.last);
        if (group.forLayers != NULL) text += std::string(" for=") + group.forLayers;
        text += "\n";
    }
    return text;
}

// One rule for each pair of traits of two layers that FindClash refuses
static std::string ClashRules(const std::vector<std::vector<LayerMask>> &masks, int &count)
{
    std::string text = "# Written by tools/make_style: every pair of traits that clash\n";
    for (int lower = 0; lower < FACES_LAYER_COUNT; lower++) {
        // upper starts past lower, so each pair of layers is checked once, in drawing order, and
        // traits of the same layer are never paired.
        for (int upper = lower + 1; upper < FACES_LAYER_COUNT; upper++) {
            const FacesLayer &a = FACES_LAYERS[lower];
            const FacesLayer &b = FACES_LAYERS[upper];
            for (int i = 0; i < a.count; i++) {
                for (int j = 0; j < b.count; j++) {
                    const char *why = FindClash(a.name, masks[lower][i], b.name, masks[upper][j]);
                    if (why == NULL) continue;
                    // Each line reads "never A=x B=y    # reason", with the lower layer first.
                    text += std::string("never ") + a.name + "=" + a.traits[i] + " " + b.name + "=" + b.traits[j] + "    # " + why + "\n";
                    count++;
                }
            }
        }
    }
    return text;
}

int main(int argc, char **argv)
{
    SetTraceLogLevel(LOG_WARNING);
    // Defaults to styles/faces; the root folder is made before the layer and group folders inside
    // it.
    std::string root = std::string((argc > 1)? argv[1] : "styles/faces") + "/";
    MakeDirectory(root.c_str());
    std::vector<std::vector<LayerMask>> masks;
    std::string description = "# The faces style, written by tools/make_style: layers in drawing order, then colour groups\n";
    // Layers must be written first because they fill masks, which the rules need.
    description += WriteLayers(root, masks);
    description += WriteGroups(root);
    description += "rules rules.txt\n";
    WriteText(root + "layers.txt", description);
    // ClashRules adds to this count, so it must start at zero.
    int rules = 0;
    WriteText(root + "rules.txt", ClashRules(masks, rules));
    printf("%d rules\n", rules);
    return 0;
}
