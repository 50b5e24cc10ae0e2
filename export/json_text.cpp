/*
 * Quotes text as a JSON string, checking the UTF-8 sequence at each step. JsonString appends to an
 * empty string.
 */
#include "export/json_text.h"
#include <stdio.h>
#include "avatar/name_picks.h"

#define REPLACEMENT_CHARACTER "\xEF\xBF\xBD"     // U+FFFD in UTF-8

void AppendJsonString(std::string &json, const std::string &text)
{
    json.push_back('"');
    const unsigned char *bytes = (const unsigned char *)text.data();
    for (size_t at = 0; at < text.size();) {
        unsigned char c = bytes[at];
        size_t length = Utf8SequenceLength(bytes + at, text.size() - at);
        // A length of 0 means the bytes at at do not start a well-formed sequence, so one byte
        // becomes U+FFFD and the scan resumes at the next byte.
        if (length == 0) {
            json.append(REPLACEMENT_CHARACTER);
            length = 1;
        } else if ((c == '"') || (c == '\\')) {
            json.push_back('\\');
            json.push_back((char)c);
        } else if (c < 0x20) {
            char escaped[8] = "";
            snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            json.append(escaped);
        } else json.append(text, at, length);
        at += length;
    }
    json.push_back('"');
}

std::string JsonString(const std::string &text)
{
    std::string json;
    AppendJsonString(json, text);
    return json;
}
