/*
 * Loads the layer images of a pack's eyes, nose and body folders into a LayerLibrary, one image
 * for each listed entry. An entry that is not a regular file still takes its place as an empty
 * image, so image i of a list always belongs to entry i of ListFolderFiles. An existing folder
 * with no readable image gets a warning.
 */
#include "avatar/layer_library.h"
#include <filesystem>
#include "avatar/trait_files.h"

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
    // A missing folder gets no second warning here: is_directory is false for it, and the
    // error_code overload keeps the check from throwing.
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
