// The text files users write by hand, read as the programs read them: the rules
// file (vormikx64-batch --rules, vormikx64-pack check --rules) against the art
// pack's trait names, the --names file and a pack's description file. Nothing crashes, a refusal is one
// line that names the file, and what is accepted reads back the same when
// written out plainly.
//
// Input: one byte choosing the kind of file, then its bytes.
#include <stdint.h>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>
#include "avatar/collection_rules.h"
#include "avatar/name_picks.h"
#include "avatar/pack_description.h"
#include "avatar/text_lines.h"
#include "avatar/traits.h"
#include "headless/batch_options.h"
#include "tests/fuzz/support/fuzz_service.h"
#include "tests/fuzz/support/text_checks.h"

enum TextFileKind {
    TEXT_RULES,
    TEXT_NAMES,
    TEXT_PACK_DESCRIPTION,  // A pack's layers.txt
    TEXT_KINDS
};

// Errors quote at most a line of the user's text
#define ERROR_MOST_BYTES 600

static void CheckRefusal(const std::string &path, const std::string &error)
{
    FUZZ_CHECK(error.compare(0, path.size(), path) == 0);
    FUZZ_CHECK(error.find('\n') == std::string::npos);
    FUZZ_CHECK(error.size() <= path.size() + ERROR_MOST_BYTES);
}

static std::vector<std::string> PackTraits[PICK_LAYERS];

static void LoadPackTraits(void)
{
    if (!PackTraits[0].empty()) return;
    FuzzService &fuzz = SharedFuzzService();
    for (int layer = 0; layer < PICK_LAYERS; layer++) PackTraits[layer] = TraitNames(TraitFilesOf(fuzz.pack, layer));
}

static bool SameRules(const std::vector<NeverRule> &a, const std::vector<NeverRule> &b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        for (int layer = 0; layer < PICK_LAYERS; layer++) if (a[i].traits[layer] != b[i].traits[layer]) return false;
    }
    return true;
}

static void CheckRulesFile(const std::string &path)
{
    LoadPackTraits();
    std::vector<NeverRule> rules;
    std::string error;
    if (!ReadNeverRules(path, PackTraits, rules, error)) return CheckRefusal(path, error);
    // A rule names only the pack's layers and traits, two terms or more
    for (const NeverRule &rule : rules) {
        int named = 0;
        for (int layer = 0; layer < PICK_LAYERS; layer++) {
            FUZZ_CHECK(rule.traits[layer].empty() || (rule.traits[layer].size() == PackTraits[layer].size()));
            named += rule.traits[layer].empty()? 0 : 1;
        }
        FUZZ_CHECK(named >= 1);
    }
    // The same rules from their terms alone, one rule a line, no comments or BOM
    std::vector<std::string> lines;
    std::string why;
    FUZZ_CHECK(ReadTextLines(path, lines, why));
    std::string plain;
    for (const std::string &line : lines) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        std::string rule;
        while (words >> word) rule += (rule.empty()? "" : " ") + word;
        if (!rule.empty()) plain += rule + "\n";
    }
    std::string again = path + ".plain";
    WriteWholeFile(again, (const uint8_t *)plain.data(), plain.size());
    std::vector<NeverRule> reread;
    FUZZ_CHECK(ReadNeverRules(again, PackTraits, reread, error));
    FUZZ_CHECK(SameRules(rules, reread));
}

static void CheckNamesFile(const std::string &path)
{
    std::vector<std::string> names;
    std::string error = ReadNames(path, names);
    if (!error.empty()) return CheckRefusal(path, error);
    std::string plain;
    for (const std::string &name : names) {
        // What a name is, checked here rather than by the reader's own check
        FUZZ_CHECK(!name.empty() && (name.size() <= MAX_NAME_BYTES) && (name.find('\0') == std::string::npos));
        FUZZ_CHECK(IsUtf8(name) && (name.find('\n') == std::string::npos));
        FUZZ_CHECK(name.find_first_not_of(" \t") != std::string::npos);
        plain += name + "\n";
    }
    std::string again = path + ".plain";
    WriteWholeFile(again, (const uint8_t *)plain.data(), plain.size());
    std::vector<std::string> reread;
    FUZZ_CHECK(ReadNames(again, reread).empty());
    FUZZ_CHECK(reread == names);
}

// A description written back plainly: one line a layer, group and rules file
static std::string PlainDescription(const PackDescription &description)
{
    std::string text;
    for (const DescribedLayer &layer : description.layers) {
        text += "layer " + layer.name + " folder=" + layer.folder + ((layer.none > 0)? " none=" + std::to_string(layer.none) : "") + "\n";
    }
    for (const DescribedGroup &group : description.groups) {
        text += "colours " + group.name + " folder=" + group.folder + " indices=" + std::to_string(group.first) + "-" + std::to_string(group.last);
        for (size_t i = 0; i < group.layers.size(); i++) text += ((i == 0)? " for=" : ",") + group.layers[i];
        text += "\n";
    }
    if (!description.rules.empty()) text += "rules " + description.rules + "\n";
    return text;
}

// Relative, ending in "/", no drive or backslash, and no part "." or ".."
// (two dots inside a name are a name)
static bool IsFolderInsidePack(const std::string &folder)
{
    if (folder.empty() || (folder[0] == '/') || (folder.back() != '/') || (folder.find_first_of("\\:") != std::string::npos)) return false;
    for (size_t at = 0; at < folder.size();) {
        size_t end = folder.find('/', at);
        std::string part = folder.substr(at, end - at);
        if ((part == ".") || (part == "..")) return false;
        at = end + 1;
    }
    return true;
}

static void CheckPackDescription(const uint8_t *data, size_t size)
{
    std::string text((const char *)data, size);
    std::vector<DescriptionProblem> problems;
    PackDescription description = ParsePackDescription(text, problems);
    int lines = 1 + (int)std::count(text.begin(), text.end(), '\n');
    for (const DescriptionProblem &problem : problems) {
        FUZZ_CHECK((problem.line >= 0) && (problem.line <= lines));
        FUZZ_CHECK(problem.message.find('\n') == std::string::npos);
    }
    if (!problems.empty()) return;
    // Accepted: plain names, folders inside the pack, at most MAX_PICK_CHOICES
    // choices, and each index of each layer coloured by one group whose range holds it
    FUZZ_CHECK(!description.layers.empty());
    FUZZ_CHECK(description.layers.size() + description.groups.size() <= MAX_PICK_CHOICES);
    for (const DescribedLayer &layer : description.layers) FUZZ_CHECK(IsFolderInsidePack(layer.folder));
    std::vector<std::vector<int>> groupOf;
    ResolveLayerColours(description, groupOf);
    for (const std::vector<int> &layer : groupOf) {
        for (int index = 0; index < PACK_INDICES; index++) {
            if (layer[index] < 0) continue;
            const DescribedGroup &group = description.groups[layer[index]];
            FUZZ_CHECK((group.first <= index) && (index <= group.last));
        }
    }
    // Written back plainly, the same description
    std::vector<DescriptionProblem> again;
    PackDescription reread = ParsePackDescription(PlainDescription(description), again);
    FUZZ_CHECK(again.empty());
    FUZZ_CHECK(PlainDescription(reread) == PlainDescription(description));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    TextFileKind kind = (TextFileKind)(data[0]%TEXT_KINDS);
    std::string path = ScratchFolder() + "text";
    WriteWholeFile(path, data + 1, size - 1);
    if (kind == TEXT_RULES) CheckRulesFile(path);
    else if (kind == TEXT_NAMES) CheckNamesFile(path);
    else CheckPackDescription(data + 1, size - 1);
    return 0;
}
