/*
 * Turns trait file names into trait names and weights. TraitName and ReadTraitWeight both split at
 * the last '#'. ReadLayerWeights gives every file of every layer a weight, then checks whole
 * layers, and it collects each problem instead of stopping at the first.
 */
#include "avatar/traits.h"
#include <math.h>

const char *PICK_LAYER_FOLDERS[PICK_LAYERS] = { "body/", "eyes/", "nose/", "palletes/" };

std::string TraitName(const std::string &fileName)
{
    // The last '#' counts, so "a#b#2.png" is trait "a#b".
    size_t hash = fileName.rfind('#');
    if (hash != std::string::npos) return fileName.substr(0, hash);
    // A leading dot belongs to the name, it starts no extension
    size_t dot = fileName.rfind('.');
    // Without '#', only the last extension goes: "wizard.v2.png" is "wizard.v2".
    return ((dot != std::string::npos) && (dot > 0))? fileName.substr(0, dot) : fileName;
}

bool ReadTraitWeight(const std::string &fileName, double &weight)
{
    size_t hash = fileName.rfind('#');
    if (hash == std::string::npos) {
        weight = 1.0;
        return true;
    }
    // Digits, then optionally '.' and digits, up to the extension; parsed by hand
    // so that no locale turns "0.5" into a different number
    size_t at = hash + 1;
    double value = 0.0;
    int digits = 0;
    while ((at < fileName.size()) && (fileName[at] >= '0') && (fileName[at] <= '9')) {
        value = value*10.0 + (fileName[at++] - '0');
        digits++;
    }
    // A '.' counts as a decimal point only when a digit follows it. In "wizard#5.png", 5 is read,
    // the '.' before 'p' is left, and ".png" is the extension, so the weight is 5.
    // "wizard#0.5.png" gives 0.5.
    if ((at + 1 < fileName.size()) && (fileName[at] == '.') && (fileName[at + 1] >= '0') && (fileName[at + 1] <= '9')) {
        at++;
        double scale = 0.1;
        while ((at < fileName.size()) && (fileName[at] >= '0') && (fileName[at] <= '9')) {
            value += scale*(fileName[at++] - '0');
            scale /= 10.0;
            digits++;
        }
    }
    // What is left may only be the extension
    bool extension = (at == fileName.size()) || ((fileName[at] == '.') && (fileName.find('.', at + 1) == std::string::npos));
    // A run of digits can overflow to infinity; huge weights would overflow products
    if ((digits == 0) || !extension || !isfinite(value) || (value > MAX_TRAIT_WEIGHT)) return false;
    // The weight is written only on success, so a caller's default stays when the text does not
    // read.
    weight = value;
    return true;
}

std::vector<std::string> TraitNames(const std::vector<std::string> &fileNames)
{
    std::vector<std::string> names;
    names.reserve(fileNames.size());
    for (const std::string &fileName : fileNames) names.push_back(TraitName(fileName));
    return names;
}

std::vector<WeightProblem> ReadLayerWeights(const std::vector<std::string> *files, const int *pinned, std::vector<double> *weights,
                                            int choices, const std::vector<std::string> *folders)
{
    // When given, folders must hold at least choices entries, indexed by layer.
    auto folderOf = [&](int layer) { return (folders != NULL)? (*folders)[layer] : std::string(PICK_LAYER_FOLDERS[layer]); };
    std::vector<WeightProblem> problems;
    for (int layer = 0; layer < choices; layer++) {
        // Every file starts at 1.0, so a file whose weight does not read is still drawn at weight
        // 1 while it is reported.
        weights[layer].assign(files[layer].size(), 1.0);
        for (size_t i = 0; i < files[layer].size(); i++) {
            if (ReadTraitWeight(files[layer][i], weights[layer][i])) continue;
            problems.push_back(WeightProblem{ folderOf(layer) + files[layer][i], "bad-weight",
                                              "the weight after '#' is not a number from 0 to 1000000 (NAME#W.png, e.g. wizard#0.5.png)" });
        }
    }
    for (int layer = 0; layer < choices; layer++) {
        bool drawn = false;
        for (double weight : weights[layer]) drawn = drawn || (weight > 0.0);
        // An empty layer or a pinned one is never reported: a pin takes its trait even at weight
        // 0.
        if (weights[layer].empty() || drawn || ((pinned != NULL) && (pinned[layer] >= 0))) continue;
        problems.push_back(WeightProblem{ folderOf(layer), "zero-weights",
                                          "every trait weighs 0 (#0), so none is ever drawn; a weight of 0 is for traits that are only pinned" });
    }
    return problems;
}
