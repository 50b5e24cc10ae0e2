#include "headless/metadata.h"
#include "export/json_text.h"

std::string AvatarTitle(const std::string &collection, const std::string &name, uint64_t index)
{
    return name.empty()? collection + " #" + std::to_string(index) : name;
}

std::string AvatarMetadata(const std::string &title, const std::string &image, const std::string *traits,
                           uint64_t seed, uint64_t index)
{
    std::string json = "{\n  \"name\": " + JsonString(title) + ",\n  \"image\": " +
                       JsonString(image) + ",\n  \"attributes\": [\n";
    for (int layer = 0; layer < PICK_LAYERS; layer++) {
        json += std::string("    {\"trait_type\": \"") + PICK_LAYER_NAMES[layer] + "\", \"value\": " + JsonString(traits[layer]) + "}" +
                ((layer + 1 < PICK_LAYERS)? ",\n" : "\n");
    }
    return json + "  ],\n  \"seed\": \"" + std::to_string(seed) + "\",\n  \"index\": " + std::to_string(index) + "\n}\n";
}

std::string MetadataPathFor(const std::string &folder, const std::string &image)
{
    size_t dot = image.rfind('.');
    return folder + "/" + image.substr(0, dot) + ".json";
}
