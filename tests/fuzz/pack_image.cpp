// An image file in an art pack, read as the programs read it (the trait rule,
// raylib's loaders, the size limits: LoadArtPack, then an avatar drawn with it)
// and checked as vormikx64-pack check checks it. Whatever the bytes, nothing
// crashes or reads past its buffers, no allocation passes the bound scripts/fuzz
// sets, and the programs and the checker agree on whether the file is a trait.
//
// Input: one byte choosing the file's extension and folder, then its bytes.
#include <stdint.h>
#include <stdio.h>
#include <filesystem>
#include <string>
#include "avatar/art_pack.h"
#include "avatar/avatar_render.h"
#include "pack/pack_check.h"
#include "tests/fuzz/support/fuzz_service.h"

namespace fs = std::filesystem;

static const char *EXTENSIONS[] = { ".png", ".bmp", ".gif", ".qoi", ".dds", ".PNG", "", ".jpg" };

// A small pack in the scratch folder: one trait of each layer from the
// project's art, beside which the fuzzed file goes
static const std::string &ScratchPack(void)
{
    static std::string folder;
    if (!folder.empty()) return folder;
    folder = ScratchFolder() + "pack/";
    std::string resources = VORMIK_SOURCE_DIR "/resources/";
    const char *files[] = { "body/body_00.png", "eyes/eyes_00.png", "nose/nose_00.png", "palletes/palette_00.png" };
    for (const char *file : files) {
        fs::create_directories(fs::path(folder + file).parent_path());
        fs::copy_file(resources + file, folder + file);
    }
    return folder;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    const std::string &pack = ScratchPack();
    bool palette = (data[0] & 8) != 0;
    std::string file = std::string(palette? "palletes/" : "body/") + "zz" + EXTENSIONS[data[0]%8];
    WriteWholeFile(pack + file, data + 1, size - 1);

    ArtPack loaded = LoadArtPack(pack);
    int traits = palette? (int)loaded.paletteNames.size() : (int)loaded.layerNames.body.size();
    FUZZ_CHECK((traits == 1) || (traits == 2));
    if (traits == 2) {
        // The fuzzed file sorts last: draw the avatar that uses it
        AvatarPicks picks = { { { palette? 0 : 1, 0, 0, palette? 1 : 0 } } };
        Image avatar = RenderPickedAvatar(loaded, picks);
        FUZZ_CHECK((avatar.width == AVATAR_SIZE) && (avatar.height == AVATAR_SIZE));
        UnloadImage(avatar);
    }
    UnloadArtPack(loaded);

    PackReport report = CheckPack(pack);
    // The programs' traits are the checker's readable files
    FUZZ_CHECK(report.folders.size() == 4);
    FUZZ_CHECK(report.folders[palette? 3 : 0].readable == traits);
    for (const Finding &finding : report.findings) {
        FUZZ_CHECK(!finding.kind.empty() && !finding.message.empty());
        FUZZ_CHECK((finding.x >= -1) && (finding.y >= -1));
    }
    remove((pack + file).c_str());
    return 0;
}
