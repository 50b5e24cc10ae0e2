#include "avatar/layer_library.h"
#include <filesystem>
#include "avatar/file_path.h"
#include "avatar/trait_files.h"

std::vector<std::string> ListFolderNames(const std::string &folder)
{
    std::vector<std::string> names;
    try {
        // UTF-8 on every platform: the narrow names of Windows' std::filesystem are in another code page
        for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator(std::filesystem::u8path(folder))) {
            names.push_back(entry.path().filename().u8string());
        }
    } catch (const std::filesystem::filesystem_error &error) {
        // A missing folder must not end the tool: it simply has no entries
        TraceLog(LOG_WARNING, "FOLDER: [%s] Failed to list folder: %s", folder.c_str(), error.code().message().c_str());
    }
    return names;
}

std::vector<std::string> ListFolderFiles(const std::string &folder)
{
    std::vector<std::string> paths = ListFolderNames(folder);
    for (std::string &path : paths) path = JoinPath(folder, path);
    return paths;
}

bool HasReadableLayer(const std::vector<Image> &images)
{
    for (const Image &image : images) if ((image.data != NULL) && (image.width > 0) && (image.height > 0)) return true;
    return false;
}

Image LoadEntryImage(const std::string &path)
{
    std::string why;
    if (IsRegularFile(path, &why)) return LoadImage(path.c_str());
    TraceLog(LOG_WARNING, "IMAGE: [%s] Not loaded: %s", path.c_str(), why.c_str());
    return Image{};
}

static void LoadLayerFolder(const std::string &folder, std::vector<Image> &images)
{
    for (const std::string &path : ListFolderFiles(folder)) images.push_back(LoadEntryImage(path));
    // Otherwise every avatar silently lacks this layer (a missing folder was logged by the listing)
    std::error_code error;
    if (!HasReadableLayer(images) && std::filesystem::is_directory(std::filesystem::u8path(folder), error)) {
        TraceLog(LOG_WARNING, "LAYERS: [%s] No readable layer image in folder; avatars are drawn without this layer", folder.c_str());
    }
}

LayerLibrary LoadLayerLibraryFrom(const std::string &resources)
{
    LayerLibrary library = {};
    LoadLayerFolder(resources + "eyes/", library.eyes);
    LoadLayerFolder(resources + "nose/", library.nose);
    LoadLayerFolder(resources + "body/", library.body);
    return library;
}

LayerLibrary LoadLayerLibrary(void)
{
    return LoadLayerLibraryFrom("resources/");
}
