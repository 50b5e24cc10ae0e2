// Random file identifiers in the text form of a version-4 UUID.
#pragma once
#include <string>

// 36 lower-case characters, e.g. "3f2b9c1e-07d4-4a61-9b2e-5c8d0f7a1e33".
std::string MakeAvatarId(void);
