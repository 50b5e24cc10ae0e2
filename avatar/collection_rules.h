// Never-together rules and pinned traits, read against an art pack's trait names.
#pragma once
#include <string>
#include <vector>
#include "avatar/weighted_picks.h"

// Whether text matches glob: '*' any run of characters, '?' any one character.
bool GlobMatches(const char *glob, const char *text);

// The choices of a pack by name, in order: NULL for the classic pack's
// "body", "eyes", "nose", "palette".
typedef const std::vector<std::string> *ChoiceNames;

// The choice of a name ("body", ... or a described pack's layer or colour group), or -1.
int LayerNamed(const std::string &name, ChoiceNames choices = NULL);

// Up to three of the trait names nearest to name, as "a, b, c".
std::string ClosestTraits(const std::vector<std::string> &traits, const std::string &name);

// Reads a rules file: lines "never LAYER=GLOB LAYER=GLOB ..." (two terms or more),
// '#' starting a comment. traits holds the trait names of each layer. False on
// bad input, with error naming the file and line.
bool ReadNeverRules(const std::string &path, const std::vector<std::string> *traits, std::vector<NeverRule> &rules,
                    std::string &error, ChoiceNames choices = NULL);

// Sets pinned[layer] from "LAYER=TRAIT". False on bad input, with error saying why
// (for an unknown trait, the closest names).
bool ReadPin(const std::string &pin, const std::vector<std::string> *traits, int *pinned, std::string &error,
             ChoiceNames choices = NULL);
