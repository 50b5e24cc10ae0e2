// The benchmark's pack of many layers: ten layers of six traits each, drawn in
// index greys, and five colour groups whose sets are slices of our palettes.
#pragma once
#include <string>

// Writes the pack under folder ("…/") from the palettes of resources ("…/").
bool MakeBenchLayeredPack(const std::string &resources, const std::string &folder);
