#include "headless/collection.h"
#include "avatar/traits.h"
#include "avatar/collection_rules.h"

// The file names of a layer and the folder they were read from
static const std::vector<std::string> &FilesOf(const ArtPack &pack, int layer, const char **folder)
{
    const char *folders[PICK_LAYERS] = { "body/", "eyes/", "nose/", "palletes/" };
    const std::vector<std::string> *files[PICK_LAYERS] = { &pack.layerNames.body, &pack.layerNames.eyes, &pack.layerNames.nose,
                                                          &pack.paletteNames };
    *folder = folders[layer];
    return *files[layer];
}

bool LoadCollection(const BatchOptions &options, const ArtPack &pack, Collection &collection, std::string &error)
{
    collection = Collection{};
    bool weights = false;
    for (int layer = 0; layer < PICK_LAYERS; layer++) {
        const char *folder = "";
        const std::vector<std::string> &files = FilesOf(pack, layer, &folder);
        collection.traits[layer] = TraitNames(files);
        collection.weights[layer].assign(files.size(), 1.0);
        for (size_t i = 0; i < files.size(); i++) {
            if (!ReadTraitWeight(files[i], collection.weights[layer][i])) {
                error = options.resources + folder + files[i] + ": the weight after '#' is not a number (NAME#W.png, e.g. wizard#0.5.png)";
                return false;
            }
            weights = weights || (collection.weights[layer][i] != 1.0);
        }
    }
    PickSpace space = {};
    space.counts = CountPicks(pack);
    for (int layer = 0; layer < PICK_LAYERS; layer++) {
        space.weights[layer] = collection.weights[layer];
        space.pinned[layer] = -1;
    }
    if (!options.rules.empty() && !ReadNeverRules(options.rules, collection.traits, space.rules, error)) return false;
    for (const std::string &pin : options.pins) if (!ReadPin(pin, collection.traits, space.pinned, error)) return false;
    // Without any of them the uniform picks stay, so seeds keep their avatars
    collection.weighted = weights || !space.rules.empty() || !options.pins.empty();
    if (collection.weighted) collection.picker = MakeWeightedPicker(space);
    return true;
}

uint64_t CountAllowedAvatars(const Collection &collection, const ArtPack &pack)
{
    return collection.weighted? collection.picker.allowed : CountCombinations(CountPicks(pack));
}

void PrepareCollectionPicks(Collection &collection, const BatchOptions &options)
{
    if (!collection.weighted) return;
    if (options.unique) OrderUniqueAvatars(collection.picker, options.seed, (uint64_t)options.count);
    else PrepareWeightedDraws(collection.picker);
}

AvatarPicks PickRunAvatar(const Collection &collection, const BatchOptions &options, PickCounts counts, uint64_t index)
{
    if (collection.weighted) {
        return options.unique? PickOrderedAvatar(collection.picker, index) : DrawWeightedAvatar(collection.picker, options.seed, index);
    }
    return options.unique? PickUniqueAvatar(options.seed, index, counts) : PickSeededAvatar(options.seed, index, counts);
}
