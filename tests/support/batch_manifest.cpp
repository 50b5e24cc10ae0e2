/*
 * Checks what a batch run wrote. SmallResources builds a reduced art folder from the first two
 * sorted files of each repository layer plus three generated palettes. ReadManifest parses the CSV
 * manifest line by line with a quote-aware field splitter. ExpectManifestMatchesFiles compares the
 * listed names with the folder's entries and checks each image's width.
 */
#include "tests/support/batch_manifest.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include "avatar/avatar_size.h"
#include "tests/support/app_driver.h"
#include "tests/support/fixture_images.h"

namespace fs = std::filesystem;

std::string SmallResources(const char *name)
{
    std::string folder = MakeTempFolder(name);
    for (const char *layer : { "body", "eyes", "nose" }) {
        fs::create_directories(folder + "/resources/" + layer);
        std::vector<std::string> files;
        for (const fs::directory_entry &entry : fs::directory_iterator(RepoResources() + "/" + layer)) files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        // Sorting picks the same two files on every run: 2 bodies by 2 eyes by 2 noses by 3
        // palettes gives 24 combinations.
        for (int i = 0; i < 2; i++) fs::copy_file(files[i], folder + "/resources/" + layer + "/" + fs::path(files[i]).filename().string());
    }
    fs::create_directories(folder + "/resources/palletes");
    // The palettes differ only in their red value: 0, 60 and 120.
    for (int i = 0; i < 3; i++) WritePng(folder + "/resources/palletes/p" + std::to_string(i) + ".png", RowImage({ Color{ (unsigned char)(60*i), 90, 200, 255 } }, 16, BLACK));
    return folder;
}

// The field that starts at text[at] (quoted or not); at moves past its comma
static std::string CsvFieldAt(const std::string &text, size_t &at)
{
    std::string field;
    bool quoted = false;
    for (; at < text.size(); at++) {
        char c = text[at];
        // Inside quotes, a doubled quote stands for one quote and the second is skipped, so "a""b"
        // gives a"b.
        if (quoted && (c == '"') && (at + 1 < text.size()) && (text[at + 1] == '"')) { field += '"'; at++; }
        else if (c == '"') quoted = !quoted;
        else if (!quoted && (c == ',')) { at++; break; }
        else field += c;
    }
    return field;
}

std::vector<ManifestRow> ReadManifest(const std::string &path)
{
    std::vector<ManifestRow> rows;
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "file,body,eyes,nose,palette,index,name");
    while (std::getline(file, line)) {
        size_t at = 0;
        ManifestRow row = {};
        row.file = CsvFieldAt(line, at);
        // The four pick fields are joined back with commas, for example "0,1,0,2".
        for (int layer = 0; layer < 4; layer++) row.picks += ((layer > 0)? "," : "") + CsvFieldAt(line, at);
        row.index = CsvFieldAt(line, at);
        row.name = CsvFieldAt(line, at);
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> PicksOf(const std::vector<ManifestRow> &rows)
{
    std::vector<std::string> picks;
    for (const ManifestRow &row : rows) picks.push_back(row.picks);
    return picks;
}

std::set<std::string> FilesIn(const std::string &folder)
{
    std::vector<std::string> names = EntryNames(folder);
    return std::set<std::string>(names.begin(), names.end());
}

void ExpectManifestMatchesFiles(const std::vector<ManifestRow> &rows, const std::string &folder)
{
    std::set<std::string> listed;
    for (const ManifestRow &row : rows) listed.insert(row.file);
    // A duplicate file name shrinks the set below the row count, which fails this check.
    EXPECT_EQ(listed.size(), rows.size());
    EXPECT_EQ(listed, FilesIn(folder));
    for (const std::string &name : FilesIn(folder)) {
        // A name starting with a dot would be a leftover temporary file.
        EXPECT_NE(name[0], '.') << name;
        Image image = LoadImage((folder + "/" + name).c_str());
        EXPECT_EQ(image.width, AVATAR_SIZE) << name;
        UnloadImage(image);
    }
}
