/*
 * Builds one avatar's JSON metadata text and its file path by appending into strings the caller
 * owns, so a reused buffer keeps its capacity from one avatar to the next.
 */
#include "headless/metadata.h"
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include "export/json_text.h"

static void AppendNumber(std::string &text, uint64_t number)
{
    // 24 bytes hold the 20 digits of the largest uint64_t and the terminator.
    char digits[24] = "";
    snprintf(digits, sizeof(digits), "%" PRIu64, number);
    text.append(digits);
}

void WriteAvatarMetadata(std::string &json, const std::string &collection, const std::string &name, const char *image,
                         const std::vector<std::string> &layers, const std::string *const *traits, uint64_t seed, uint64_t index)
{
    json.assign("{\n  \"name\": ");
    if (!name.empty()) AppendJsonString(json, name);
    else {
        // "<collection> #<index>", escaped as one string
        AppendJsonString(json, collection);
        // Drops the closing quote AppendJsonString wrote so the suffix lands inside the string:
        // collection "Owls" with index 7 gives "Owls #7".
        json.pop_back();
        json.append(" #");
        AppendNumber(json, index);
        json.push_back('"');
    }
    // Our own file name: hex digits, dashes and ".png", nothing to escape
    json.append(",\n  \"image\": \"");
    json.append(image);
    json.append("\",\n  \"attributes\": [\n");
    int count = (int)layers.size();
    for (int layer = 0; layer < count; layer++) {
        json.append("    {\"trait_type\": ");
        AppendJsonString(json, layers[layer]);
        json.append(", \"value\": ");
        AppendJsonString(json, *traits[layer]);
        // Only the last attribute goes without a trailing comma.
        json.append((layer + 1 < count)? "},\n" : "}\n");
    }
    json.append("  ],\n  \"seed\": \"");
    AppendNumber(json, seed);
    json.append("\",\n  \"index\": ");
    AppendNumber(json, index);
    json.append("\n}\n");
}

void MetadataPathFor(std::string &path, const std::string &folder, const char *image)
{
    // Only the last dot is cut, so "a.b.png" gives "a.b.json", and a name without a dot is kept
    // whole; folder is appended as it is, with no slash added.
    const char *dot = strrchr(image, '.');
    path.assign(folder);
    path.append(image, (dot != NULL)? (size_t)(dot - image) : strlen(image));
    path.append(".json");
}
