/*
 * Checks a font file's header and table directory before it goes to Dear ImGui's atlas, so a
 * truncated or foreign file is logged and refused instead of reaching the rasteriser. The whole
 * file is read into memory, then each offset and table record is checked against the file's size.
 */
#include "app/panel_font.h"
#include <stdint.h>
#include <filesystem>
#include <vector>
#include "imgui.h"
#include "raylib.h"

// Big-endian, as font files store numbers: bytes 00 01 00 00 give 0x00010000. The caller keeps
// at+3 inside data.
static uint32_t ReadBig32(const std::vector<unsigned char> &data, size_t at)
{
    return ((uint32_t)data[at] << 24) | ((uint32_t)data[at + 1] << 16) | ((uint32_t)data[at + 2] << 8) | (uint32_t)data[at + 3];
}

static uint16_t ReadBig16(const std::vector<unsigned char> &data, size_t at)
{
    return (uint16_t)((data[at] << 8) | data[at + 1]);
}

// A file that cannot be opened gives an empty vector, which CheckFontFile reports as 0 bytes long.
static std::vector<unsigned char> ReadWholeFile(const std::string &path)
{
    std::vector<unsigned char> data;
    FILE *file = fopen(path.c_str(), "rb");
    if (file == NULL) return data;
    unsigned char buffer[65536];
    for (size_t got = fread(buffer, 1, sizeof(buffer), file); got > 0; got = fread(buffer, 1, sizeof(buffer), file)) {
        data.insert(data.end(), buffer, buffer + got);
    }
    fclose(file);
    return data;
}

static bool HasTable(const std::vector<std::string> &tags, const char *tag)
{
    for (const std::string &t : tags) if (t == tag) return true;
    return false;
}

bool CheckFontFile(const std::string &path, std::string &why)
{
    std::vector<unsigned char> data = ReadWholeFile(path);
    if (data.size() < 12) {
        why = "file is " + std::to_string(data.size()) + " bytes long";
        return false;
    }
    size_t start = 0;
    // A collection: check its first font, the one that gets used
    if (ReadBig32(data, 0) == 0x74746366) start = (data.size() >= 16)? ReadBig32(data, 12) : data.size();
    if (start + 12 > data.size()) {
        why = "font collection header points outside the file";
        return false;
    }
    uint32_t version = ReadBig32(data, start);
    if ((version != 0x00010000) && (version != 0x74727565) && (version != 0x4f54544f)) {
        why = "no TrueType or OpenType signature";
        return false;
    }
    size_t tableCount = ReadBig16(data, start + 4);
    // 12 header bytes, then 16 bytes a table record: 10 tables need start+172 bytes.
    if (start + 12 + 16*tableCount > data.size()) {
        why = "table directory runs past the end of the file (truncated?)";
        return false;
    }
    std::vector<std::string> tags;
    for (size_t i = 0; i < tableCount; i++) {
        size_t record = start + 12 + 16*i;
        std::string tag((const char *)&data[record], 4);
        // 64 bits, so adding two 32-bit values cannot wrap round.
        uint64_t offset = ReadBig32(data, record + 8);
        uint64_t length = ReadBig32(data, record + 12);
        if (offset + length > data.size()) {
            why = "table '" + tag + "' runs past the end of the file (truncated?)";
            return false;
        }
        tags.push_back(tag);
    }
    for (const char *needed : { "cmap", "head", "hhea", "hmtx", "maxp" }) {
        if (!HasTable(tags, needed)) {
            why = std::string("no '") + needed + "' table";
            return false;
        }
    }
    // Outlines come either as the glyf and loca pair or as the single CFF table.
    if (!(HasTable(tags, "glyf") && HasTable(tags, "loca")) && !HasTable(tags, "CFF ")) {
        why = "no glyph outlines";
        return false;
    }
    return true;
}

ImFont *LoadPanelFont(const char *path, float size)
{
    std::error_code error;
    std::string why;
    // A missing path, or a status that cannot be read, skips the check and goes straight to Dear
    // ImGui.
    if (std::filesystem::exists(path, error) && !CheckFontFile(path, why)) {
        TraceLog(LOG_WARNING, "FONT: [%s] Not a usable font (%s); using the default font", path, why.c_str());
        return NULL;
    }
    return ImGui::GetIO().Fonts->AddFontFromFileTTF(path, size);
}
