// Paths as users type them. On Windows '\' separates folders as '/' does and a
// drive ("C:") may lead, as Explorer's "Copy as path" gives them; elsewhere a
// backslash is part of a name. Each function takes the rules of the system the
// program runs on unless told otherwise (tests check both on any system).
#pragma once
#include <stddef.h>
#include <string>

enum PathRules {
    PATHS_POSIX = 0,
    PATHS_WINDOWS
};

#if defined(_WIN32)
#define PATHS_HERE PATHS_WINDOWS
#else
#define PATHS_HERE PATHS_POSIX
#endif

bool IsPathSeparator(char c, PathRules rules = PATHS_HERE);

// Where the last part of path (a file's own name) starts: past the last
// separator, or on Windows past a leading drive ("C:name").
size_t FileNameStart(const std::string &path, PathRules rules = PATHS_HERE);

// A folder given by the user, ready to have a name put after it: a separator
// added (the one it uses already, else '/') unless it ends in one, or is ""
// (the working folder) or a bare drive ("C:", that drive's working folder).
std::string FolderWithSlash(const std::string &folder, PathRules rules = PATHS_HERE);

// folder + name, joined as FolderWithSlash joins them.
std::string JoinPath(const std::string &folder, const std::string &name);

// The desktop tool's folder text, put in front of a file name as typed. On
// Windows a text that names a folder but does not end in a separator gets one
// (a Windows user types C:\Users\me\Pictures for a folder and means inside it),
// and double quotes round the whole, as Explorer's "Copy as path" gives, are dropped.
std::string FolderTextForFiles(const std::string &text, PathRules rules = PATHS_HERE);
