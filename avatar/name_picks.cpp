/*
 * Turns an avatar name into a combination and picks. The name is checked as UTF-8, hashed with
 * XXH64, and reduced modulo the pack's combination count. With rules, the result then moves
 * forward past combinations that a never-rule forbids. The file name uses the same hash in hex, so
 * it depends on neither the pack nor the rules.
 */
#include "avatar/name_picks.h"
#include <stdio.h>
// Header-only: the same code in the Linux and the Windows build
#define XXH_INLINE_ALL
#include <xxhash.h>

size_t Utf8SequenceLength(const unsigned char *text, size_t left)
{
    unsigned char lead = text[0];
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned int low = 0x80;
    unsigned int high = 0xBF;
    // These ranges follow UTF-8: C0 and C1 could only start overlong forms, E0 and F0 narrow the
    // second byte against overlong forms, ED keeps out surrogates, and F4 keeps the value at most
    // U+10FFFF.
    if ((lead >= 0xC2) && (lead <= 0xDF)) length = 2;
    else if ((lead >= 0xE0) && (lead <= 0xEF)) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if ((lead >= 0xF0) && (lead <= 0xF4)) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else return 0;
    if (left < length) return 0;
    // Only the second byte has the narrowed range
    if ((text[1] < low) || (text[1] > high)) return 0;
    for (size_t i = 2; i < length; i++) if ((text[i] < 0x80) || (text[i] > 0xBF)) return 0;
    return length;
}

const char *CheckAvatarName(std::string_view name)
{
    if (name.empty()) return "the name is empty";
    if (name.size() > MAX_NAME_BYTES) return "the name is longer than 256 bytes";
    const unsigned char *text = (const unsigned char *)name.data();
    // NUL is tested apart because Utf8SequenceLength accepts it as a one-byte sequence. A sequence
    // cut short at the end gives 0 from the left < length check instead of reading past the name.
    for (size_t at = 0; at < name.size();) {
        if (text[at] == 0) return "the name holds a NUL character";
        size_t length = Utf8SequenceLength(text + at, name.size() - at);
        if (length == 0) return "the name is not valid UTF-8";
        at += length;
    }
    return NULL;
}

uint64_t HashAvatarName(std::string_view name)
{
    return (uint64_t)XXH64(name.data(), name.size(), 0);
}

uint64_t NextAllowedCombination(uint64_t combination, PickCounts counts, const std::vector<NeverRule> &rules)
{
    uint64_t total = CountCombinations(counts);
    for (;;) {
        AvatarPicks picks = PicksOfCombination(combination, counts);
        const NeverRule *forbidding = NULL;
        for (const NeverRule &rule : rules) {
            if (RuleForbids(rule, counts.choices, picks)) {
                forbidding = &rule;
                break;
            }
        }
        if (forbidding == NULL) return combination;
        // Every combination up to the next change of the lowest digit the rule
        // names is forbidden by it too: jump there at once
        int lowest = 0;
        while ((lowest < counts.choices) && forbidding->traits[lowest].empty()) lowest++;
        uint64_t step = 1;
        for (int choice = 0; choice < lowest; choice++) step *= RadixOfChoice(counts, choice);
        // For example, with radices 3 and 4 for choices 0 and 1 and a rule whose lowest named
        // choice is 1, step is 3, so combination 7 jumps to 9.
        uint64_t next = (combination/step + 1)*step;
        combination = (next >= total)? 0 : next;
    }
}

uint64_t NamedAvatarCombination(std::string_view name, PickCounts counts, const std::vector<NeverRule> *rules)
{
    // A pack past the 64-bit count is refused before any name is mapped; no division by 0 meanwhile
    uint64_t total = CountCombinations(counts);
    // For example, a hash of 100 with 24 combinations gives combination 4.
    uint64_t combination = (total > 0)? HashAvatarName(name)%total : 0;
    if ((rules == NULL) || rules->empty()) return combination;
    return NextAllowedCombination(combination, counts, *rules);
}

AvatarPicks PickNamedAvatar(const std::string &name, PickCounts counts, const std::vector<NeverRule> *rules)
{
    return PicksOfCombination(NamedAvatarCombination(name, counts, rules), counts);
}

void WriteNamedAvatarFile(const std::string &name, char *text)
{
    snprintf(text, NAMED_FILE_LENGTH + 1, "%016llx.png", (unsigned long long)HashAvatarName(name));
}
