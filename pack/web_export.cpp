/*
 * Loads the pack in folder, asks PackRefusal whether it can be exported, and if so saves
 * WriteStyleFile's bytes to out. The pack is unloaded on every path.
 */
#include "pack/web_export.h"
#include <stdio.h>
#include <filesystem>
#include "avatar/art_pack.h"
#include "avatar/style_file.h"
#include "export/safe_file.h"

int ExportWebStyle(const std::string &folder, const std::string &out, const std::string &name)
{
    // The trailing slash gives the default name. For "packs/neon", resources is "packs/neon/",
    // parent_path gives "packs/neon" and filename gives "neon". Without the slash, the result
    // would be "packs".
    std::string resources = (!folder.empty() && (folder.back() == '/'))? folder : folder + "/";
    // "packs/neon/" is the style neon
    std::string styleName = name.empty()? std::filesystem::u8path(resources).parent_path().filename().u8string() : name;
    ArtPack pack = LoadArtPack(resources);
    std::string refusal = PackRefusal(resources, pack);
    int code = 0;
    if (!refusal.empty()) {
        fprintf(stderr, "vormikx64-pack: %s\n", refusal.c_str());
        code = 1;
    } else {
        std::string bytes = WriteStyleFile(pack, styleName);
        std::string reason;
        if (!SaveFileSafely(out, (const unsigned char *)bytes.data(), (int)bytes.size(), &reason)) {
            fprintf(stderr, "vormikx64-pack: %s: %s\n", out.c_str(), reason.c_str());
            code = 1;
        }
    }
    // Reached whether the export was refused, failed to save or succeeded, so the loaded pack is
    // always released.
    UnloadArtPack(pack);
    return code;
}
