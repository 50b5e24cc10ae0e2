#include "avatar/file_path.h"
#include <filesystem>

bool IsPathSeparator(char c, PathRules rules)
{
    return (c == '/') || ((rules == PATHS_WINDOWS) && (c == '\\'));
}

size_t FileNameStart(const std::string &path, PathRules rules)
{
    size_t start = path.size();
    while ((start > 0) && !IsPathSeparator(path[start - 1], rules)) start--;
    // "C:name" is name in drive C's working folder
    char letter = (path.size() >= 2)? (char)(path[0] | 0x20) : 0;
    bool drive = (rules == PATHS_WINDOWS) && (letter >= 'a') && (letter <= 'z') && (path[1] == ':');
    return (drive && (start < 2))? 2 : start;
}

std::string FolderWithSlash(const std::string &folder, PathRules rules)
{
    if (FileNameStart(folder, rules) == folder.size()) return folder;
    // The separator the text uses already, so that messages read as the user wrote it
    size_t last = folder.find_last_of((rules == PATHS_WINDOWS)? "/\\" : "/");
    return folder + ((last != std::string::npos)? folder[last] : '/');
}

std::string JoinPath(const std::string &folder, const std::string &name)
{
    return FolderWithSlash(folder) + name;
}

std::string FolderTextForFiles(const std::string &text, PathRules rules)
{
    if (rules != PATHS_WINDOWS) return text;
    // No Windows name holds a '"': quotes round the whole are "Copy as path"'s
    bool quoted = (text.size() >= 2) && (text.front() == '"') && (text.back() == '"');
    std::string path = quoted? text.substr(1, text.size() - 2) : text;
    std::error_code error;
    bool folder = !path.empty() && std::filesystem::is_directory(std::filesystem::u8path(path), error);
    return folder? FolderWithSlash(path, rules) : path;
}
