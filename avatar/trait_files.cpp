#include "avatar/trait_files.h"
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <algorithm>
#include <filesystem>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include "avatar/file_path.h"
#include "avatar/program_log.h"

namespace fs = std::filesystem;

std::vector<std::string> ListFolderNames(const std::string &folder)
{
    std::vector<std::string> names;
    try {
        // UTF-8 on every platform: the narrow names of Windows' std::filesystem are in another code page
        for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator(std::filesystem::u8path(folder))) {
            names.push_back(entry.path().filename().u8string());
        }
    } catch (const std::filesystem::filesystem_error &error) {
        // A missing folder must not end the tool: it simply has no entries
        TraceLog(LOG_WARNING, "FOLDER: [%s] Failed to list folder: %s", folder.c_str(), error.code().message().c_str());
    }
    return names;
}

std::vector<std::string> ListFolderFiles(const std::string &folder)
{
    std::vector<std::string> paths = ListFolderNames(folder);
    for (std::string &path : paths) path = JoinPath(folder, path);
    return paths;
}

bool IsRegularFile(const std::string &path, std::string *why)
{
    std::error_code error;
    // Paths are UTF-8 on every system (Windows' narrow paths would take the ANSI code page)
    fs::path native = fs::u8path(path);
    fs::file_status status = fs::status(native, error);
    const char *reason = NULL;
    switch (status.type()) {
        case fs::file_type::regular: return true;
        case fs::file_type::directory: reason = "a folder, not an image"; break;
        case fs::file_type::fifo: reason = "a FIFO (named pipe), not an image"; break;
        case fs::file_type::socket: reason = "a socket, not an image"; break;
        case fs::file_type::block:
        case fs::file_type::character: reason = "a device, not an image"; break;
        case fs::file_type::not_found:
            reason = fs::is_symlink(fs::symlink_status(native, error))? "a link to nothing" : "no such file";
            break;
        default:
            if (error == std::errc::too_many_symbolic_link_levels) reason = "a link that loops";
            break;
    }
    if (why != NULL) *why = (reason != NULL)? std::string(reason) : (error? error.message() : std::string("not a regular file"));
    return false;
}

bool ReadRegularFile(const std::string &path, std::vector<unsigned char> &bytes, std::string &problem)
{
    bytes.clear();
    if (!IsRegularFile(path, &problem)) return false;
#ifdef _WIN32
    FILE *file = fopen(path.c_str(), "rb");
    if (file == NULL) {
        problem = strerror(errno);
        return false;
    }
    unsigned char buffer[65536];
    size_t got = 0;
    while (((got = fread(buffer, 1, sizeof(buffer), file)) > 0) && (bytes.size() <= MAX_PACK_FILE_BYTES)) bytes.insert(bytes.end(), buffer, buffer + got);
    bool failed = ferror(file) != 0;
    fclose(file);
#else
    // Not blocking, and checked again once open: a FIFO put in its place since
    // must not stop the program
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat opened = {};
    if ((fd >= 0) && ((fstat(fd, &opened) != 0) || !S_ISREG(opened.st_mode))) {
        close(fd);
        problem = "not a regular file";
        return false;
    }
    if (fd < 0) {
        problem = strerror(errno);
        return false;
    }
    if ((size_t)opened.st_size <= MAX_PACK_FILE_BYTES) bytes.reserve((size_t)opened.st_size);
    unsigned char buffer[65536];
    ssize_t got = 0;
    while ((((got = read(fd, buffer, sizeof(buffer))) > 0) || ((got < 0) && (errno == EINTR))) && (bytes.size() <= MAX_PACK_FILE_BYTES)) {
        if (got > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    }
    bool failed = got < 0;
    if (failed) problem = strerror(errno);
    close(fd);
#endif
    if (failed) {
        if (problem.empty()) problem = "cannot be read";
        return false;
    }
    if (bytes.size() > MAX_PACK_FILE_BYTES) {
        bytes.clear();
        problem = "more than " + std::to_string(MAX_PACK_FILE_BYTES/(1024*1024)) + " MB: too large to read";
        return false;
    }
    return true;
}

static unsigned long BigEndian32(const unsigned char *at)
{
    return ((unsigned long)at[0] << 24) | ((unsigned long)at[1] << 16) | ((unsigned long)at[2] << 8) | at[3];
}

static unsigned long LittleEndian32(const unsigned char *at)
{
    return ((unsigned long)at[3] << 24) | ((unsigned long)at[2] << 16) | ((unsigned long)at[1] << 8) | at[0];
}

static unsigned long LittleEndian16(const unsigned char *at)
{
    return ((unsigned long)at[1] << 8) | at[0];
}

// Width and height from the header of any image raylib reads, known before it
// would allocate the whole picture; false when the bytes are none of these.
// The content decides, not the extension: raylib's PNG, BMP and GIF reader
// takes any of the three under any of their names.
static bool ReadImageSize(const std::vector<unsigned char> &bytes, unsigned long &width, unsigned long &height)
{
    static const unsigned char PNG_SIGNATURE[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    const unsigned char *header = bytes.data();
    size_t size = bytes.size();
    if ((size >= 24) && (memcmp(header, PNG_SIGNATURE, 8) == 0) && (memcmp(header + 12, "IHDR", 4) == 0)) {
        width = BigEndian32(header + 16);
        height = BigEndian32(header + 20);
    } else if ((size >= 26) && (memcmp(header, "BM", 2) == 0)) {
        // An OS/2 header has 16-bit sizes; a height below zero is a top-down picture
        bool small = LittleEndian32(header + 14) == 12;
        width = small? LittleEndian16(header + 18) : LittleEndian32(header + 18);
        height = small? LittleEndian16(header + 20) : LittleEndian32(header + 22);
        if (!small && (height >= 0x80000000ul)) height = 0x100000000ul - height;
    } else if ((size >= 10) && (memcmp(header, "GIF8", 4) == 0)) {
        width = LittleEndian16(header + 6);
        height = LittleEndian16(header + 8);
    } else if ((size >= 12) && (memcmp(header, "qoif", 4) == 0)) {
        width = BigEndian32(header + 4);
        height = BigEndian32(header + 8);
    } else if ((size >= 20) && (memcmp(header, "DDS ", 4) == 0)) {
        height = LittleEndian32(header + 12);
        width = LittleEndian32(header + 16);
    } else return false;
    return true;
}

// Whether every chunk of a PNG ends inside the file: raylib's reader sets aside
// the length a data chunk declares before it reads one byte of it
static bool PngChunksFit(const std::vector<unsigned char> &bytes)
{
    static const unsigned char PNG_SIGNATURE[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if ((bytes.size() < 8) || (memcmp(bytes.data(), PNG_SIGNATURE, 8) != 0)) return true;
    size_t at = 8;
    while (at + 8 <= bytes.size()) {
        // Length, type, data and CRC
        unsigned long length = BigEndian32(bytes.data() + at);
        if (length > bytes.size() - at - 8) return false;
        if (memcmp(bytes.data() + at + 4, "IEND", 4) == 0) return true;
        at += 12 + length;
    }
    return true;
}

Image DecodeTraitImage(const std::string &path, const std::vector<unsigned char> &bytes, std::string &problem, bool *tooLarge)
{
    if (tooLarge != NULL) *tooLarge = false;
    Image none = {};
    if (bytes.empty()) {
        problem = "an empty file";
        return none;
    }
    unsigned long width = 0;
    unsigned long height = 0;
    // Only the formats whose size is read here: raylib's decoder guesses among
    // others too (a 27-byte file taken as TGA came out 1025 x 65024 pixels)
    if (!ReadImageSize(bytes, width, height)) {
        problem = "not a readable image (PNG, BMP, GIF, QOI or DDS)";
        return none;
    }
    if ((double)width*(double)height > (double)MAX_PACK_PIXELS) {
        problem = std::to_string(width) + " x " + std::to_string(height) + " pixels: too large to read";
        if (tooLarge != NULL) *tooLarge = true;
        return none;
    }
    if (!PngChunksFit(bytes)) {
        problem = "a damaged PNG: a chunk runs past the end of the file";
        return none;
    }
    // The extension picks the decoder, as LoadImage does; raylib's own warnings
    // would name the file a second time
    const char *extension = GetFileExtension(path.c_str());
    MuteProgramLog(true);
    Image image = LoadImageFromMemory((extension != NULL)? extension : "", bytes.data(), (int)bytes.size());
    MuteProgramLog(false);
    if ((image.data == NULL) || (image.width <= 0) || (image.height <= 0)) {
        UnloadImage(image);
        problem = "not a readable image (PNG, BMP, GIF, QOI or DDS)";
        return none;
    }
    // raylib hands out no pixels of compressed images: the tool would draw garbage
    if (image.format >= PIXELFORMAT_COMPRESSED_DXT1_RGB) {
        UnloadImage(image);
        problem = "a compressed image, whose pixels cannot be read";
        return none;
    }
    return image;
}

Image LoadTraitImage(const std::string &path, std::string &problem, bool *tooLarge)
{
    if (tooLarge != NULL) *tooLarge = false;
    std::vector<unsigned char> bytes;
    if (!ReadRegularFile(path, bytes, problem)) return Image{};
    return DecodeTraitImage(path, bytes, problem, tooLarge);
}

std::vector<std::string> ListPackFolder(const std::string &folder, bool &exists)
{
    std::error_code error;
    exists = fs::is_directory(fs::u8path(folder), error);
    if (!exists) return {};
    std::vector<std::string> names = ListFolderNames(folder);
    std::sort(names.begin(), names.end());
    return names;
}
