// Saving the avatar square of the canvas as a PNG file.
#pragma once
#include <string>
#include "raylib.h"

// The file name of a new export: folder text + new identifier + ".png", joined
// as they are (on Windows a folder's name gets its separator: FolderTextForFiles).
std::string MakeAvatarPath(const std::string &folder);

// Encodes image as PNG and writes it to path, complete or not at all (no partial
// file is ever left under path). Returns whether the file was written; when
// not, reason (if given) says why. Main thread only: the encoder is shared.
bool SaveAvatarPng(Image image, const std::string &path, std::string *reason = NULL);

// Encode with raylib's own PNG writer instead, as the tool did before: slower,
// same pixels. Only the benchmark's before/after comparison uses it.
void UseRaylibPngEncoder(bool use);

// Writes the avatar square of the canvas to folder + new identifier + ".png".
// The folder is not created. Returns whether the file was written; when it was
// not, LastExportFailure() tells the path until the next successful export.
bool ExportAvatar(RenderTexture2D canvas, std::string folder);

// The path of the last export that failed, or "" once an export succeeded since.
const std::string &LastExportFailure(void);
