// Which entries of an art pack's folders are traits: the one rule that
// vormikx64-batch, vormikx64-serve and vormikx64-pack check share. An entry is
// a trait when it is a regular file (or a link to one) that raylib reads as an
// image whose pixels it hands out, of at most MAX_PACK_PIXELS pixels.
// Anything else is skipped; nothing but a regular file is ever opened.
#pragma once
#include <string>
#include <vector>
#include "raylib.h"

#define MAX_PACK_SIDE 4096                              // A layer is 64 x 64: larger images are not read
#define MAX_PACK_PIXELS (MAX_PACK_SIDE*MAX_PACK_SIDE)
#define MAX_PACK_FILE_BYTES ((size_t)128*1024*1024)  // Twice such an image uncompressed: no file of a pack is read past it

// The names of every entry of a folder, in directory order. A folder that
// cannot be listed is logged once and gives what was listed before the failure
// (nothing, when it cannot be opened).
std::vector<std::string> ListFolderNames(const std::string &folder);

// The same as paths: folder text + file name, as JoinPath joins them.
std::vector<std::string> ListFolderFiles(const std::string &folder);

// Whether path is a regular file (links followed), found out without opening
// it; otherwise why not ("a folder, not an image", "a FIFO (named pipe), ...").
bool IsRegularFile(const std::string &path, std::string *why = NULL);

// The whole content of a regular file; false with the reason. A FIFO, socket,
// device or folder is refused before it is opened, a file of more than
// MAX_PACK_FILE_BYTES before it is read whole.
bool ReadRegularFile(const std::string &path, std::vector<unsigned char> &bytes, std::string &problem);

// The image that bytes read from path hold when it is a trait (as raylib loads
// it, format unchanged), or an empty image with the reason. tooLarge, when
// given, tells whether it was left unread for its size.
Image DecodeTraitImage(const std::string &path, const std::vector<unsigned char> &bytes, std::string &problem, bool *tooLarge = NULL);

// ReadRegularFile, then DecodeTraitImage.
Image LoadTraitImage(const std::string &path, std::string &problem, bool *tooLarge = NULL);

// The entries of a pack folder, by file name in byte order. exists tells
// whether the folder is there at all.
std::vector<std::string> ListPackFolder(const std::string &folder, bool &exists);
