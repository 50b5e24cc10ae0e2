// Reading a pack's images whatever the files hold, and writing converted layers.
#pragma once
#include <string>
#include <vector>
#include "raylib.h"

#define MAX_PACK_SIDE 4096                              // A layer is 64 x 64: larger images are not read
#define MAX_PACK_PIXELS (MAX_PACK_SIDE*MAX_PACK_SIDE)

// The image at path as R8G8B8A8, read with raylib like the tool reads it; an
// empty image (data NULL) when it cannot be read, with the reason in problem.
// tooLarge, when given, tells whether it was left unread for its size.
Image LoadPackImage(const std::string &path, std::string &problem, bool *tooLarge = NULL);

// The entries of a pack folder as the tool lists them, by file name, sorted.
// exists tells whether the folder is there at all.
std::vector<std::string> ListPackFolder(const std::string &folder, bool &exists);

// Where a converted layer goes: out/<input's name>.png.
std::string ConvertedPath(const std::string &out, const std::string &input);

// Writes image (R8G8B8A8) as PNG to path atomically; an existing file is kept
// unless force. False with the reason in problem on failure.
bool WritePackImage(const std::string &path, Image image, bool force, std::string &problem);
