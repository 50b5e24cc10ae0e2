// CSV text for the manifest and the rarity report (RFC 4180).
#pragma once
#include <string>

// text as one CSV field: quoted, with quotes doubled, when it holds a comma, a
// quote, a CR or an LF (a lone CR ends a record for many readers too).
std::string CsvField(const std::string &text);

// The same field added to the end of csv (no allocation while csv has room).
void AppendCsvField(std::string &csv, const std::string &text);
