// JSON our programs write is UTF-8 whatever the text put in it holds: a name is
// checked, but file names (trait names) may hold any bytes.
#include <gtest/gtest.h>
#include <filesystem>
#include "avatar/name_picks.h"
#include "export/json_text.h"
#include "tests/support/app_driver.h"
#include "tests/support/batch_program.h"
#include "tests/support/fixture_images.h"
#include "tests/support/http_client.h"

namespace fs = std::filesystem;

// Three bytes spliced into expected strings at each place where JsonString must put a replacement.
// The cases below show one copy for each byte that does not fit: the cut "\xe2\x82" gives two
// copies, and the sequence past U+10FFFF gives four.
#define FFFD "\xef\xbf\xbd"

// Whether text is well-formed UTF-8 throughout
static bool IsUtf8(const std::string &text)
{
    // Walks the text one sequence at a time, by the length Utf8SequenceLength reports for the
    // bytes left. A length of 0 at any position fails the whole text, and an empty text passes.
    for (size_t at = 0; at < text.size();) {
        size_t length = Utf8SequenceLength((const unsigned char *)text.data() + at, text.size() - at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

TEST(JsonString, EscapesWhatJsonNeedsAndReplacesEveryByteThatIsNotUtf8)
{
    const struct { const char *what; std::string text; std::string json; } CASES[] = {
        { "plain", "body_03", "\"body_03\"" },
        { "escaped", "a\"b\\c\n\x01", "\"a\\\"b\\\\c\\u000a\\u0001\"" },
        { "NUL", std::string("a\0b", 3), "\"a\\u0000b\"" },
        { "UTF-8 kept", "Zo\xc3\xab \xf0\x9f\xa6\x8a \xe6\x9d\x8e", "\"Zo\xc3\xab \xf0\x9f\xa6\x8a \xe6\x9d\x8e\"" },
        { "stray byte", "b\xff.png", "\"b" FFFD ".png\"" },
        { "lone continuation", "\x80x", "\"" FFFD "x\"" },
        { "cut sequence", "\xe2\x82", "\"" FFFD FFFD "\"" },
        { "overlong", "\xc0\xaf", "\"" FFFD FFFD "\"" },
        { "surrogate", "\xed\xa0\x80", "\"" FFFD FFFD FFFD "\"" },
        { "past U+10FFFF", "\xf4\x90\x80\x80", "\"" FFFD FFFD FFFD FFFD "\"" },
        // A broken sequence must not swallow the quote after it
        { "cut before a quote", "\xc3\"", "\"" FFFD "\\\"\"" },
    };
    for (const auto &test : CASES) {
        std::string json = JsonString(test.text);
        EXPECT_EQ(json, test.json) << test.what;
        // Equality checks the exact escaping, while IsUtf8 checks the result on its own, apart
        // from the expected string.
        EXPECT_TRUE(IsUtf8(json)) << test.what;
    }
}

// A pack whose layer file names hold bytes that are not UTF-8
static std::string PackWithStrayBytes(const char *name)
{
    std::string folder = MakeTempFolder(name);
    std::string pack = folder + "/resources/";
    // Only the body and eyes file names hold unusual bytes; nose, palette and palette.fs are
    // copied unchanged from the repository's resources.
    for (const char *part : { "body", "eyes", "nose", "palletes" }) fs::create_directories(pack + part);
    // Not 64 x 64, so that check names the file in a finding
    WritePng(pack + "body/b\xff\xc3.png", SolidImage(32, 32, IndexColor(2)));
    // This eyes name is well-formed UTF-8 and must come through unchanged, while the body name
    // above holds two bytes that form no sequence.
    fs::copy_file(RepoResources() + "/eyes/eyes_00.png", pack + "eyes/e\xc3\xa9.png");
    fs::copy_file(RepoResources() + "/nose/nose_00.png", pack + "nose/nose_00.png");
    fs::copy_file(RepoResources() + "/palletes/palette_00.png", pack + "palletes/palette_00.png");
    fs::copy_file(RepoResources() + "/palette.fs", pack + "palette.fs");
    return folder;
}

TEST(JsonOutput, ServerPicksAreUtf8WhateverTheFileNamesHold)
{
    std::string folder = PackWithStrayBytes("json-serve");
    ServerProcess server = StartServer(folder);
    ASSERT_GT(server.port, 0) << ReadText(folder + "/stderr.txt");
    HttpAnswer answer = Request(server.port, "/avatar/anyone.json");
    // The server is stopped before the ASSERTs below, which end the test on failure, so a bad
    // answer does not leave it running.
    EXPECT_EQ(StopServer(server), 0);
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(IsUtf8(answer.body)) << answer.body;
    // The trait name drops ".png". The bytes "\xff\xc3" become two replacements, and the
    // well-formed "e\xc3\xa9" is kept as it is.
    EXPECT_TRUE(Has(answer.body, "\"body\":\"b" FFFD FFFD "\",\"eyes\":\"e\xc3\xa9\"")) << answer.body;
}

TEST(JsonOutput, PackCheckReportIsUtf8WhateverTheFileNamesHold)
{
    std::string folder = PackWithStrayBytes("json-pack");
    ProgramRun run = Finish(SpawnIn(BuiltProgram("vormikx64-pack"), { "check", "--json", "resources" }, folder), folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(IsUtf8(run.out)) << run.out;
    // The finding names the file relative to the pack, with its extension kept, and has the same
    // two replacements as the server's picks.
    EXPECT_TRUE(Has(run.out, "\"kind\":\"size\",\"file\":\"body/b" FFFD FFFD ".png\"")) << run.out;
}
