#include "export/safe_file.h"
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include "raylib.h"
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOGDI
#define NOUSER
#include <windows.h>
#endif

std::string TemporaryPathFor(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    size_t nameStart = (slash == std::string::npos)? 0 : slash + 1;
    return path.substr(0, nameStart) + "." + path.substr(nameStart) + ".part";
}

// Moves the finished temporary onto its final name, replacing a file already there
static bool MoveIntoPlace(const std::string &from, const std::string &to)
{
#if defined(_WIN32)
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    errno = EACCES;
    return false;
#else
    return rename(from.c_str(), to.c_str()) == 0;
#endif
}

static bool Fail(const std::string &path, const char *what, const char *why, std::string *reason)
{
    TraceLog(LOG_WARNING, "FILEIO: [%s] %s: %s", path.c_str(), what, why);
    if (reason != NULL) *reason = why;
    return false;
}

bool SaveFileSafely(const std::string &path, const unsigned char *data, int size, std::string *reason)
{
    if ((data == NULL) || (size <= 0)) return Fail(path, "Failed to write file", "nothing to write", reason);
    std::string temporary = TemporaryPathFor(path);
    errno = 0;
    FILE *file = fopen(temporary.c_str(), "wb");
    if (file == NULL) return Fail(path, "Failed to open file", strerror(errno), reason);
    // A full disk often shows only when the buffer is flushed or the file closed
    bool written = (fwrite(data, 1, (size_t)size, file) == (size_t)size);
    written = (fflush(file) == 0) && written;
    int error = errno;
    written = (fclose(file) == 0) && written;
    if (error == 0) error = errno;
    if (written && !MoveIntoPlace(temporary, path)) {
        written = false;
        error = errno;
    }
    if (written) return true;
    remove(temporary.c_str());
    return Fail(path, "Failed to write file", (error != 0)? strerror(error) : "unknown error", reason);
}
