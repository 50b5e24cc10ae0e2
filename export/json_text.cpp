#include "export/json_text.h"
#include <stdio.h>

void AppendJsonString(std::string &json, const std::string &text)
{
    json.push_back('"');
    for (unsigned char c : text) {
        if ((c == '"') || (c == '\\')) {
            json.push_back('\\');
            json.push_back((char)c);
        } else if (c < 0x20) {
            char escaped[8] = "";
            snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            json.append(escaped);
        } else json.push_back((char)c);
    }
    json.push_back('"');
}

std::string JsonString(const std::string &text)
{
    std::string json;
    AppendJsonString(json, text);
    return json;
}
