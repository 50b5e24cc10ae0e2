// Readers the fuzz targets check our writers' output with, written from the
// standards rather than from our writers.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include <boost/json/value.hpp>

// Whether text is well-formed UTF-8 (RFC 3629: shortest forms, no surrogates, at most U+10FFFF).
bool IsUtf8(std::string_view text);

// The JSON text parsed (Boost.JSON, which refuses invalid UTF-8); false when it is not JSON.
bool ParseJson(std::string_view text, boost::json::value &value);

// The records of an RFC 4180 CSV text (CRLF or LF line ends); false when it breaks the grammar.
bool ParseCsv(std::string_view text, std::vector<std::vector<std::string>> &records);

// text with each byte that is not part of a well-formed UTF-8 sequence as U+FFFD.
std::string ReplaceBadUtf8(std::string_view text);

// %XX sequences decoded (RFC 3986); false on a '%' not followed by two hex digits.
bool PercentDecode(std::string_view text, std::string &decoded);
