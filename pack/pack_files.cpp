#include "pack/pack_files.h"
#include <stdio.h>
#include <string.h>
#include <algorithm>
#include <filesystem>
#include "avatar/layer_library.h"
#include "export/png_encoder.h"
#include "export/safe_file.h"

namespace fs = std::filesystem;

// Width and height from a PNG's header, read before raylib would allocate the
// whole picture; false when the file is no PNG
static bool ReadPngSize(const std::string &path, unsigned long &width, unsigned long &height)
{
    static const unsigned char SIGNATURE[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    unsigned char header[24] = { 0 };
    FILE *file = fopen(path.c_str(), "rb");
    if (file == NULL) return false;
    size_t got = fread(header, 1, sizeof(header), file);
    fclose(file);
    if ((got < sizeof(header)) || (memcmp(header, SIGNATURE, 8) != 0) || (memcmp(header + 12, "IHDR", 4) != 0)) return false;
    width = ((unsigned long)header[16] << 24) | ((unsigned long)header[17] << 16) | ((unsigned long)header[18] << 8) | header[19];
    height = ((unsigned long)header[20] << 24) | ((unsigned long)header[21] << 16) | ((unsigned long)header[22] << 8) | header[23];
    return true;
}

Image LoadPackImage(const std::string &path, std::string &problem, bool *tooLarge)
{
    if (tooLarge != NULL) *tooLarge = false;
    Image none = {};
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        problem = fs::is_directory(path, error)? "a folder, not an image" : "no such file";
        return none;
    }
    unsigned long width = 0;
    unsigned long height = 0;
    if (ReadPngSize(path, width, height) && ((double)width*(double)height > (double)MAX_PACK_PIXELS)) {
        problem = std::to_string(width) + " x " + std::to_string(height) + " pixels: too large to read";
        if (tooLarge != NULL) *tooLarge = true;
        return none;
    }
    Image image = LoadImage(path.c_str());
    if ((image.data == NULL) || (image.width <= 0) || (image.height <= 0)) {
        UnloadImage(image);
        problem = "not a readable image (PNG, BMP, GIF, QOI or DDS)";
        return none;
    }
    // raylib hands out no pixels of compressed images: the tool would draw garbage
    if (image.format >= PIXELFORMAT_COMPRESSED_DXT1_RGB) {
        UnloadImage(image);
        problem = "a compressed image, whose pixels cannot be read";
        return none;
    }
    ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    return image;
}

std::vector<std::string> ListPackFolder(const std::string &folder, bool &exists)
{
    std::error_code error;
    exists = fs::is_directory(folder, error);
    std::vector<std::string> names;
    if (!exists) return names;
    for (const std::string &path : ListFolderFiles(folder)) names.push_back(EntryName(folder, path));
    std::sort(names.begin(), names.end());
    return names;
}

std::string ConvertedPath(const std::string &out, const std::string &input)
{
    std::string folder = (out.empty() || (out.back() == '/'))? out : out + "/";
    return folder + fs::path(input).stem().string() + ".png";
}

bool WritePackImage(const std::string &path, Image image, bool force, std::string &problem)
{
    std::error_code error;
    if (!force && fs::exists(fs::symlink_status(path, error))) {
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
