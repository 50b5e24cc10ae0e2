// The part of a starter pack that makes it a pack of many layers: its
// description file and colour groups cut from our palettes by role.
#pragma once
#include <string>

// Writes layers.txt (body, eyes, nose in that order) and one colour group a
// role (outline, skin, hair, clothes, eyes, details) into target ("…/"), each
// set a slice of one of the first count palettes of source ("…/"). False, said
// on stderr, when a file cannot be read or written.
bool WriteLayeredStarter(const std::string &target, const std::string &source, int count);

// What the artists' notes add for such a pack.
std::string LayeredStarterNotes(void);
