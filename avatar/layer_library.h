// The layer pictures that avatars are composed from.
#pragma once
#include <string>
#include <vector>
#include "raylib.h"

struct LayerLibrary {
    std::vector<Image> eyes;
    std::vector<Image> nose;
    std::vector<Image> body;
};

// Every entry of a folder, in directory order, as folder text + file name.
// A folder that cannot be listed is logged once and gives what was listed
// before the failure (nothing, when it cannot be opened).
std::vector<std::string> ListFolderFiles(const std::string &folder);

// LoadImage of a folder entry, but what is not a regular file (a folder, FIFO,
// socket or device: reading one could wait for ever) is not opened: an empty
// image, with a warning.
Image LoadEntryImage(const std::string &path);

// Loads every entry of the three layer folders under "resources/"; unreadable
// entries stay as empty images. A folder with no readable image is logged once.
LayerLibrary LoadLayerLibrary(void);

// The file names of the layers, in the order of a library's lists.
struct LayerNames {
    std::vector<std::string> eyes;
    std::vector<std::string> nose;
    std::vector<std::string> body;
};

// The same from another resources folder (given with its trailing "/").
LayerLibrary LoadLayerLibraryFrom(const std::string &resources);

// The part of a listed path after its folder text.
std::string EntryName(const std::string &folder, const std::string &path);

// Whether the list holds at least one image with pixels.
bool HasReadableLayer(const std::vector<Image> &images);
