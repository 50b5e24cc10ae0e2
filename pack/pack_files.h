// Reading a pack's images whatever the files hold, and writing converted layers.
#pragma once
#include <string>
#include <vector>
#include "raylib.h"
#include "avatar/trait_files.h"

// The image at path as R8G8B8A8 when it is a trait (LoadTraitImage); an empty
// image (data NULL) when not, with the reason in problem. tooLarge, when
// given, tells whether it was left unread for its size.
Image LoadPackImage(const std::string &path, std::string &problem, bool *tooLarge = NULL);

// Where a converted layer goes: out/<input's name>.png.
std::string ConvertedPath(const std::string &out, const std::string &input);

// Writes image (R8G8B8A8) as PNG to path atomically; an existing file is kept
// unless force. False with the reason in problem on failure.
bool WritePackImage(const std::string &path, Image image, bool force, std::string &problem);
