// The text files users write by hand, read as the programs read them: the rules
// file (vormikx64-batch --rules, vormikx64-pack check --rules) against the art
// pack's trait names, and the --names file. Nothing crashes, a refusal is one
// line that names the file, and what is accepted reads back the same when
// written out plainly.
//
// Input: one byte choosing the kind of file, then its bytes.
#include <stdint.h>
#include <sstream>
#include <string>
#include <vector>
#include "avatar/collection_rules.h"
#include "avatar/name_picks.h"
#include "avatar/text_lines.h"
#include "avatar/traits.h"
#include "headless/batch_options.h"
#include "tests/fuzz/support/fuzz_service.h"
#include "tests/fuzz/support/text_checks.h"

enum TextFileKind {
    TEXT_RULES,
    TEXT_NAMES,
    TEXT_PACK_DESCRIPTION,  // The pack description file of layers and styles: to come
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
        FUZZ_CHECK(CheckAvatarName(name) == NULL);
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    TextFileKind kind = (TextFileKind)(data[0]%TEXT_KINDS);
    std::string path = ScratchFolder() + "text";
    WriteWholeFile(path, data + 1, size - 1);
    if (kind == TEXT_RULES) CheckRulesFile(path);
    else if (kind == TEXT_NAMES) CheckNamesFile(path);
    // TEXT_PACK_DESCRIPTION: its reader and checks go here once the file exists
    return 0;
}
