// A small art pack with a description file: five layers (two optional), six
// colour groups (one only for the hat), a weighted colour set, partial alpha
// and a rules file, written for tests.
#pragma once
#include <string>
#include "avatar/art_pack.h"

// Writes the pack into folder (made) and gives its path with a trailing "/".
// small: fewer traits and sets, so that every allowed avatar can be written.
std::string MakeLayeredPack(const std::string &folder, bool small = false);

// The description file of that pack.
extern const char *LAYERED_PACK_DESCRIPTION;

// "plain,round,none,...": the trait names of picks in the pack's choices' order
std::string PicksText(const ArtPack &pack, AvatarPicks picks);
