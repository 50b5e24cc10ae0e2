#include "export/safe_file.h"
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include "avatar/file_path.h"
#include "raylib.h"
#if defined(_WIN32)
#include <io.h>
#define WIN32_LEAN_AND_MEAN
#define NOGDI
#define NOUSER
#include <windows.h>
#else
#include <unistd.h>
#define O_BINARY 0
#endif

// The temporary's name is built in place, with no new string per file
static void BuildTemporaryPath(const std::string &path, std::string &temporary)
{
    size_t nameStart = FileNameStart(path);
    temporary.assign(path, 0, nameStart);
    temporary.append(".");
    temporary.append(path, nameStart, std::string::npos);
    temporary.append(".part");
}

std::string TemporaryPathFor(const std::string &path)
{
    std::string temporary;
    BuildTemporaryPath(path, temporary);
    return temporary;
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

// Plain descriptors rather than stdio: no stream buffer is allocated per file
static bool WriteAll(int fd, const unsigned char *data, size_t size)
{
    while (size > 0) {
        long done = (long)write(fd, data, (unsigned int)size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (done == 0) {
            errno = ENOSPC;
            return false;
        }
        data += done;
        size -= (size_t)done;
    }
    return true;
}

#if defined(__linux__) && defined(O_TMPFILE)
// The folder part of path, written into folder (kept per thread)
static const char *FolderOf(const std::string &path, std::string &folder)
{
    size_t nameStart = FileNameStart(path);
    if (nameStart == 0) return ".";
    folder.assign(path, 0, (nameStart == 1)? 1 : nameStart - 1);
    return folder.c_str();
}

// Linux can write a file with no name and give it its name once complete:
// a quarter less kernel time than a named temporary and a rename. 1 written,
// 0 failed (reason set), -1 not possible here (the caller takes the other way)
static int SaveUnnamedThenLink(const std::string &path, const unsigned char *data, int size, std::string *reason)
{
    static thread_local std::string folder;
    int fd = open(FolderOf(path, folder), O_TMPFILE | O_WRONLY, 0644);
    if (fd < 0) {
        // No such support in this file system or kernel; a missing folder is reported the usual way
        return -1;
    }
    bool written = WriteAll(fd, data, (size_t)size);
    int error = written? 0 : errno;
    char link[64] = "";
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    if (written && (linkat(AT_FDCWD, link, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)) {
        // A file already there (to be replaced) or no /proc: the named temporary does it
        if ((errno == EEXIST) || (errno == ENOENT)) {
            close(fd);
            return -1;
        }
        written = false;
        error = errno;
    }
    if ((close(fd) != 0) && written) {
        // The name is in place but the data may not be: take it away again
        error = errno;
        written = false;
        unlink(path.c_str());
    }
    if (written) return 1;
    Fail(path, "Failed to write file", (error != 0)? strerror(error) : "unknown error", reason);
    return 0;
}
#endif

bool SaveFileSafely(const std::string &path, const unsigned char *data, int size, std::string *reason)
{
    if ((data == NULL) || (size <= 0)) return Fail(path, "Failed to write file", "nothing to write", reason);
#if defined(__linux__) && defined(O_TMPFILE)
    int unnamed = SaveUnnamedThenLink(path, data, size, reason);
    if (unnamed >= 0) return (unnamed == 1);
#endif
#if defined(_WIN32)
    // mingw-w64 can free a thread's storage before running its thread_local
    // destructors: a worker thread crashed at its end. A string per file here
    std::string temporary;
#else
    // One buffer per thread, kept: its capacity serves every later file
    static thread_local std::string temporary;
#endif
    BuildTemporaryPath(path, temporary);
    errno = 0;
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0644);
    if (fd < 0) return Fail(path, "Failed to open file", strerror(errno), reason);
    // A full disk shows in a short write or, on some file systems, only at close
    bool written = WriteAll(fd, data, (size_t)size);
    int error = written? 0 : errno;
    if ((close(fd) != 0) && written) {
        written = false;
        error = errno;
    }
    if (written && !MoveIntoPlace(temporary, path)) {
        written = false;
        error = errno;
    }
    if (written) return true;
    remove(temporary.c_str());
    return Fail(path, "Failed to write file", (error != 0)? strerror(error) : "unknown error", reason);
}
