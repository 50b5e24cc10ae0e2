// The README and the pages of docs/ link to each other: after a page is split,
// moved or a heading renamed, every relative link must still name a file that
// is there and, with #anchor, a heading of that page.
#include <gtest/gtest.h>
#include <ctype.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static std::string ReadWhole(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether a line opens or closes a fenced code block (in a list item too)
static bool IsFence(const std::string &line)
{
    size_t start = line.find_first_not_of(' ');
    return (start != std::string::npos) && (line.compare(start, 3, "```") == 0);
}

// The lines outside fenced code blocks, with inline code spans taken out:
// brackets inside code are no links
static std::vector<std::string> ProseLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    bool fenced = false;
    while (std::getline(in, line)) {
        if (IsFence(line)) {
            fenced = !fenced;
            continue;
        }
        if (fenced) continue;
        std::string prose;
        bool code = false;
        for (char c : line) {
            if (c == '`') code = !code;
            else if (!code) prose += c;
        }
        lines.push_back(prose);
    }
    return lines;
}

// A heading's anchor as GitHub makes it: lower case, punctuation dropped,
// spaces to '-', a repeated one numbered
static std::set<std::string> Anchors(const std::string &text)
{
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    std::istringstream in(text);
    std::string line;
    bool fenced = false;
    while (std::getline(in, line)) {
        if (IsFence(line)) fenced = !fenced;
        if (fenced || line.empty() || (line[0] != '#')) continue;
        size_t start = line.find_first_not_of('#');
        if ((start == std::string::npos) || (line[start] != ' ')) continue;
        std::string anchor;
        for (size_t i = start + 1; i < line.size(); i++) {
            unsigned char c = (unsigned char)line[i];
            if (isalnum(c) || (c == '-') || (c == '_') || (c >= 0x80)) anchor += (char)tolower(c);
            else if (c == ' ') anchor += '-';
        }
        int repeats = seen[anchor]++;
        anchors.insert((repeats == 0)? anchor : anchor + "-" + std::to_string(repeats));
    }
    return anchors;
}

TEST(Docs, EveryLinkBetweenPagesResolves)
{
    fs::path root = VORMIK_SOURCE_DIR;
    std::vector<fs::path> pages = { root / "README.md" };
    for (const fs::directory_entry &entry : fs::directory_iterator(root / "docs")) {
        if (entry.path().extension() == ".md") pages.push_back(entry.path());
    }
    ASSERT_GT(pages.size(), 1u) << "no pages in docs/";

    std::regex link(R"(\]\(([^()\s]+)\))");
    int links = 0;
    for (const fs::path &page : pages) {
        std::string text = ReadWhole(page);
        for (const std::string &line : ProseLines(text)) {
            for (std::sregex_iterator it(line.begin(), line.end(), link), end; it != end; ++it) {
                std::string target = (*it)[1];
                if (target.find("://") != std::string::npos || target.compare(0, 7, "mailto:") == 0) continue;
                links++;
                size_t hash = target.find('#');
                std::string file = target.substr(0, hash);
                fs::path named = file.empty()? page : page.parent_path() / file;
                if (!fs::exists(named)) {
                    ADD_FAILURE() << page.filename() << ": " << target << ": no such file";
                    continue;
                }
                if (hash == std::string::npos) continue;
                std::set<std::string> anchors = Anchors(ReadWhole(named));
                EXPECT_TRUE(anchors.count(target.substr(hash + 1)) > 0) << page.filename() << ": " << target << ": no such heading";
            }
        }
    }
    EXPECT_GT(links, 0);
}
