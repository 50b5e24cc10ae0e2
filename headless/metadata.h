// One JSON file an avatar, in the attribute form that galleries and marketplaces read.
#pragma once
#include <stdint.h>
#include <string>
#include "avatar/weighted_picks.h"

// Writes into json (emptied first; nothing is allocated while json has room):
// {"name": "<title>", "image": "<image>", "attributes": [{"trait_type": "body", "value":
// "..."}, ... eyes, nose, palette], "seed": "<seed>", "index": <index>}. The title is
// name when it is not empty, else "<collection> #<index>". The seed is written as
// a string: a 64-bit seed does not fit the doubles JSON readers use.
void WriteAvatarMetadata(std::string &json, const std::string &collection, const std::string &name, const char *image,
                         const std::vector<std::string> &layers, const std::string *const *traits, uint64_t seed, uint64_t index);

// Sets path to folder (FolderWithSlash's) + <image without .png>.json (nothing
// allocated while path has room).
void MetadataPathFor(std::string &path, const std::string &folder, const char *image);
