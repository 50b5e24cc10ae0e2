// Avatars by name: a text always gives the same picks over the same art pack,
// on every platform and in every version with the same NAME_MAPPING_VERSION.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <string_view>
#include <vector>
#include "avatar/avatar_picks.h"
#include "avatar/weighted_picks.h"

#define NAME_MAPPING_VERSION 1      // Changes only when the mapping below changes
#define MAX_NAME_BYTES 256          // Longest name, in UTF-8 bytes

// Length of the UTF-8 sequence starting at text[0] (well-formed, shortest form,
// no surrogates, at most U+10FFFF; left > 0 bytes from there), or 0 when there is none.
size_t Utf8SequenceLength(const unsigned char *text, size_t left);

// Why a name cannot be used (empty, too long, not UTF-8, holds NUL), or NULL when it can.
const char *CheckAvatarName(std::string_view name);

// XXH64 of the name's bytes with seed 0.
uint64_t HashAvatarName(std::string_view name);

// The first combination from c on (counting up, past the last back to 0) that
// no rule forbids. Some combination must be allowed.
uint64_t NextAllowedCombination(uint64_t combination, PickCounts counts, const std::vector<NeverRule> &rules);

// The combination of a name: its hash modulo the number of combinations, or
// with rules the next allowed one from there.
uint64_t NamedAvatarCombination(std::string_view name, PickCounts counts, const std::vector<NeverRule> *rules = NULL);

// The picks of a name: its combination read as mixed-radix digits in the
// choices' order (PicksOfCombination, each list sorted by file name).
AvatarPicks PickNamedAvatar(const std::string &name, PickCounts counts, const std::vector<NeverRule> *rules = NULL);

#define NAMED_FILE_LENGTH 20         // Characters of a named avatar's file name

// The file a named avatar is written to, whatever the name holds: 16 lower-case
// hex digits of its hash and ".png", into text (NAMED_FILE_LENGTH + 1 bytes).
void WriteNamedAvatarFile(const std::string &name, char *text);
