// The parts of art_pack.h that only read a loaded pack: they link without
// the file and image code, as the WebAssembly build does.
#include "avatar/art_pack.h"

const std::vector<std::string> &TraitFilesOf(const ArtPack &pack, int layer)
{
    return pack.choices[layer].files;
}

PickCounts CountPicks(const ArtPack &pack)
{
    PickCounts counts = {};
    counts.choices = (int)pack.choices.size();
    counts.toolOrder = !pack.described;
    for (size_t c = 0; c < pack.choices.size(); c++) {
        counts.count[c] = (int)pack.choices[c].files.size();
        counts.none[c] = pack.choices[c].none;
    }
    return counts;
}

std::string DescribeChoiceCounts(const ArtPack &pack)
{
    static const char *CLASSIC_PLURALS[PICK_LAYERS] = { "bodies", "eyes", "noses", "palettes" };
    std::string text;
    for (size_t c = 0; c < pack.choices.size(); c++) {
        const PackChoice &choice = pack.choices[c];
        if (c > 0) text += " x ";
        text += std::to_string(choice.files.size()) + " ";
        text += pack.described? choice.name : CLASSIC_PLURALS[c];
        if (choice.none > 0) text += " (and none)";
    }
    return text;
}
