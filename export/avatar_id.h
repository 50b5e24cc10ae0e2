// Random file identifiers in the text form of a version-4 UUID.
#pragma once
#include <string>

#include <random>

#define AVATAR_ID_LENGTH 36     // Characters of an identifier, without the terminator

// 36 lower-case characters, e.g. "3f2b9c1e-07d4-4a61-9b2e-5c8d0f7a1e33", from the
// process-wide identifier engine (one thread only).
std::string MakeAvatarId(void);

// The same from an engine of the caller's, for threads that each keep their own.
std::string MakeAvatarIdFrom(std::mt19937 &engine);

// The same written into text (AVATAR_ID_LENGTH + 1 bytes, terminated), allocating nothing.
void WriteAvatarId(std::mt19937 &engine, char *text);
