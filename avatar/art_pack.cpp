/*
 * Reads an art pack folder into an ArtPack, either as its description file says or as the classic
 * body, eyes, nose and palette folders, and hashes every read trait's name, size and bytes into
 * one XXH64 digest. Each layer becomes avatar-sized squares of colours with pixel bounds, so
 * drawing later reads no image. Faults that refuse the pack go to problems, unreadable entries to
 * skipped, harmless gaps to notes; PackRefusal and PackWeightsRefusal turn the first fault into
 * one message. UnloadArtPack releases the images and strips the loaders keep.
 */
#include "avatar/art_pack.h"
#include <stdio.h>
#include <algorithm>
#include <filesystem>
#include "avatar/avatar_render.h"
#include "avatar/collection_rules.h"
#include "avatar/palette_set.h"
#include "avatar/text_lines.h"
#include "avatar/trait_files.h"
#include "avatar/traits.h"
// Header-only: the same code in the Linux and the Windows build
#define XXH_INLINE_ALL
#include <xxhash.h>

// The square a layer covers when drawn from the top-left corner at its own size,
// clipped to the avatar: each pixel read as the image drawing does, whatever the format
static void AddLayerSquares(const std::vector<Image> &layers, std::vector<Color> &squares)
{
    // Slot i starts at i*AVATAR_PIXELS and begins transparent, so a layer that is skipped or
    // smaller than the avatar leaves blank pixels.
    squares.assign(layers.size()*AVATAR_PIXELS, BLANK);
    for (size_t i = 0; i < layers.size(); i++) {
        const Image &layer = layers[i];
        // No pixels, or a compressed format (every raylib format from DXT1 on), which has no
        // per-pixel bytes to read.
        if ((layer.data == NULL) || (layer.width <= 0) || (layer.height <= 0) || (layer.format >= PIXELFORMAT_COMPRESSED_DXT1_RGB)) continue;
        int bytesPerPixel = GetPixelDataSize(1, 1, layer.format);
        int width = std::min(layer.width, AVATAR_SIZE);
        int height = std::min(layer.height, AVATAR_SIZE);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                // Rows step by the layer's own width: a layer wider than the avatar gives only its
                // first AVATAR_SIZE columns.
                unsigned char *pixel = (unsigned char *)layer.data + ((size_t)y*layer.width + x)*bytesPerPixel;
                squares[i*AVATAR_PIXELS + y*AVATAR_SIZE + x] = GetPixelColor(pixel, layer.format);
            }
        }
    }
}

// The built-in palette's name in lists of file names
#define BUILT_IN_PALETTE "(built-in grey)"

// Reads the traits of one folder in file name order into images and names; the
// digest takes each trait's bytes, the skipped list every other entry
static bool LoadTraitFolder(const std::string &resources, const char *folder, std::vector<Image> &images, std::vector<std::string> &names,
                            ArtPack &pack, XXH64_state_t *digest)
{
    bool exists = false;
    std::vector<unsigned char> bytes;
    // Returns the exists flag ListPackFolder sets, which callers read as the folder being there
    // even when none of its entries is a readable trait.
    for (const std::string &name : ListPackFolder(resources + folder, exists)) {
        std::string path = resources + folder + name;
        std::string problem;
        // A file that cannot be read or decoded keeps a null image, and its reason goes to
        // skipped.
        Image image = ReadRegularFile(path, bytes, problem)? DecodeTraitImage(path, bytes, problem) : Image{};
        if (image.data == NULL) {
            pack.skipped.push_back(std::string(folder) + name + ": " + problem);
            continue;
        }
        images.push_back(image);
        names.push_back(name);
        // Folder and name, a newline, the size, a newline, then the bytes: renaming or moving a
        // trait changes the digest, and files whose bytes join the same way stay apart.
        std::string header = std::string(folder) + name + "\n" + std::to_string(bytes.size()) + "\n";
        XXH64_update(digest, header.data(), header.size());
        XXH64_update(digest, bytes.data(), bytes.size());
    }
    return exists;
}


// The colours of a set: its image's top row, which must be exactly as wide as the group's indices
static void ReadColourSet(const PackChoice &group, const std::string &file, Image image, ArtPack &pack, std::vector<Color> &sets)
{
    // A wrong width is recorded as a problem but the set is still read, so sets gains exactly size
    // colours per file and the set indices stay aligned.
    if (image.width != group.size) {
        pack.problems.push_back(group.folder + file + ": a colour set of '" + group.name + "' is " + std::to_string(group.size) +
                                " pixels wide (one a colour of indices " + std::to_string(group.first) + "-" +
                                std::to_string(group.first + group.size - 1) + "), not " + std::to_string(image.width));
    }
    int bytesPerPixel = GetPixelDataSize(1, 1, image.format);
    for (int x = 0; x < group.size; x++) {
        // Pixels past the image's width, or in a compressed format, read as black: a group of
        // indices 4-6 with a 2-pixel-wide image gets black as its third colour.
        bool inside = (x < image.width) && (image.format < PIXELFORMAT_COMPRESSED_DXT1_RGB);
        sets.push_back(inside? GetPixelColor((unsigned char *)image.data + (size_t)x*bytesPerPixel, image.format) : BLACK);
    }
}

// Faults of a description file, as "layers.txt:<line>: ..."
static void AddDescriptionProblems(const std::vector<DescriptionProblem> &found, ArtPack &pack)
{
    for (const DescriptionProblem &problem : found) {
        // A line of 0 carries no position, giving just the file name before the message.
        std::string where = std::string(PACK_DESCRIPTION_FILE) + ((problem.line > 0)? ":" + std::to_string(problem.line) : "");
        pack.problems.push_back(where + ": " + problem.message);
    }
}

static void LoadDescribedPack(const std::string &resources, const std::vector<unsigned char> &text, ArtPack &pack, XXH64_state_t *digest)
{
    std::vector<DescriptionProblem> found;
    PackDescription description = ParsePackDescription(std::string(text.begin(), text.end()), found);
    AddDescriptionProblems(found, pack);
    // Any fault of the description stops here, before any folder is read.
    if (!found.empty()) return;
    std::vector<std::vector<int>> groupOf;
    ResolveLayerColours(description, groupOf);
    int layers = (int)description.layers.size();
    for (int l = 0; l < layers; l++) {
        const DescribedLayer &layer = description.layers[l];
        PackChoice choice = {};
        choice.name = layer.name;
        choice.folder = layer.folder;
        choice.none = layer.none;
        // Groups follow the layers in choices, so group j is choice layers+j; -1 stays -1.
        for (int index = 0; index < PACK_INDICES; index++) choice.groupOf[index] = (groupOf[l][index] >= 0)? layers + groupOf[l][index] : -1;
        std::vector<Image> images;
        bool exists = LoadTraitFolder(resources, layer.folder.c_str(), images, choice.files, pack, digest);
        AddLayerSquares(images, choice.squares);
        for (size_t t = 0; t < images.size(); t++) AddSquareBounds(&choice.squares[t*AVATAR_PIXELS], choice.bounds);
        // Described layers keep only their squares and bounds; the images are released here, and
        // library stays empty.
        for (Image image : images) UnloadImage(image);
        if (!exists) {
            // A missing folder and an empty one are told apart; an empty layer passes only when
            // none gives it a weight of being left out.
            pack.problems.push_back(std::string(PACK_DESCRIPTION_FILE) + ":" + std::to_string(layer.line) + ": no folder " + layer.folder +
                                    " for layer '" + layer.name + "'");
        } else if (choice.files.empty() && (layer.none == 0)) {
            pack.problems.push_back(std::string(PACK_DESCRIPTION_FILE) + ":" + std::to_string(layer.line) + ": layer '" + layer.name +
                                    "' has no trait in " + layer.folder + " (give it traits, or none=W to leave it out)");
        }
        // Added even when refused, so choice indices keep matching the description's order.
        pack.choices.push_back(choice);
    }
    for (const DescribedGroup &group : description.groups) {
        PackChoice choice = {};
        choice.name = group.name;
        choice.folder = group.folder;
        choice.colours = true;
        choice.first = group.first;
        // Inclusive range: indices 4 to 6 give a size of 3.
        choice.size = group.last - group.first + 1;
        for (int &g : choice.groupOf) g = -1;
        std::vector<Image> images;
        bool exists = LoadTraitFolder(resources, group.folder.c_str(), images, choice.files, pack, digest);
        for (size_t i = 0; i < images.size(); i++) ReadColourSet(choice, choice.files[i], images[i], pack, choice.sets);
        for (Image image : images) UnloadImage(image);
        if (!exists) {
            pack.problems.push_back(std::string(PACK_DESCRIPTION_FILE) + ":" + std::to_string(group.line) + ": no folder " + group.folder +
                                    " for colour group '" + group.name + "'");
        } else if (choice.files.empty()) {
            pack.problems.push_back(std::string(PACK_DESCRIPTION_FILE) + ":" + std::to_string(group.line) + ": colour group '" + group.name +
                                    "' has no colour set in " + group.folder);
        }
        pack.choices.push_back(choice);
    }
    for (const PackChoice &choice : pack.choices) pack.choiceNames.push_back(choice.name);
    if (!description.rules.empty()) {
        std::vector<std::string> traits[MAX_PICK_CHOICES];
        // Each choice's trait names, by choice index, for the rules to be checked against.
        for (size_t c = 0; c < pack.choices.size(); c++) traits[c] = TraitNames(pack.choices[c].files);
        std::string error;
        std::vector<unsigned char> bytes;
        std::string problem;
        if (!ReadNeverRules(resources + description.rules, traits, pack.rules, error, &pack.choiceNames)) {
            // Named relative to the pack, as every other problem
            if (error.compare(0, resources.size(), resources) == 0) error.erase(0, resources.size());
            pack.problems.push_back(error);
        } else if (ReadRegularFile(resources + description.rules, bytes, problem)) {
            XXH64_update(digest, bytes.data(), bytes.size());
        }
    }
}

// The classic pack: three layers and one palette over the whole avatar
static void LoadClassicPack(const std::string &resources, ArtPack &pack, XXH64_state_t *digest)
{
    // Sorted by name, unlike the tool's folder order: a pick then means the same
    // avatar on every machine and file system
    LoadTraitFolder(resources, "body/", pack.library.body, pack.layerNames.body, pack, digest);
    LoadTraitFolder(resources, "eyes/", pack.library.eyes, pack.layerNames.eyes, pack, digest);
    LoadTraitFolder(resources, "nose/", pack.library.nose, pack.layerNames.nose, pack, digest);
    std::vector<Image> palettes;
    LoadTraitFolder(resources, "palletes/", palettes, pack.paletteNames, pack, digest);
    // Every pick needs a palette
    if (palettes.empty()) {
        palettes.push_back(GenBuiltInPalette());
        pack.paletteNames.push_back(BUILT_IN_PALETTE);
    }
    for (Image image : palettes) {
        // Each palette image becomes a strip and is released; only the strips are kept.
        pack.strips.push_back(BuildPaletteStrip(image));
        UnloadImage(image);
    }
    AddLayerSquares(pack.library.body, pack.bodySquares);
    AddLayerSquares(pack.library.eyes, pack.eyesSquares);
    AddLayerSquares(pack.library.nose, pack.noseSquares);
    for (size_t t = 0; t < pack.library.body.size(); t++) AddSquareBounds(&pack.bodySquares[t*AVATAR_PIXELS], pack.bodyBounds);
    for (size_t t = 0; t < pack.library.eyes.size(); t++) AddSquareBounds(&pack.eyesSquares[t*AVATAR_PIXELS], pack.eyesBounds);
    for (size_t t = 0; t < pack.library.nose.size(); t++) AddSquareBounds(&pack.noseSquares[t*AVATAR_PIXELS], pack.noseBounds);
    // The four lists in PICK_LAYERS order, so choice k carries the files of layer k.
    const std::vector<std::string> *files[PICK_LAYERS] = { &pack.layerNames.body, &pack.layerNames.eyes, &pack.layerNames.nose,
                                                          &pack.paletteNames };
    for (int layer = 0; layer < PICK_LAYERS; layer++) {
        PackChoice choice = {};
        choice.name = PICK_LAYER_NAMES[layer];
        choice.folder = PICK_LAYER_FOLDERS[layer];
        choice.colours = (layer == LAYER_PALETTE);
        choice.files = *files[layer];
        for (int &g : choice.groupOf) g = -1;
        // An empty layer folder is only a note: avatars are drawn without that layer, and
        // PackRefusal refuses only when no layer has a readable image.
        if (!choice.colours && choice.files.empty()) {
            pack.notes.push_back(choice.folder + ": no trait; avatars are drawn without the " + choice.name);
        }
        pack.choices.push_back(choice);
        pack.choiceNames.push_back(choice.name);
    }
}

ArtPack LoadArtPack(const std::string &resources)
{
    ArtPack pack = {};
    XXH64_state_t *digest = XXH64_createState();
    // Seed 0 on every load, so the same pack bytes give the same digest on every run.
    XXH64_reset(digest, 0);
    std::vector<unsigned char> text;
    std::string problem;
    std::string descriptionPath = resources + PACK_DESCRIPTION_FILE;
    // Any entry of that name makes a described pack; only a regular file is read
    std::error_code error;
    // exists on a status read with an error code: a status that cannot be read counts as absent
    // and throws nothing.
    if (std::filesystem::exists(std::filesystem::status(std::filesystem::u8path(descriptionPath), error))) {
        pack.described = true;
        if (!ReadRegularFile(descriptionPath, text, problem)) pack.problems.push_back(std::string(PACK_DESCRIPTION_FILE) + ": " + problem);
        else {
            // The description text enters the digest before any trait.
            XXH64_update(digest, text.data(), text.size());
            LoadDescribedPack(resources, text, pack, digest);
        }
    } else LoadClassicPack(resources, pack, digest);
    pack.digest = XXH64_digest(digest);
    XXH64_freeState(digest);
    // A count of 0 is taken as the overflow; checked only for a pack with choices and no other
    // problem, so it never hides an earlier one.
    if (pack.problems.empty() && !pack.choices.empty() && (CountCombinations(CountPicks(pack)) == 0)) {
        pack.problems.push_back("more than 2^63 combinations: the name mapping counts them in 64 bits; take out traits or colour sets");
    }
    return pack;
}

void PrintSkippedEntries(const char *program, const std::string &resources, const ArtPack &pack)
{
    for (const std::string &entry : pack.skipped) fprintf(stderr, "%s: %s%s; skipped\n", program, resources.c_str(), entry.c_str());
    // A pack with nothing to draw is refused in one line instead
    if (!HasAnyReadableLayer(pack)) return;
    for (const std::string &note : pack.notes) fprintf(stderr, "%s: %s%s\n", program, resources.c_str(), note.c_str());
}

std::string PackWeightsRefusal(const ArtPack &pack, const std::string &resources)
{
    // A load problem is reported before any weight is read.
    if (!pack.problems.empty()) return resources + pack.problems[0];
    std::vector<std::string> files[MAX_PICK_CHOICES];
    std::vector<std::string> folders;
    for (size_t c = 0; c < pack.choices.size(); c++) {
        files[c] = pack.choices[c].files;
        folders.push_back(pack.choices[c].folder);
    }
    std::vector<double> weights[MAX_PICK_CHOICES];
    // NULL: nothing pinned, so every weight the batch could use is checked; only the first problem
    // is returned.
    std::vector<WeightProblem> problems = ReadLayerWeights(files, NULL, weights, (int)pack.choices.size(), &folders);
    return problems.empty()? std::string() : resources + problems[0].file + ": " + problems[0].message;
}

std::string PackRefusal(const std::string &folder, const ArtPack &pack)
{
    std::error_code error;
    // The checks run in order and the first failure is the answer: folder, load problems, readable
    // layers, then weights.
    if (!std::filesystem::is_directory(std::filesystem::u8path(folder), error)) return "the art pack folder " + folder + " does not exist";
    if (!pack.problems.empty()) return folder + pack.problems[0];
    if (!HasAnyReadableLayer(pack)) return "no layer image could be read under " + folder + (pack.described? "" : " (body/, eyes/, nose/)");
    // Weights the batch refuses make the pack refused here as well: one verdict
    return PackWeightsRefusal(pack, folder);
}

void UnloadArtPack(ArtPack &pack)
{
    for (std::vector<Image> *list : { &pack.library.eyes, &pack.library.nose, &pack.library.body }) {
        for (Image image : *list) UnloadImage(image);
    }
    for (Image strip : pack.strips) UnloadImage(strip);
    // Reset to an empty pack, so a second call finds no image left to unload.
    pack = ArtPack{};
}

bool HasAnyReadableLayer(const ArtPack &pack)
{
    // Described packs keep no images, so a layer counts as readable when it has any trait file.
    if (pack.described) {
        for (const PackChoice &choice : pack.choices) if (!choice.colours && !choice.files.empty()) return true;
        return false;
    }
    // Classic packs look at the loaded images of the three layer folders.
    return HasReadableLayer(pack.library.body) || HasReadableLayer(pack.library.eyes) || HasReadableLayer(pack.library.nose);
}
