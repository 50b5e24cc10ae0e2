/*
 * Builds a run's Collection from an ArtPack and the options: trait names and weights for each
 * layer, never-together rules and pinned traits. When any weight differs from 1, an optional layer
 * has a "none", or rules or pins are present, a WeightedPicker is made and every pick comes from
 * it; otherwise the uniform seeded picks are used. LoadCollection comes first,
 * PrepareCollectionPicks once the seed and count are known, then PickRunAvatar for each index.
 */
#include "headless/collection.h"
#include "avatar/traits.h"
#include "avatar/collection_rules.h"

bool LoadCollection(const BatchOptions &options, const ArtPack &pack, Collection &collection, std::string &error)
{
    collection = Collection{};
    collection.choices = (int)pack.choices.size();
    collection.names = pack.choiceNames;
    std::vector<std::string> files[MAX_PICK_CHOICES];
    std::vector<std::string> folders;
    for (int layer = 0; layer < collection.choices; layer++) {
        files[layer] = TraitFilesOf(pack, layer);
        folders.push_back(pack.choices[layer].folder);
        collection.traits[layer] = TraitNames(files[layer]);
    }
    PickSpace space = {};
    space.counts = CountPicks(pack);
    // -1 marks a layer as unpinned; ReadPin sets the pinned ones.
    for (int layer = 0; layer < MAX_PICK_CHOICES; layer++) space.pinned[layer] = -1;
    space.rules = pack.rules;
    // Layer names go to the readers only for a described pack; NULL otherwise.
    ChoiceNames names = pack.described? &pack.choiceNames : NULL;
    if (!options.rules.empty() && !ReadNeverRules(options.rules, collection.traits, space.rules, error, names)) return false;
    for (const std::string &pin : options.pins) if (!ReadPin(pin, collection.traits, space.pinned, error, names)) return false;
    // Judged as the server and the pack check judge them; a pin lets a layer of weights 0 through
    std::vector<WeightProblem> problems = ReadLayerWeights(files, space.pinned, collection.weights, collection.choices, &folders);
    if (!problems.empty()) {
        // Only the first problem is reported, with the resources folder in front of the file.
        error = options.resources + problems[0].file + ": " + problems[0].message;
        return false;
    }
    // An optional layer's "none" weighs as a weight does
    bool weights = false;
    for (int layer = 0; layer < collection.choices; layer++) {
        space.weights[layer] = collection.weights[layer];
        // A single weight other than 1.0 in any layer makes the run weighted.
        for (double weight : collection.weights[layer]) weights = weights || (weight != 1.0);
        weights = weights || (space.counts.none[layer] > 0);
    }
    // Without any of them the uniform picks stay, so seeds keep their avatars
    collection.weighted = weights || !space.rules.empty() || !options.pins.empty();
    if (collection.weighted) collection.picker = MakeWeightedPicker(space);
    return true;
}

uint64_t CountAllowedAvatars(const Collection &collection, const ArtPack &pack)
{
    // The picker's count takes rules and pins into account; the uniform count is every combination
    // of the pack's picks.
    return collection.weighted? collection.picker.allowed : CountCombinations(CountPicks(pack));
}

void PrepareCollectionPicks(Collection &collection, const BatchOptions &options)
{
    if (!collection.weighted) return;
    // A unique weighted run fixes an order of distinct combinations for count avatars up front.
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
