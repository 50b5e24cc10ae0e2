/*
 * Wraps the trait loader and the PNG writer for the pack commands. LoadPackImage returns R8G8B8A8
 * pixels, so callers can read image.data as Color. WritePackImage refuses to overwrite an existing
 * file unless forced, then saves through SaveFileSafely.
 */
#include "pack/pack_files.h"
#include <filesystem>
#include "avatar/file_path.h"
#include "export/png_encoder.h"
#include "export/safe_file.h"

namespace fs = std::filesystem;

Image LoadPackImage(const std::string &path, std::string &problem, bool *tooLarge)
{
    Image image = LoadTraitImage(path, problem, tooLarge);
    if (image.data != NULL) ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    return image;
}

std::string ConvertedPath(const std::string &out, const std::string &input)
{
    return JoinPath(out, fs::u8path(input).stem().u8string() + ".png");
}

bool WritePackImage(const std::string &path, Image image, bool force, std::string &problem)
{
    std::error_code error;
    // symlink_status counts a link as present even when it points nowhere.
    if (!force && fs::exists(fs::symlink_status(fs::u8path(path), error))) {
        problem = "already there; --force replaces it";
        return false;
    }
    std::vector<unsigned char> png = EncodePng(image);
    if (png.empty()) {
        problem = "could not encode the image";
        return false;
    }
    return SaveFileSafely(path, png.data(), (int)png.size(), &problem);
}
