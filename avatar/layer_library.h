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

// Loads every entry of the three layer folders under "resources/"; unreadable
// entries stay as empty images. A folder with no readable image is logged once.
LayerLibrary LoadLayerLibrary(void);

// The same from another resources folder (given with its trailing "/").
LayerLibrary LoadLayerLibraryFrom(const std::string &resources);

// Whether the list holds at least one image with pixels.
bool HasReadableLayer(const std::vector<Image> &images);
