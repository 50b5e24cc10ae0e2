// JSON text for what our programs write: avatar metadata, the server's answers
// and the pack report.
#pragma once
#include <string>

// text as a JSON string, quoted, with quotes, backslashes and control characters
// escaped. JSON is UTF-8, and a file name may hold any bytes: each byte that is
// not part of a well-formed UTF-8 sequence becomes U+FFFD, the replacement character.
std::string JsonString(const std::string &text);

// The same string added to the end of json (no allocation while json has room).
void AppendJsonString(std::string &json, const std::string &text);
