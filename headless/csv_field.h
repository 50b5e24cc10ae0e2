// CSV text for the manifest and the rarity report.
#pragma once
#include <string>

// text as one CSV field: quoted, with quotes doubled, when it holds a comma, a quote or a line break.
std::string CsvField(const std::string &text);
