// JSON text for what our programs write: avatar metadata and the server's answers.
#pragma once
#include <string>

// text as a JSON string, quoted, with quotes, backslashes and control characters escaped.
std::string JsonString(const std::string &text);

// The same string added to the end of json (no allocation while json has room).
void AppendJsonString(std::string &json, const std::string &text);
