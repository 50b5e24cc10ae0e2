/*
 * Builds a starter art pack for artists. It first checks that the target is missing or an empty
 * folder and that the source holds body/. It then copies the first few files of body/, eyes/ and
 * nose/. Next it copies either the first palettes or, when layered, the output of
 * WriteLayeredStarter. Finally it copies the source's top-level regular files and writes
 * README.txt from StarterNotes. The steps stop at the first failure, and whatever was already
 * copied stays in the target.
 */
#include "pack/pack_starter.h"
#include <stdio.h>
#include <filesystem>
#include "avatar/file_path.h"
#include "avatar/layer_encoding.h"
#include "avatar/palette_set.h"
#include "export/safe_file.h"
#include "pack/layered_starter.h"
#include "pack/pack_files.h"

namespace fs = std::filesystem;

std::string StarterNotes(void)
{
    std::string notes =
        "An art pack for VORMIKx64\n"
        "\n"
        "body/, eyes/ and nose/ hold the layers, palletes/ the palettes. Every avatar is\n"
        "one body, then one pair of eyes, then one nose, each drawn from the top-left\n"
        "corner of a 64 x 64 square, recoloured through one palette.\n"
        "\n"
        "A layer pixel holds a palette index, not a colour: its grey level is\n"
        "16 x index + 8 (R = G = B) and its alpha is how much of the pixel it covers.\n"
        "A palette is an image whose colours, in the order they first appear (rows\n"
        "from the top, each from the left, transparent pixels skipped, 16 at most),\n"
        "are indices 0, 1, 2 ... The indices are used for:\n"
        "\n";
    // Adds one table line for each index from 0 to MAX_PALETTE_COLORS - 1, giving its grey from
    // IndexGrey and its role from IndexRole.
    for (int i = 0; i < MAX_PALETTE_COLORS; i++) {
        // snprintf truncates a line longer than the buffer rather than overflowing it.
        char line[64] = { 0 };
        snprintf(line, sizeof(line), "  %2d  grey %3d  %s\n", i, IndexGrey(i), IndexRole(i));
        notes += line;
    }
    notes +=
        "\n"
        "Drawing in colour instead of greys:\n"
        "  vormikx64-pack paint --palette palletes/<a palette>.png --out colour/ body/*.png\n"
        "gives the layers in that palette's colours; edit or draw new ones with exactly\n"
        "those colours, then turn them back into greys:\n"
        "  vormikx64-pack import --palette palletes/<a palette>.png --out body/ colour/*.png\n"
        "(--force replaces files already there, --nearest takes the closest palette\n"
        "colour for any other). Then\n"
        "  vormikx64-pack check <this folder>\n"
        "names every problem the tool would have with the pack. This folder also holds\n"
        "the shader, sounds and font the tool needs: named resources/, it is what the\n"
        "tool reads from the folder it is started in; vormikx64-batch takes it as\n"
        "--resources <this folder>.\n";
    return notes;
}

static bool CopyFile(const std::string &from, const std::string &to)
{
    std::error_code error;
    // The error_code overload reports failure through its return value instead of throwing. Both
    // paths go through u8path, so UTF-8 names work on every platform.
    if (fs::copy_file(fs::u8path(from), fs::u8path(to), error)) return true;
    fprintf(stderr, "vormikx64-pack: cannot copy %s: %s\n", from.c_str(), error.message().c_str());
    return false;
}

// The first count entries of a folder of our pack, by name
static bool CopyFirst(const std::string &from, const std::string &to, int count)
{
    bool exists = false;
    // The exists flag is not looked at. A folder that yields fewer than count names fails here,
    // and nothing is copied from it.
    std::vector<std::string> names = ListPackFolder(from, exists);
    if ((int)names.size() < count) {
        fprintf(stderr, "vormikx64-pack: %s holds %d files, %d wanted\n", from.c_str(), (int)names.size(), count);
        return false;
    }
    std::error_code error;
    // The error from create_directories is not checked. If the folder could not be made, the first
    // CopyFile reports it.
    fs::create_directories(fs::u8path(to), error);
    for (int i = 0; i < count; i++) {
        if (!CopyFile(from + names[i], to + names[i])) return false;
    }
    return true;
}

int MakeStarterPack(const std::string &folder, const std::string &from, bool layered)
{
    std::error_code error;
    if (folder.empty()) {
        fprintf(stderr, "vormikx64-pack: new needs the name of a folder to make\n");
        return 2;
    }
    fs::path made = fs::u8path(folder);
    // An existing file, or a folder that holds anything, is refused. A missing folder or an empty
    // one is accepted, since CopyFirst creates the subfolders.
    if (fs::exists(made, error) && !(fs::is_directory(made, error) && fs::is_empty(made, error))) {
        fprintf(stderr, "vormikx64-pack: %s is there already and not an empty folder\n", folder.c_str());
        return 2;
    }
    std::string source = FolderWithSlash(from);
    if (!fs::is_directory(fs::u8path(source + "body"), error)) {
        fprintf(stderr, "vormikx64-pack: %s holds no pack to start from (no body/ folder); see --from\n", from.c_str());
        return 2;
    }
    std::string target = FolderWithSlash(folder);
    // && stops at the first failed copy, so the later folders are never started.
    bool copied = CopyFirst(source + "body/", target + "body/", STARTER_LAYERS) &&
                  CopyFirst(source + "eyes/", target + "eyes/", STARTER_LAYERS) &&
                  CopyFirst(source + "nose/", target + "nose/", STARTER_LAYERS) &&
                  (layered? WriteLayeredStarter(target, source, STARTER_PALETTES) : CopyFirst(source + "palletes/", target + "palletes/", STARTER_PALETTES));
    if (!copied) return 1;
    // The shader, sounds and font beside the folders: the pack is then a whole resources/ folder
    for (const fs::directory_entry &entry : fs::directory_iterator(fs::u8path(source), error)) {
        std::string name = entry.path().filename().u8string();
        if (entry.is_regular_file(error) && !CopyFile(source + name, target + name)) return 1;
    }
    // The layered notes are added after the common ones only for a layered pack.
    std::string notes = StarterNotes() + (layered? LayeredStarterNotes() : "");
    std::string reason;
    if (!SaveFileSafely(target + "README.txt", (const unsigned char *)notes.data(), (int)notes.size(), &reason)) {
        fprintf(stderr, "vormikx64-pack: cannot write %sREADME.txt: %s\n", target.c_str(), reason.c_str());
        return 1;
    }
    // The summary goes to stdout, while every failure above goes to stderr.
    printf("vormikx64-pack: made %s (%d bodies, eyes and noses each, %d %s, README.txt)\n", folder.c_str(), STARTER_LAYERS, STARTER_PALETTES,
           layered? "sets of each of 6 colour groups, layers.txt" : "palettes");
    return 0;
}
