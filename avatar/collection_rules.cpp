/*
 * Checks trait names against fnmatch-style globs and reads the user's constraints on which traits
 * may be combined. GlobMatches, MatchClass and the character readers step through UTF-8 text one
 * character at a time. ReadNeverRules turns each "never" line of a rules file into a NeverRule,
 * one matched/unmatched flag per trait of every layer it names, with AddTerm doing each LAYER=GLOB
 * term. ReadPin fixes one layer to one exactly named trait. Both take a layer's trait names from
 * traits, indexed by the layer number LayerNamed gives, and on failure put a message in error,
 * with the nearest names from ClosestTraits where a name fails to match.
 */
#include "avatar/collection_rules.h"
#include <ctype.h>
#include <stdint.h>
#include <string.h>
#include <algorithm>
#include <sstream>
#include "avatar/name_picks.h"
#include "avatar/text_lines.h"

// Length of the character at text (NUL-terminated): a well-formed UTF-8 sequence, or one byte
static int CharacterLength(const char *text)
{
    // The terminating NUL ends a cut sequence, so no byte past it is read
    size_t length = Utf8SequenceLength((const unsigned char *)text, 4);
    // A length of 0 from Utf8SequenceLength is read as one stray byte, so a step always advances.
    return (length == 0)? 1 : (int)length;
}

// The code point of the character at text (a stray byte stands for itself)
static uint32_t ReadCharacter(const char *text, int *length)
{
    *length = CharacterLength(text);
    if (*length == 1) return (unsigned char)text[0];
    // The lead byte keeps its low 7 - length bits: for "é" (C3 A9) that is 0x03, then (0x03 << 6)
    // | 0x29 = 0xE9.
    uint32_t code = (unsigned char)text[0] & (0x7F >> *length);
    for (int i = 1; i < *length; i++) code = (code << 6) | ((unsigned char)text[i] & 0x3F);
    return code;
}

// [:name:] inside a class; only ASCII characters belong to these, as in the C locale
static bool InNamedClass(const std::string &name, uint32_t c)
{
    static const struct { const char *name; int (*test)(int); } CLASSES[] = {
        { "alnum", isalnum }, { "alpha", isalpha }, { "blank", isblank }, { "cntrl", iscntrl }, { "digit", isdigit },
        { "graph", isgraph }, { "lower", islower }, { "print", isprint }, { "punct", ispunct }, { "space", isspace },
        { "upper", isupper }, { "xdigit", isxdigit } };
    // Code points from 0x80 up never reach the ctype test, which takes only unsigned char values
    // or EOF; an unknown class name matches nothing.
    for (const auto &named : CLASSES) if (name == named.name) return (c < 0x80) && (named.test((int)c) != 0);
    return false;
}

// The character after an optional escaping backslash, and where the class text goes on
static uint32_t ReadClassCharacter(const char **at)
{
    // A backslash before the terminating NUL stays a literal backslash.
    if ((**at == '\\') && ((*at)[1] != 0)) (*at)++;
    int length = 0;
    uint32_t c = ReadCharacter(*at, &length);
    *at += length;
    return c;
}

// Matches c against the class "[...]" at glob as fnmatch(3) does ('!' or '^'
// first negates, a ']' first is a member, ranges by code point, [:name:]);
// *end is set past it. False when the class has no closing ']': the '[' is then
// an ordinary character
static bool MatchClass(const char *glob, uint32_t c, bool *matched, const char **end)
{
    const char *at = glob + 1;
    bool negated = (*at == '!') || (*at == '^');
    if (negated) at++;
    bool found = false;
    // The first flag lets a ']' right after '[' or the negation mark count as a member instead of
    // closing the class.
    for (bool first = true; (*at != ']') || first; first = false) {
        // An unclosed class: the caller then reads '[' as a literal.
        if (*at == 0) return false;
        // Only a "[:" opens a named class, and it reaches the next ":]".
        const char *close = ((at[0] == '[') && (at[1] == ':'))? strstr(at + 2, ":]") : NULL;
        if (close != NULL) {
            found = found || InNamedClass(std::string(at + 2, close), c);
            at = close + 2;
            continue;
        }
        uint32_t low = ReadClassCharacter(&at);
        uint32_t high = low;
        // A '-' before ']' or the end is a literal member, so "[a-]" holds 'a' and '-'.
        if ((at[0] == '-') && (at[1] != ']') && (at[1] != 0)) {
            at++;
            high = ReadClassCharacter(&at);
        }
        // Members are not leaving the loop early: at must still reach the closing ']' so that *end
        // is right.
        found = found || ((c >= low) && (c <= high));
    }
    *matched = (found != negated);
    *end = at + 1;
    return true;
}

// Each pass either advances text or moves the backtrack point one character on, so the loop always
// ends.
bool GlobMatches(const char *glob, const char *text)
{
    // Greedy with one backtrack point: the last '*' seen; a step is one character
    const char *star = NULL;
    const char *resume = NULL;
    while (*text != 0) {
        int length = 0;
        uint32_t c = ReadCharacter(text, &length);
        if (*glob == '*') {
            star = glob++;
            resume = text;
            continue;
        }
        bool matched = false;
        const char *next = glob + 1;
        // '?' takes one whole UTF-8 character, not one byte.
        if (*glob == '?') matched = true;
        else if ((*glob != '[') || !MatchClass(glob, c, &matched, &next)) {
            // A backslash makes the next glob character literal; a final backslash is matched as
            // itself.
            const char *literal = ((*glob == '\\') && (glob[1] != 0))? glob + 1 : glob;
            int literalLength = CharacterLength(literal);
            // A glob that has run out while text remains fails here, which hands the work to the
            // last '*' if there is one.
            matched = (*literal != 0) && (literalLength == length) && (memcmp(literal, text, length) == 0);
            next = literal + literalLength;
        }
        if (matched) {
            glob = next;
            text += length;
        } else if (star != NULL) {
            // Backtrack: the last '*' takes one more character and matching resumes just after it.
            glob = star + 1;
            resume += CharacterLength(resume);
            text = resume;
        } else return false;
    }
    while (*glob == '*') glob++;
    return *glob == 0;
}

int LayerNamed(const std::string &name, ChoiceNames choices)
{
    // With a choice name list only those names count; without one, the classic layer names do.
    if (choices != NULL) {
        for (size_t choice = 0; choice < choices->size(); choice++) if (name == (*choices)[choice]) return (int)choice;
        return -1;
    }
    for (int layer = 0; layer < PICK_LAYERS; layer++) if (name == PICK_LAYER_NAMES[layer]) return layer;
    return -1;
}

static std::string NameOfChoice(int choice, ChoiceNames choices)
{
    return (choices != NULL)? (*choices)[choice] : PICK_LAYER_NAMES[choice];
}

// "body, eyes, nose or palette"
static std::string ListOfChoices(ChoiceNames choices)
{
    // One name gives no separator; two give "a or b".
    int count = (choices != NULL)? (int)choices->size() : PICK_LAYERS;
    std::string list;
    for (int choice = 0; choice < count; choice++) {
        if (choice > 0) list += (choice + 1 == count)? " or " : ", ";
        list += NameOfChoice(choice, choices);
    }
    return list;
}

static size_t EditDistance(const std::string &a, const std::string &b)
{
    // Levenshtein distance kept in a single row: diagonal holds the previous row's value at j - 1
    // before it is overwritten. E.g. "cat" and "cut" are 1 apart.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            size_t above = row[j];
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + ((a[i - 1] == b[j - 1])? 0 : 1) });
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string ClosestTraits(const std::vector<std::string> &traits, const std::string &name)
{
    std::vector<std::pair<size_t, std::string>> ranked;
    for (const std::string &trait : traits) ranked.emplace_back(EditDistance(trait, name), trait);
    // Pairs sort by distance, then by name, so ties come out alphabetically; unique drops repeats
    // of the same trait name at the same distance.
    std::sort(ranked.begin(), ranked.end());
    ranked.erase(std::unique(ranked.begin(), ranked.end()), ranked.end());
    std::string closest;
    for (size_t i = 0; (i < ranked.size()) && (i < 3); i++) closest += (i > 0)? ", " + ranked[i].second : ranked[i].second;
    return closest.empty()? std::string("none: the layer is empty") : closest;
}

static const char *RULE_EXAMPLE = "e.g. never body=robot* palette=pastel*";

// Adds one LAYER=GLOB term to a rule; error says what is wrong with it
static bool AddTerm(const std::string &term, const std::vector<std::string> *traits, NeverRule &rule, std::string &error,
                    ChoiceNames choices)
{
    // Split at the first '=', so a glob may itself contain '='.
    size_t equals = term.find('=');
    if (equals == std::string::npos) {
        error = QuoteForMessage(term) + " has no '=' (LAYER=GLOB, " + RULE_EXAMPLE + ")";
        return false;
    }
    int layer = LayerNamed(term.substr(0, equals), choices);
    std::string glob = term.substr(equals + 1);
    if (layer < 0) {
        error = "unknown layer " + QuoteForMessage(term.substr(0, equals)) + " (" + ListOfChoices(choices) + ")";
        return false;
    }
    if (glob.empty()) {
        error = QuoteForMessage(term) + " has no glob after '='";
        return false;
    }
    const std::vector<std::string> &names = traits[layer];
    std::vector<bool> matched(names.size(), false);
    bool any = false;
    for (size_t i = 0; i < names.size(); i++) {
        matched[i] = GlobMatches(glob.c_str(), names[i].c_str());
        any = any || matched[i];
    }
    // A typo must not quietly allow everything
    if (!any) {
        error = QuoteForMessage(term) + " matches no " + NameOfChoice(layer, choices) + " trait (closest: " + ClosestTraits(names, glob) + ")";
        return false;
    }
    // The same layer twice in a rule: a trait must match both
    std::vector<bool> &named = rule.traits[layer];
    // An empty vector means the rule does not name this layer; the first term for it sets the
    // flags.
    if (named.empty()) named = matched;
    else for (size_t i = 0; i < named.size(); i++) named[i] = named[i] && matched[i];
    return true;
}

bool ReadNeverRules(const std::string &path, const std::vector<std::string> *traits, std::vector<NeverRule> &rules,
                    std::string &error, ChoiceNames choices)
{
    std::vector<std::string> lines;
    std::string why;
    if (!ReadTextLines(path, lines, why)) {
        error = path + ": cannot read the rules file: " + why;
        return false;
    }
    for (size_t at = 0; at < lines.size(); at++) {
        const std::string &line = lines[at];
        std::string where = path + ":" + std::to_string(at + 1) + ": ";
        // Everything from '#' on is a comment; a line of only spaces or a comment is skipped.
        std::istringstream words(line.substr(0, line.find('#')));
        std::vector<std::string> terms;
        std::string word;
        while (words >> word) terms.push_back(word);
        if (terms.empty()) continue;
        if (terms[0] != "never") {
            error = where + "a rule starts with 'never', " + RULE_EXAMPLE;
            return false;
        }
        // "never" plus at least two terms.
        if (terms.size() < 3) {
            error = where + "a rule needs two or more LAYER=GLOB terms, " + RULE_EXAMPLE;
            return false;
        }
        NeverRule rule = {};
        for (size_t i = 1; i < terms.size(); i++) {
            if (!AddTerm(terms[i], traits, rule, error, choices)) {
                // The first bad term stops reading; rules already read stay in rules, and the
                // error gains the 1-based line number.
                error = where + error;
                return false;
            }
        }
        // Each rule lists only the layers its terms name.
        rules.push_back(rule);
    }
    return true;
}

bool ReadPin(const std::string &pin, const std::vector<std::string> *traits, int *pinned, std::string &error,
             ChoiceNames choices)
{
    size_t equals = pin.find('=');
    // A missing '=' or an unknown layer name gives the same message.
    int layer = (equals != std::string::npos)? LayerNamed(pin.substr(0, equals), choices) : -1;
    if (layer < 0) {
        error = "--pin " + pin + ": must be LAYER=TRAIT with LAYER " + ListOfChoices(choices);
        return false;
    }
    // The caller must fill pinned with -1 (or any negative value) beforehand; a value of 0 or more
    // marks a layer already pinned.
    if (pinned[layer] >= 0) {
        error = "--pin " + pin + ": the " + NameOfChoice(layer, choices) + " is pinned twice";
        return false;
    }
    std::string name = pin.substr(equals + 1);
    const std::vector<std::string> &names = traits[layer];
    // An exact name, not a glob; the first file with that name is taken.
    int found = (int)(std::find(names.begin(), names.end(), name) - names.begin());
    if (found == (int)names.size()) {
        error = "--pin " + pin + ": no " + NameOfChoice(layer, choices) + " trait " + QuoteForMessage(name) + "; closest: " + ClosestTraits(names, name);
        return false;
    }
    // A name found in two files is refused, since it would not say which file is meant.
    if (std::count(names.begin(), names.end(), name) > 1) {
        error = "--pin " + pin + ": two " + NameOfChoice(layer, choices) + " files have that trait name; rename one";
        return false;
    }
    pinned[layer] = found;
    return true;
}
