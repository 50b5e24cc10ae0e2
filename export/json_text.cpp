#include "export/json_text.h"
#include <stdio.h>

std::string JsonString(const std::string &text)
{
    std::string json = "\"";
    for (unsigned char c : text) {
        if ((c == '"') || (c == '\\')) json += std::string("\\") + (char)c;
        else if (c < 0x20) {
            char escaped[8] = "";
            snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            json += escaped;
        } else json += (char)c;
    }
    return json + "\"";
}
