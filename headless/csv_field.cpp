/*
 * Quotes a field only when it holds a comma, a quote, a CR or an LF, doubling each quote inside,
 * so a"b becomes "a""b".
 */
#include "headless/csv_field.h"

void AppendCsvField(std::string &csv, const std::string &text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        csv.append(text);
        return;
    }
    csv.push_back('"');
    for (char c : text) {
        if (c == '"') csv.push_back('"');
        csv.push_back(c);
    }
    csv.push_back('"');
}

std::string CsvField(const std::string &text)
{
    std::string csv;
    AppendCsvField(csv, text);
    return csv;
}
