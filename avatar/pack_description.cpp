/*
 * Parses a pack description line by line into layers, colour groups and at most one rules file.
 * Every fault is collected as a problem with its line number, and parsing goes on, so one pass
 * reports all faults. Problems that need the whole file (clashing names, unknown for= layers,
 * overlapping index ranges, too many choices) are checked by CheckWhole once every line is read.
 * ResolveLayerColours then gives each index of each layer the group that colours it.
 */
#include "avatar/pack_description.h"
#include <string.h>
#include <sstream>
#include "avatar/avatar_picks.h"

// Ends the message for a line whose first word is no keyword.
static const char *DESCRIPTION_EXAMPLE = "e.g. 'layer hat none=4' or 'colours skin indices=1-3'";

// Names go into rules, pins, CSV and JSON: letters, digits, '_' and '-' only
static bool IsPlainName(const std::string &name)
{
    if (name.empty() || (name.size() > 64)) return false;
    for (char c : name) {
        bool plain = ((c >= 'a') && (c <= 'z')) || ((c >= 'A') && (c <= 'Z')) || ((c >= '0') && (c <= '9')) || (c == '_') || (c == '-');
        if (!plain) return false;
    }
    return true;
}

// A folder or file inside the pack: relative, no "..", no backslash or drive
static bool IsInsidePack(const std::string &path)
{
    if (path.empty() || (path[0] == '/') || (path.find('\\') != std::string::npos) || (path.find(':') != std::string::npos)) return false;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) if ((part == "..") || (part == ".")) return false;
    return true;
}

static std::string AsFolder(const std::string &path)
{
    // The path must not be empty: both callers pass either a name or a path that IsInsidePack has
    // already accepted.
    return (path.back() == '/')? path : path + "/";
}

// A whole number from min to max, digits only
static bool ReadWhole(const std::string &text, int min, int max, int &value)
{
    // Nine digits at most keeps the number below 10^9, so it cannot overflow; leading zeros are
    // read, so "007" gives 7.
    if (text.empty() || (text.size() > 9)) return false;
    long number = 0;
    for (char c : text) {
        if ((c < '0') || (c > '9')) return false;
        number = number*10 + (c - '0');
    }
    if ((number < min) || (number > max)) return false;
    value = (int)number;
    return true;
}

// "A-B" or "A", indices 0 to 15
static bool ReadIndices(const std::string &text, int &first, int &last)
{
    // For example, "3-7" gives 3 and 7 and "5" gives 5 and 5, while "7-3", "-3" and "3-" are
    // refused.
    size_t dash = text.find('-');
    if (!ReadWhole(text.substr(0, dash), 0, PACK_INDICES - 1, first)) return false;
    if (dash == std::string::npos) last = first;
    else if (!ReadWhole(text.substr(dash + 1), 0, PACK_INDICES - 1, last)) return false;
    return first <= last;
}

// line is the 1-based number of the line being read (0 before the first line), and problems points
// to the caller's list.
struct LineReader {
    int line;
    std::vector<DescriptionProblem> *problems;
};

static void Fault(LineReader &reader, const std::string &message)
{
    // Records the fault and returns, so the caller always goes on with the next word or line.
    reader.problems->push_back(DescriptionProblem{ reader.line, message });
}

// folder=DIR into folder; false when word is no folder= setting
static bool ReadFolderSetting(LineReader &reader, const std::string &word, std::string &folder)
{
    if (word.compare(0, 7, "folder=") != 0) return false;
    std::string path = word.substr(7);
    // On a fault the folder keeps its earlier value, by default the name followed by '/'.
    if (!IsInsidePack(path)) Fault(reader, "folder '" + path + "' must be a folder inside the pack (relative, no '..')");
    else folder = AsFolder(path);
    return true;
}

static void ReadLayerLine(LineReader &reader, const std::vector<std::string> &words, PackDescription &description)
{
    // none stays 0 unless a none= setting gives a weight from 1 to MAX_NONE_WEIGHT; the line is
    // kept for the messages of CheckWhole.
    DescribedLayer layer = { words[1], AsFolder(words[1]), 0, reader.line };
    for (size_t i = 2; i < words.size(); i++) {
        const std::string &word = words[i];
        if (ReadFolderSetting(reader, word, layer.folder)) continue;
        if (word.compare(0, 5, "none=") == 0) {
            if (!ReadWhole(word.substr(5), 1, MAX_NONE_WEIGHT, layer.none)) {
                Fault(reader, "'" + word + "': the weight of none is a whole number from 1 to 1000000");
            }
        } else Fault(reader, "unknown setting '" + word + "' of a layer (folder=DIR, none=W)");
    }
    // The layer is kept even when a setting was faulty, so CheckWhole still sees its name and
    // catches a repeat of it.
    description.layers.push_back(layer);
}

static void ReadColoursLine(LineReader &reader, const std::vector<std::string> &words, PackDescription &description)
{
    // first and last are -1 until indices= is read. An empty layers list makes the group colour
    // every layer in ResolveLayerColours.
    DescribedGroup group = { words[1], AsFolder(words[1]), -1, -1, {}, reader.line };
    for (size_t i = 2; i < words.size(); i++) {
        const std::string &word = words[i];
        if (ReadFolderSetting(reader, word, group.folder)) continue;
        if (word.compare(0, 8, "indices=") == 0) {
            if (!ReadIndices(word.substr(8), group.first, group.last)) {
                Fault(reader, "'" + word + "': indices are A-B or A, from 0 to 15, A not above B");
            }
        } else if (word.compare(0, 4, "for=") == 0) {
            std::stringstream names(word.substr(4));
            std::string name;
            while (std::getline(names, name, ',')) group.layers.push_back(name);
            if (group.layers.empty()) Fault(reader, "'for=' names no layer");
        } else Fault(reader, "unknown setting '" + word + "' of a colour group (indices=A-B, folder=DIR, for=LAYER,...)");
    }
    // This also fires when every indices= setting failed to read, next to that setting's own
    // fault.
    if (group.first < 0) Fault(reader, "a colour group needs indices=A-B");
    description.groups.push_back(group);
}

// Faults that need the whole file: names, references and overlapping ranges
static void CheckWhole(const PackDescription &description, std::vector<DescriptionProblem> &problems)
{
    if (description.layers.empty()) problems.push_back(DescriptionProblem{ 0, "no layer: a pack needs at least one 'layer NAME' line" });
    std::vector<std::pair<std::string, int>> seen;
    // Layers and groups share one set of names. Layers are checked first, so when a group reuses a
    // layer's name, the group's line is the one reported, pointing back to the first use.
    auto named = [&](const std::string &name, int line) {
        for (const auto &earlier : seen) {
            if (earlier.first == name) {
                problems.push_back(DescriptionProblem{ line, "'" + name + "' is already the name of line " + std::to_string(earlier.second) });
                return;
            }
        }
        if (name == "none") problems.push_back(DescriptionProblem{ line, "'none' cannot be a name: it stands for a layer left out" });
        seen.emplace_back(name, line);
    };
    for (const DescribedLayer &layer : description.layers) named(layer.name, layer.line);
    for (const DescribedGroup &group : description.groups) {
        named(group.name, group.line);
        for (const std::string &name : group.layers) {
            bool found = false;
            // A for= name must match a layer; a group's own name does not count.
            for (const DescribedLayer &layer : description.layers) found = found || (layer.name == name);
            if (!found) problems.push_back(DescriptionProblem{ group.line, "for=" + name + ": no layer is named so" });
        }
    }
    // Two groups that colour the same index of the same layer
    for (size_t a = 0; a < description.groups.size(); a++) {
        for (size_t b = 0; b < a; b++) {
            const DescribedGroup &one = description.groups[a];
            const DescribedGroup &other = description.groups[b];
            // Groups without indices and ranges that do not meet are skipped; for example, 1-3 and
            // 3-5 meet at index 3.
            if ((one.first < 0) || (other.first < 0) || (one.first > other.last) || (other.first > one.last)) continue;
            // A group for every layer and a group that names layers never count as shared:
            // ResolveLayerColours lets the named group win on its layers.
            bool shared = one.layers.empty() && other.layers.empty();
            for (const std::string &layer : one.layers) {
                for (const std::string &otherLayer : other.layers) shared = shared || (layer == otherLayer);
            }
            if (!shared) continue;
            problems.push_back(DescriptionProblem{ one.line, "indices " + std::to_string(one.first) + "-" + std::to_string(one.last) + " of '" +
                                                   one.name + "' overlap those of '" + other.name + "' (line " + std::to_string(other.line) + ")" });
        }
    }
    // Each layer and each colour group is one choice of the picks, so together they are limited by
    // MAX_PICK_CHOICES.
    if (description.layers.size() + description.groups.size() > MAX_PICK_CHOICES) {
        problems.push_back(DescriptionProblem{ 0, "more than " + std::to_string(MAX_PICK_CHOICES) + " layers and colour groups together" });
    }
}

PackDescription ParsePackDescription(const std::string &text, std::vector<DescriptionProblem> &problems)
{
    PackDescription description = {};
    LineReader reader = { 0, &problems };
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Blank and comment lines are counted too, so problem lines match the file as an editor
        // shows it.
        reader.line++;
        // A Windows line end and a leading byte-order mark are not part of the text
        if (!line.empty() && (line.back() == '\r')) line.pop_back();
        if ((reader.line == 1) && (line.compare(0, 3, "\xEF\xBB\xBF") == 0)) line.erase(0, 3);
        // A '#' anywhere ends the line's words; the words are then split on white space.
        std::stringstream split(line.substr(0, line.find('#')));
        std::vector<std::string> words;
        std::string word;
        while (split >> word) words.push_back(word);
        if (words.empty()) continue;
        const std::string &keyword = words[0];
        if ((keyword != "layer") && (keyword != "colours") && (keyword != "rules")) {
            Fault(reader, "a line starts with 'layer', 'colours' or 'rules', " + std::string(DESCRIPTION_EXAMPLE));
            continue;
        }
        if (words.size() < 2) {
            Fault(reader, "'" + keyword + "' needs a name");
            continue;
        }
        // The rules file path is checked only by IsInsidePack, not by IsPlainName, and only the
        // first 'rules' line may set it.
        if (keyword == "rules") {
            if (words.size() > 2) Fault(reader, "'rules' takes one file");
            else if (!description.rules.empty()) Fault(reader, "a second rules file (one is allowed)");
            else if (!IsInsidePack(words[1])) Fault(reader, "rules file '" + words[1] + "' must be inside the pack (relative, no '..')");
            else {
                description.rules = words[1];
                description.rulesLine = reader.line;
            }
            continue;
        }
        if (!IsPlainName(words[1])) {
            Fault(reader, "'" + words[1] + "': a name is 1 to 64 letters, digits, '_' or '-'");
            continue;
        }
        if (keyword == "layer") ReadLayerLine(reader, words, description);
        else ReadColoursLine(reader, words, description);
    }
    // Runs even after line faults, so one call reports both kinds of problem.
    CheckWhole(description, problems);
    return description;
}

void ResolveLayerColours(const PackDescription &description, std::vector<std::vector<int>> &groupOf)
{
    // groupOf[l][index] holds the number of the group that colours that index of layer l, or -1
    // when none does.
    groupOf.assign(description.layers.size(), std::vector<int>(PACK_INDICES, -1));
    for (size_t l = 0; l < description.layers.size(); l++) {
        // Because an index is set only while it is still -1, the first group in each pass wins,
        // and a group named for the layer in pass 0 wins over an every-layer group in pass 1.
        for (int pass = 0; pass < 2; pass++) {
            for (size_t g = 0; g < description.groups.size(); g++) {
                const DescribedGroup &group = description.groups[g];
                bool forLayer = false;
                for (const std::string &name : group.layers) forLayer = forLayer || (name == description.layers[l].name);
                // First the groups named for this layer, then those for every layer where none is set
                bool takes = (pass == 0)? forLayer : group.layers.empty();
                if (!takes || (group.first < 0)) continue;
                for (int index = group.first; index <= group.last; index++) {
                    // For example, if group 0 colours every layer at 1-3 and group 1 names this
                    // layer at 2-4, indices 2 to 4 get group 1 and index 1 gets group 0.
                    if (groupOf[l][index] < 0) groupOf[l][index] = (int)g;
                }
            }
        }
    }
}
