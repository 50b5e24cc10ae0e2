// The layer pictures that avatars are composed from.
#pragma once
#include <string>
#include <vector>
#include "raylib.h"
// Folder listings live with the rule for which entries are traits
#include "avatar/trait_files.h"

struct LayerLibrary {
    std::vector<Image> eyes;
    std::vector<Image> nose;
    std::vector<Image> body;
};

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

// Whether the list holds at least one image with pixels.
bool HasReadableLayer(const std::vector<Image> &images);
