// Packs that are hard on the picture coders, made from our art: the same
// traits with every drawn pixel a random index (noise), with coverage that
// runs across the square (gradients: hundreds of translucent colours), or
// with indices and coverage that together give 256 colours.
#pragma once
#include <string>

// Writes the stress pack kind ("noise", "gradients" or "colours256") under
// folder ("…/") from the pack in resources ("…/"). False for another kind or
// when a file cannot be written.
bool MakeStressPack(const std::string &resources, const std::string &folder, const std::string &kind);
