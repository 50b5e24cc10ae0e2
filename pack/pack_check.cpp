/*
 * Checks an art pack the way the drawing tool and the batch and server programs read it, and
 * collects the results as findings in a PackReport. CheckPack takes one of two paths. With a
 * description file, CheckDescribedPack turns LoadArtPack's own problems into findings and checks
 * each layer against its colour groups. Without one, it scans the body, eyes and nose folders
 * first, recording in one shared IndexUse table where each palette index is first drawn, and then
 * measures each palette against that table. Folder counts, weights, the shader, an optional rules
 * file and the combination count complete the report.
 */
#include "pack/pack_check.h"
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <filesystem>
#include <map>
#include <set>
#include <string.h>
#include "avatar/art_pack.h"
#include "avatar/avatar_picks.h"
#include "avatar/avatar_size.h"
#include "avatar/collection_rules.h"
#include "avatar/file_path.h"
#include "avatar/layer_encoding.h"
#include "avatar/palette_set.h"
#include "avatar/traits.h"
#include "avatar/trait_files.h"
#include "pack/pack_files.h"

// The three layer folders in the order CheckPack lists them. With the palette folder they give
// report.folders its four entries, and the combination count reads those entries by position.
static const char *LAYER_FOLDERS[3] = { "body", "eyes", "nose" };
#define PALETTE_FOLDER "palletes"
// What the programs make of an entry that is no trait
#define UNREADABLE_LAYER "the tool draws avatars that pick it without this layer; vormikx64-batch and -serve skip it"
#define UNREADABLE_PALETTE "the tool draws avatars in this palette all black; vormikx64-batch and -serve skip it"

// Where an index is first drawn, over every layer in folder and name order
struct IndexUse {
    // Stays false until a pixel with this index is seen. The first such pixel sets file, x and y,
    // and later ones leave them alone.
    bool used;
    std::string file;
    int x;
    int y;
};

// A run of pixels that share a problem: how many, and the first one
struct PixelRun {
    int count;
    int x;
    int y;
    Color first;
};

static void Add(PackReport &report, FindingLevel level, const char *kind, const std::string &file, int x, int y, const std::string &message)
{
    report.findings.push_back(Finding{ level, kind, file, x, y, message });
}

static std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
static std::string Format(const char *format, ...)
{
    char text[512] = { 0 };
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

static void Count(PixelRun &run, int x, int y, Color pixel)
{
    // An empty run takes its position and colour from this pixel, so first is the earliest pixel
    // in scan order; count then rises to 1.
    if (run.count == 0) run = PixelRun{ 0, x, y, pixel };
    run.count++;
}

static std::string SizeMessage(int width, int height)
{
    // This is called only when a side differs from AVATAR_SIZE, so at least one clause below is
    // added. Each clause ends in ';' and pop_back drops the last one. A layer that is wider but
    // shorter than AVATAR_SIZE gets both clauses.
    std::string message = Format("%d x %d, not %d x %d:", width, height, AVATAR_SIZE, AVATAR_SIZE);
    // The tool draws every layer from the avatar's top-left corner at its own size
    if ((width > AVATAR_SIZE) || (height > AVATAR_SIZE)) message += Format(" the tool clips it to its top-left %d x %d;", AVATAR_SIZE, AVATAR_SIZE);
    if ((width < AVATAR_SIZE) || (height < AVATAR_SIZE)) message += " the tool draws it in the avatar's top-left corner, the rest stays empty;";
    message.pop_back();
    return message;
}

// Reports a wrong size, then scans only the part the tool draws for coloured or badly shaded
// greys, and records in uses where each index first appears. The caller supplies uses, so
// CheckPack can share one table across all layer folders while CheckDescribedPack gives each file
// its own.
static void CheckLayer(PackReport &report, const std::string &file, Image image, IndexUse uses[MAX_PALETTE_COLORS])
{
    if ((image.width != AVATAR_SIZE) || (image.height != AVATAR_SIZE)) {
        Add(report, FINDING_WARNING, "size", file, -1, -1, SizeMessage(image.width, image.height));
    }
    PixelRun notGrey = {};
    PixelRun offGrey = {};
    const Color *pixels = (const Color *)image.data;
    // Only what the tool draws: the top-left 64 x 64, covered pixels
    for (int y = 0; (y < image.height) && (y < AVATAR_SIZE); y++) {
        for (int x = 0; (x < image.width) && (x < AVATAR_SIZE); x++) {
            Color pixel = pixels[y*image.width + x];
            if (pixel.a == 0) continue;
            // A pixel falls into at most one run, so a coloured pixel is never also counted as
            // off-grey. Either way its index is still recorded below, because the tool draws it as
            // some index.
            if ((pixel.r != pixel.g) || (pixel.g != pixel.b)) Count(notGrey, x, y, pixel);
            else if (!IsIndexGrey(pixel)) Count(offGrey, x, y, pixel);
            // A later file only fills indices that no earlier file used, so each index names the
            // first file in folder and listing order.
            IndexUse &use = uses[PixelIndex(pixel)];
            if (!use.used) use = IndexUse{ true, file, x, y };
        }
    }
    if (notGrey.count > 0) {
        Color c = notGrey.first;
        Add(report, FINDING_ERROR, "not-grey", file, notGrey.x, notGrey.y,
            Format("%d pixel%s not grey (R = G = B), the first (%d, %d, %d, %d); the tool draws each as index R/16, here %d (%s)",
                   notGrey.count, (notGrey.count == 1)? "" : "s", c.r, c.g, c.b, c.a, PixelIndex(c), IndexRole(PixelIndex(c))));
    }
    if (offGrey.count > 0) {
        Color c = offGrey.first;
        Add(report, FINDING_ERROR, "off-grey", file, offGrey.x, offGrey.y,
            Format("%d grey pixel%s not at 16 x index + 8, the first grey %d; the tool draws it as index %d (%s), grey %d",
                   offGrey.count, (offGrey.count == 1)? "" : "s", c.r, PixelIndex(c), IndexRole(PixelIndex(c)), IndexGrey(PixelIndex(c))));
    }
}

// Names that differ only in case, extension or weight are the same trait to users
// and to Windows
static void CheckDuplicateNames(PackReport &report, const std::string &folder, const std::vector<std::string> &names)
{
    // Maps each lowercased TraitName to the first entry that had it. Every later entry with the
    // same key becomes a warning that points back at that first entry.
    std::map<std::string, std::string> seen;
    for (const std::string &name : names) {
        std::string key = TraitName(name);
        for (char &c : key) c = (char)tolower((unsigned char)c);
        std::map<std::string, std::string>::iterator earlier = seen.find(key);
        if (earlier == seen.end()) seen[key] = name;
        else Add(report, FINDING_WARNING, "duplicate-name", folder + "/" + name, -1, -1,
                 "the same trait name as " + folder + "/" + earlier->second + " (names differ only in case, extension or weight)");
    }
}

// The weights of the traits (readable entries), judged as vormikx64-batch and -serve judge them
static void CheckWeights(PackReport &report, const std::vector<std::string> traits[PICK_LAYERS])
{
    // The weights themselves are thrown away; only the problems ReadLayerWeights returns become
    // findings, all of them errors.
    std::vector<double> weights[PICK_LAYERS];
    for (const WeightProblem &problem : ReadLayerWeights(traits, NULL, weights)) {
        Add(report, FINDING_ERROR, problem.kind.c_str(), problem.file, -1, -1, problem.message);
    }
}

// The tool recolours through resources/palette.fs; without it, on the CPU
static void CheckShader(PackReport &report)
{
    std::string path = report.folder + "palette.fs";
    if (IsRegularFile(path)) return;
    std::error_code error;
    // symlink_status does not follow links, so a link, even a dangling one, is reported as not a
    // regular file. Only a path with nothing at it is reported as missing.
    const char *what = std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::u8path(path), error))? "not a regular file" : "no such file";
    Add(report, FINDING_WARNING, "missing-shader", "palette.fs", -1, -1,
        std::string(what) + ": the tool needs its palette shader and recolours on the CPU without it (the batch and the server do not use it)");
}

// Lists a folder and reports a missing or empty one; gives the entries
static std::vector<std::string> ListFolder(PackReport &report, const char *name, const char *withoutIt)
{
    bool exists = false;
    std::vector<std::string> entries = ListPackFolder(report.folder + name + "/", exists);
    if (!exists) Add(report, FINDING_ERROR, "missing-folder", std::string(name) + "/", -1, -1, std::string("no such folder: ") + withoutIt);
    else if (entries.empty()) Add(report, FINDING_ERROR, "empty-folder", std::string(name) + "/", -1, -1, std::string("no files: ") + withoutIt);
    CheckDuplicateNames(report, name, entries);
    // Pushed for every folder, found or not, with readable at zero. LoadEntry raises
    // report.folders.back(), so this folder's entries must be loaded before the next ListFolder
    // call.
    report.folders.push_back(FolderCount{ name, (int)entries.size(), 0, 0 });
    return entries;
}

// Loads an entry, reporting it (and what the tool makes of it) when unreadable
static Image LoadEntry(PackReport &report, const std::string &file, const char *effect)
{
    std::string problem;
    bool tooLarge = false;
    // When the file is left unread for its size it gets its own too-large finding, and the else-if
    // keeps it from also counting as unreadable.
    Image image = LoadPackImage(report.folder + file, problem, &tooLarge);
    // Not read, so not checked: the tool may still manage to read and clip it
    if (tooLarge) Add(report, FINDING_ERROR, "too-large", file, -1, -1,
                      problem + Format(" (more than %d x %d), so not checked; at best the tool clips it to its top-left %d x %d",
                                       MAX_PACK_SIDE, MAX_PACK_SIDE, AVATAR_SIZE, AVATAR_SIZE));
    else if (image.data == NULL) Add(report, FINDING_ERROR, "unreadable", file, -1, -1, problem + "; " + effect);
    else report.folders.back().readable++;
    return image;
}

// The first pixel of the (MAX_PALETTE_COLORS + 1)th distinct colour, if any; the distinct count
static int CountColours(Image image, int &x, int &y)
{
    std::set<unsigned int> colours;
    const Color *pixels = (const Color *)image.data;
    for (int i = 0; i < image.width*image.height; i++) {
        if (pixels[i].a == 0) continue;
        unsigned int key = ((unsigned int)pixels[i].r << 24) | ((unsigned int)pixels[i].g << 16) | ((unsigned int)pixels[i].b << 8) | pixels[i].a;
        // insert(...).second is true only for a new colour, so x and y are set once: at the pixel,
        // in row order, whose colour first pushes the count past MAX_PALETTE_COLORS.
        if (colours.insert(key).second && (colours.size() == MAX_PALETTE_COLORS + 1)) {
            x = i%image.width;
            y = i/image.width;
        }
    }
    return (int)colours.size();
}

// Measures one palette against the indices all layers use. Too many distinct colours is only a
// warning. A palette shorter than the highest used index is an error, followed by one finding per
// missing index, placed at the layer pixel where that index is first drawn.
static void CheckPalette(PackReport &report, const std::string &file, Image image, const IndexUse uses[MAX_PALETTE_COLORS])
{
    int x = -1;
    int y = -1;
    int distinct = CountColours(image, x, y);
    if (distinct > MAX_PALETTE_COLORS) {
        Add(report, FINDING_WARNING, "too-many-colours", file, x, y,
            Format("%d colours: only the first %d are used, the rest (from this pixel on) are ignored", distinct, MAX_PALETTE_COLORS));
    }
    int size = (int)PaletteColours(image).size();
    int highest = -1;
    for (int i = 0; i < MAX_PALETTE_COLORS; i++) if (uses[i].used) highest = i;
    // With no index used, highest stays -1 and any palette passes. Otherwise indices 0 to size-1
    // exist. Example: size 5 and highest 7 report indices 5, 6 and 7, skipping any that no layer
    // draws.
    if (highest < size) return;
    // When the image holds more distinct colours than PaletteColours returned, the message blames
    // the image width.
    std::string why = (size < distinct)? Format(" (the image is only %d pixels wide)", image.width) : "";
    Add(report, FINDING_ERROR, "palette-short", file, -1, -1,
        Format("%d colours%s, fewer than the layers use (indices up to %d)", size, why.c_str(), highest));
    for (int i = size; i <= highest; i++) {
        if (!uses[i].used) continue;
        Add(report, FINDING_ERROR, "index-missing", uses[i].file, uses[i].x, uses[i].y,
            Format("index %d (%s) has no colour in %s: drawn opaque black", i, IndexRole(i), file.c_str()));
    }
}

// A rules file read against the pack's trait names, as vormikx64-batch --rules reads it
static void CheckRules(PackReport &report, const std::string &rules, const std::vector<std::string> *files, int choices = PICK_LAYERS,
                       ChoiceNames names = NULL)
{
    // Only the first choices entries are filled. The parsed rules are discarded, so only a reading
    // error becomes a finding.
    std::vector<std::string> traits[MAX_PICK_CHOICES];
    for (int layer = 0; layer < choices; layer++) traits[layer] = TraitNames(files[layer]);
    std::vector<NeverRule> parsed;
    std::string error;
    if (!ReadNeverRules(rules, traits, parsed, error, names)) Add(report, FINDING_ERROR, "rules", rules, -1, -1, error);
}

// A pack with a description file, read as the programs read it: every fault
// they refuse it for, then each layer's pixels and the colours they take
static void CheckDescribedPack(PackReport &report, const std::string &rules)
{
    // LoadArtPack already validates the description and colour sets; its problems and skipped
    // entries are turned into findings here rather than found again.
    ArtPack pack = LoadArtPack(report.folder);
    for (const std::string &problem : pack.problems) {
        // "<file>[:<line>]: message"
        size_t colon = problem.find(": ");
        std::string file = problem.substr(0, colon);
        // A file that starts with the description file's name, with or without a line number, is a
        // description problem; any other file is taken as a colour set's.
        bool described = (file.compare(0, strlen(PACK_DESCRIPTION_FILE), PACK_DESCRIPTION_FILE) == 0);
        Add(report, FINDING_ERROR, described? "description" : "colour-set", file, -1, -1, problem.substr(colon + 2));
    }
    for (const std::string &entry : pack.skipped) {
        size_t colon = entry.find(": ");
        Add(report, FINDING_ERROR, "unreadable", entry.substr(0, colon), -1, -1, entry.substr(colon + 2) + "; the programs skip it");
    }
    std::vector<std::string> files[MAX_PICK_CHOICES];
    std::vector<std::string> folders;
    for (size_t c = 0; c < pack.choices.size(); c++) {
        const PackChoice &choice = pack.choices[c];
        files[c] = choice.files;
        folders.push_back(choice.folder);
        // choice.folder ends in '/', which is cut off for the name used in findings and counts.
        std::string folder = choice.folder.substr(0, choice.folder.size() - 1);
        CheckDuplicateNames(report, folder, choice.files);
        report.folders.push_back(FolderCount{ folder, (int)choice.files.size(), (int)choice.files.size(), choice.none });
        // Colour choices hold palettes rather than layers, so their pixels are not checked.
        if (choice.colours) continue;
        for (const std::string &name : choice.files) {
            std::string file = choice.folder + name;
            // A fresh table for each file, because each layer is judged against its own choice's
            // colour groups.
            IndexUse uses[MAX_PALETTE_COLORS] = {};
            std::string problem;
            Image image = LoadPackImage(report.folder + file, problem);
            // A file that fails to load is passed over here without a finding.
            if (image.data == NULL) continue;
            CheckLayer(report, file, image, uses);
            UnloadImage(image);
            // A used index below PACK_INDICES whose groupOf is negative has no colour group.
            for (int index = 0; index < PACK_INDICES; index++) {
                if (!uses[index].used || (choice.groupOf[index] >= 0)) continue;
                Add(report, FINDING_ERROR, "index-uncoloured", file, uses[index].x, uses[index].y,
                    Format("index %d has no colour group for layer '%s' in %s: drawn opaque black", index, choice.name.c_str(), PACK_DESCRIPTION_FILE));
            }
        }
    }
    std::vector<double> weights[MAX_PICK_CHOICES];
    for (const WeightProblem &problem : ReadLayerWeights(files, NULL, weights, (int)pack.choices.size(), &folders)) {
        Add(report, FINDING_ERROR, problem.kind.c_str(), problem.file, -1, -1, problem.message);
    }
    if (!rules.empty()) CheckRules(report, rules, files, (int)pack.choices.size(), &pack.choiceNames);
    // CountPicks runs only when the pack has at least one choice; with none the count is zero.
    report.combinations = pack.choices.empty()? 0 : CountCombinations(CountPicks(pack));
    UnloadArtPack(pack);
}

PackReport CheckPack(const std::string &folder, const std::string &rules)
{
    PackReport report = {};
    report.folder = FolderWithSlash(folder);
    std::error_code error;
    // The presence of the description file alone picks the path; status follows links, and an
    // error counts as absent. A described pack gets none of the shader or indicesUsed checks.
    if (std::filesystem::exists(std::filesystem::status(std::filesystem::u8path(report.folder + PACK_DESCRIPTION_FILE), error))) {
        CheckDescribedPack(report, rules);
        return report;
    }
    // Shared by all three layer folders and read by every palette, so the layers must be scanned
    // before the palettes.
    IndexUse uses[MAX_PALETTE_COLORS] = {};
    // The traits (readable entries) by layer in the batch's order: body, eyes, nose, palette
    std::vector<std::string> files[PICK_LAYERS];
    for (int layer = 0; layer < 3; layer++) {
        const char *name = LAYER_FOLDERS[layer];
        std::string without = std::string("avatars are drawn without ") + name + " layers";
        for (const std::string &entry : ListFolder(report, name, without.c_str())) {
            std::string file = std::string(name) + "/" + entry;
            // The tool keeps the entry in its list as an empty image
            Image image = LoadEntry(report, file, UNREADABLE_LAYER);
            // Only entries that load become traits, so weights, rules and combinations see
            // readable images alone.
            if (image.data != NULL) {
                CheckLayer(report, file, image, uses);
                files[layer].push_back(entry);
            }
            UnloadImage(image);
        }
        // back() is this layer's FolderCount. When entries exist but none loads, this adds a
        // second empty-folder error; a folder with no entries was already reported by ListFolder.
        if ((report.folders.back().files > 0) && (report.folders.back().readable == 0)) {
            Add(report, FINDING_ERROR, "empty-folder", std::string(name) + "/", -1, -1, "no readable image: " + without);
        }
    }
    for (const std::string &entry : ListFolder(report, PALETTE_FOLDER, "the tool uses a built-in grey palette")) {
        std::string file = std::string(PALETTE_FOLDER) + "/" + entry;
        // Its strip holds no colour, so every index is drawn opaque black
        Image image = LoadEntry(report, file, UNREADABLE_PALETTE);
        if (image.data != NULL) {
            CheckPalette(report, file, image, uses);
            files[LAYER_PALETTE].push_back(entry);
        }
        UnloadImage(image);
    }

    CheckWeights(report, files);
    CheckShader(report);
    if (!rules.empty()) CheckRules(report, rules, files);
    for (int i = 0; i < MAX_PALETTE_COLORS; i++) if (uses[i].used) report.indicesUsed.push_back(i);
    const std::vector<FolderCount> &f = report.folders;
    // f holds exactly four entries, in body, eyes, nose, palettes order, one for each ListFolder
    // call. Only readable entries are multiplied.
    report.combinations = CountCombinations(PickCounts{ { { f[0].readable, f[1].readable, f[2].readable, f[3].readable } } });
    return report;
}
