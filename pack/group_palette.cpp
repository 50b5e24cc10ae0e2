/*
 * Loads a described pack, checks that the named layer is a drawn layer, resolves each colour group
 * to one of its sets, and copies the chosen colours into a palette of PACK_INDICES entries; the
 * pack is unloaded again on every path.
 */
#include "pack/group_palette.h"
#include "avatar/art_pack.h"
#include "avatar/file_path.h"
#include "avatar/collection_rules.h"
#include "avatar/traits.h"

// The set each group takes: its first, or the one named by --set GROUP=SET
static bool ChooseSets(const ArtPack &pack, const std::vector<std::string> &sets, std::vector<int> &chosen, std::string &error)
{
    // Every group starts at set 0, and each GROUP=SET overrides one group, a later entry for the
    // same group replacing an earlier one.
    chosen.assign(pack.choices.size(), 0);
    for (const std::string &set : sets) {
        size_t equals = set.find('=');
        // Without '=' the group is -1, so the entry is refused before the set name is cut out.
        int group = (equals != std::string::npos)? LayerNamed(set.substr(0, equals), &pack.choiceNames) : -1;
        if ((group < 0) || !pack.choices[group].colours) {
            error = "--set " + set + ": must be GROUP=SET with GROUP a colour group of the pack";
            return false;
        }
        std::vector<std::string> names = TraitNames(pack.choices[group].files);
        std::string name = set.substr(equals + 1);
        int found = -1;
        for (size_t i = 0; i < names.size(); i++) if (names[i] == name) found = (int)i;
        if (found < 0) {
            error = "--set " + set + ": no colour set " + name + " in " + pack.choices[group].folder + " (closest: " + ClosestTraits(names, name) + ")";
            return false;
        }
        chosen[group] = found;
    }
    return true;
}

bool LayerPaletteOfPack(const std::string &folder, const std::string &layer, const std::vector<std::string> &sets,
                        std::vector<Color> &palette, std::vector<bool> &covered, std::string &error)
{
    std::string resources = FolderWithSlash(folder);
    ArtPack pack = LoadArtPack(resources);
    bool fine = pack.described && pack.problems.empty();
    if (!pack.described) error = "--pack " + folder + ": no " + PACK_DESCRIPTION_FILE + " (for a pack without one, give --palette)";
    else if (!pack.problems.empty()) error = "--pack " + folder + ": " + pack.problems[0];
    int choice = fine? LayerNamed(layer, &pack.choiceNames) : -1;
    // A name that resolves to a colour group is refused as a layer too.
    if (fine && ((choice < 0) || pack.choices[choice].colours)) {
        error = "--layer " + layer + ": no such layer in " + resources + PACK_DESCRIPTION_FILE;
        fine = false;
    }
    std::vector<int> chosen;
    // Sets are resolved only when the pack and layer passed, so error keeps the first problem
    // found.
    fine = fine && ChooseSets(pack, sets, chosen, error);
    if (fine) {
        palette.assign(PACK_INDICES, BLACK);
        covered.assign(PACK_INDICES, false);
        const PackChoice &drawn = pack.choices[choice];
        for (int index = 0; index < PACK_INDICES; index++) {
            int group = drawn.groupOf[index];
            if (group < 0) continue;
            const PackChoice &colours = pack.choices[group];
            // sets holds a group's sets back to back, size colours each, counted from the group's
            // first index: skin from 1 with size 3, set 2, index 3 reads sets[2*3 + 2] = sets[8].
            palette[index] = colours.sets[(size_t)chosen[group]*colours.size + (size_t)(index - colours.first)];
            covered[index] = true;
        }
    }
    UnloadArtPack(pack);
    return fine;
}
