// One JSON file an avatar, in the attribute form that galleries and marketplaces read.
#pragma once
#include <stdint.h>
#include <string>
#include "avatar/weighted_picks.h"

// {"name": "<title>", "image": "<image>", "attributes": [{"trait_type": "body", "value":
// "..."}, ... eyes, nose, palette], "seed": "<seed>", "index": <index>}. The seed is
// written as a string: a 64-bit seed does not fit the doubles JSON readers use.
std::string AvatarMetadata(const std::string &title, const std::string &image, const std::string *traits,
                           uint64_t seed, uint64_t index);

// The title of avatar index: its name when it has one, else "<collection> #<index>".
std::string AvatarTitle(const std::string &collection, const std::string &name, uint64_t index);

// folder/<image without .png>.json
std::string MetadataPathFor(const std::string &folder, const std::string &image);
