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

// Loads every entry of the three layer folders; unreadable entries stay as empty images.
LayerLibrary LoadLayerLibrary(void);
