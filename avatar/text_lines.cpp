#include "avatar/text_lines.h"
#include <errno.h>
#include <string.h>
#include <filesystem>
#include <fstream>

#define MESSAGE_QUOTE_BYTES 60      // Most bytes of user text an error quotes

bool ReadTextLines(const std::string &path, std::vector<std::string> &lines, std::string &why)
{
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(std::filesystem::u8path(path), error);
    if (std::filesystem::is_directory(status)) {
        why = "is a folder";
        return false;
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        why = "is not a regular file";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = strerror(errno);
        return false;
    }
    std::string line;
    while (std::getline(file, line)) {
        // Not only the first line's: files joined together keep each one's mark
        while (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        // CR CR LF too: text converted to Windows line ends twice
        while (!line.empty() && (line.back() == '\r')) line.pop_back();
        lines.push_back(line);
    }
    if (file.bad()) {
        why = "a read failed";
        return false;
    }
    return true;
}

std::string QuoteForMessage(const std::string &text)
{
    if (text.size() <= MESSAGE_QUOTE_BYTES) return "'" + text + "'";
    // Not inside a UTF-8 sequence: continuation bytes are 10xxxxxx
    size_t cut = MESSAGE_QUOTE_BYTES - 20;
    while ((cut > 0) && (((unsigned char)text[cut] & 0xC0) == 0x80)) cut--;
    return "'" + text.substr(0, cut) + "...' (" + std::to_string(text.size()) + " bytes)";
}
