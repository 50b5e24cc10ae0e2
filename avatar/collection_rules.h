// Never-together rules and pinned traits, read against an art pack's trait names.
#pragma once
#include <string>
#include <vector>
#include "avatar/weighted_picks.h"

// Whether text matches glob: '*' any run of characters, '?' any one character.
bool GlobMatches(const char *glob, const char *text);

// The layer of a name ("body", "eyes", "nose", "palette"), or -1.
int LayerNamed(const std::string &name);

// Up to three of the trait names nearest to name, as "a, b, c".
std::string ClosestTraits(const std::vector<std::string> &traits, const std::string &name);

// Reads a rules file: lines "never LAYER=GLOB LAYER=GLOB ..." (two terms or more),
// '#' starting a comment. traits holds the trait names of each layer. False on
// bad input, with error naming the file and line.
bool ReadNeverRules(const std::string &path, const std::vector<std::string> *traits, std::vector<NeverRule> &rules,
                    std::string &error);

// Sets pinned[layer] from "LAYER=TRAIT". False on bad input, with error saying why
// (for an unknown trait, the closest names).
bool ReadPin(const std::string &pin, const std::vector<std::string> *traits, int *pinned, std::string &error);
