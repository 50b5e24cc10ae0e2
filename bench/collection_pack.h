// The benchmark's collection: an art pack of 60 bodies, 60 eyes, 60 noses and
// 30 palettes copied from ours, and ten never-together rules for it.
#pragma once
#include <string>

// Writes the pack under folder ("…/"), each file a copy of one of ours; with
// weighted, the names carry weights from 0.5 to 5 ("body_07#3.png").
bool MakeCollectionPack(const std::string &resources, const std::string &folder, bool weighted);

// Ten rules over the pack's trait names.
bool WriteCollectionRules(const std::string &path);
