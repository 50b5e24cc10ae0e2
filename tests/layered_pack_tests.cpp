// Packs of any number of layers: the description file, colours chosen per
// group, optional layers and the pack's own rules, the same in every program.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include "avatar/avatar_render.h"
#include "avatar/name_picks.h"
#include "avatar/pack_description.h"
#include "avatar/traits.h"
#include "tests/support/app_driver.h"
#include "tests/support/batch_program.h"
#include "tests/support/fixture_images.h"
#include "tests/support/http_client.h"
#include "tests/support/layered_pack.h"
#include "tests/support/picture_decode.h"

namespace fs = std::filesystem;

// "plain,round,none,tall,round,sky,light,brown,blue,gold,brown": trait names in the choices' order
static std::string PicksText(const ArtPack &pack, AvatarPicks picks)
{
    std::string text;
    for (size_t c = 0; c < pack.choices.size(); c++) {
        if (c > 0) text += ",";
        text += (picks.pick[c] >= 0)? TraitName(pack.choices[c].files[picks.pick[c]]) : "none";
    }
    return text;
}

TEST(LayeredPack, DescriptionFaultsAreNamedWithTheirLine)
{
    const struct { const char *text; int line; const char *says; } CASES[] = {
        { "layer body\nlayr eyes\n", 2, "a line starts with" },
        { "layer body none=0\n", 1, "whole number from 1" },
        { "layer body none=2.5\n", 1, "whole number from 1" },
        { "layer body\nlayer body\n", 2, "already the name of line 1" },
        { "layer body\ncolours skin\n", 2, "needs indices" },
        { "layer body\ncolours skin indices=3-1\n", 2, "A not above B" },
        { "layer body\ncolours skin indices=0-16\n", 2, "from 0 to 15" },
        { "layer body\ncolours skin indices=1-3\ncolours tan indices=3-4\n", 3, "overlap those of 'skin' (line 2)" },
        { "layer body\ncolours hatc indices=1-3 for=hat\n", 2, "no layer is named so" },
        { "layer body folder=../elsewhere\n", 1, "inside the pack" },
        { "layer body\nrules /etc/passwd\n", 2, "inside the pack" },
        { "layer body\nrules a.txt\nrules b.txt\n", 3, "a second rules file" },
        { "layer body colour=red\n", 1, "unknown setting" },
        { "layer bo/dy\n", 1, "a name is 1 to 64" },
        { "layer none\n", 1, "'none' cannot be a name" },
        { "colours skin indices=1\n", 0, "no layer" },
    };
    for (const auto &c : CASES) {
        std::vector<DescriptionProblem> problems;
        ParsePackDescription(c.text, problems);
        bool found = false;
        for (const DescriptionProblem &problem : problems) found = found || ((problem.line == c.line) && Has(problem.message, c.says));
        EXPECT_TRUE(found) << c.text << "\nwanted line " << c.line << ": " << c.says << "\nfirst: "
                           << (problems.empty()? "(none)" : std::to_string(problems[0].line) + ": " + problems[0].message);
    }
    // Overlapping ranges are fine when the groups colour different layers
    std::vector<DescriptionProblem> problems;
    ParsePackDescription(LAYERED_PACK_DESCRIPTION, problems);
    EXPECT_TRUE(problems.empty()) << problems[0].message;
    ParsePackDescription("\xEF\xBB\xBFlayer body\r\ncolours skin indices=1-3 # the skin\r\n", problems);
    EXPECT_TRUE(problems.empty());
}

TEST(LayeredPack, PackFaultsAreRefusedWithTheirFile)
{
    std::string folder = MakeTempFolder("layered-faults");
    const struct { const char *change; const char *says; } CASES[] = {
        { "skin-width", "skin/light.png: a colour set of 'skin' is 3 pixels wide" },
        { "empty-layer", "layer 'eyes' has no trait in eyes/" },
        { "bad-rules", "rules.txt:1: " },
        { "missing-rules", "cannot read the rules file" },
    };
    for (const auto &c : CASES) {
        std::string pack = MakeLayeredPack(folder + "/" + c.change);
        std::string change = c.change;
        if (change == "skin-width") WritePng(pack + "skin/light.png", RowImage({ RED, GREEN }, 2, BLANK));
        if (change == "empty-layer") fs::remove_all(pack + "eyes"), fs::create_directories(pack + "eyes");
        if (change == "bad-rules") WriteText(pack + "rules.txt", "never hat=tal hair=long*\n");
        if (change == "missing-rules") fs::remove(pack + "rules.txt");
        ArtPack loaded = LoadArtPack(pack);
        ASSERT_FALSE(loaded.problems.empty()) << c.change;
        EXPECT_TRUE(Has(loaded.problems[0], c.says)) << c.change << ": " << loaded.problems[0];
        UnloadArtPack(loaded);
    }
}

// Frozen: a name keeps its avatar over this pack in every later version
TEST(LayeredPack, NamesKeepTheirAvatars)
{
    static const std::map<std::string, std::string> GOLDEN = {
        { "alice", "frame,round,short,tall,round,sand,dark,brown,grey,gold,blue" },
        { "Alice", "plain,slim,none,none,round,sky,olive,brown,blue,gold,blue" },
        { "bob", "plain,round,long_b,none,narrow,sand,dark,red,blue,black,brown" },
        { "user-1", "frame,wide,short,none,round,night,light,brown,grey,gold,brown" },
        { "user-2", "frame,round,short,tall,round,sky,green,red,blue,gold,blue" },
        { "Zoë", "plain,round,long_a,none,narrow,sky,dark,brown,blue,black,blue" },
        { "李小龙", "plain,wide,long_b,cap,round,night,green,brown,grey,gold,blue" },
        { "🦊", "frame,slim,long_b,none,round,night,olive,red,blue,black,brown" },
        { "a", "plain,wide,long_a,cap,round,night,dark,brown,blue,gold,brown" },
        { "12345", "frame,round,long_b,none,narrow,sand,olive,brown,blue,black,brown" },
    };
    std::string pack = MakeLayeredPack(MakeTempFolder("layered-golden"));
    ArtPack loaded = LoadArtPack(pack);
    ASSERT_TRUE(loaded.problems.empty()) << loaded.problems[0];
    PickCounts counts = CountPicks(loaded);
    EXPECT_EQ(counts.choices, 11);
    EXPECT_EQ(CountCombinations(counts), 2ull*3*5*5*2*3*4*2*2*2*2);
    for (const auto &golden : GOLDEN) {
        EXPECT_EQ(PicksText(loaded, PickNamedAvatar(golden.first, counts, &loaded.rules)), golden.second) << golden.first;
    }
    if (GOLDEN.empty()) {
        for (const char *name : { "alice", "Alice", "bob", "user-1", "user-2", "Zoë", "李小龙", "🦊", "a", "12345" }) {
            printf("        { \"%s\", \"%s\" },\n", name, PicksText(loaded, PickNamedAvatar(name, counts, &loaded.rules)).c_str());
        }
        ADD_FAILURE() << "no golden names";
    }
    UnloadArtPack(loaded);
}

// The next allowed combination, found by jumps, is the one a plain count up finds
TEST(LayeredPack, ForbiddenNamesTakeTheNextAllowedCombination)
{
    std::string folder = MakeTempFolder("layered-next");
    for (bool small : { true, false }) {
        ArtPack loaded = LoadArtPack(MakeLayeredPack(folder + (small? "/small" : "/full"), small));
        ASSERT_TRUE(loaded.problems.empty()) << loaded.problems[0];
        PickCounts counts = CountPicks(loaded);
        uint64_t total = CountCombinations(counts);
        std::vector<bool> allowed(total);
        for (uint64_t c = 0; c < total; c++) allowed[c] = !AnyRuleForbids(loaded.rules, counts.choices, PicksOfCombination(c, counts));
        uint64_t forbidden = (uint64_t)std::count(allowed.begin(), allowed.end(), false);
        EXPECT_GT(forbidden, 0u);
        for (uint64_t c = 0; c < total; c++) {
            uint64_t want = c;
            while (!allowed[want]) want = (want + 1)%total;
            ASSERT_EQ(NextAllowedCombination(c, counts, loaded.rules), want) << c;
        }
        // A forbidden combination is never a name's
        for (int i = 0; i < 3000; i++) {
            AvatarPicks picks = PickNamedAvatar("user" + std::to_string(i), counts, &loaded.rules);
            ASSERT_FALSE(AnyRuleForbids(loaded.rules, counts.choices, picks)) << i;
        }
        UnloadArtPack(loaded);
    }
}

// Each layer takes the colours of its own groups, a group named for a layer
// before one for all, and is laid over the layers before it, mirrored
TEST(LayeredPack, LayersAreRecolouredByTheirGroupsAndLaidInOrder)
{
    ArtPack pack = LoadArtPack(MakeLayeredPack(MakeTempFolder("layered-render")));
    ASSERT_TRUE(pack.problems.empty()) << pack.problems[0];
    auto indexOf = [&](int choice, const char *trait) {
        for (size_t i = 0; i < pack.choices[choice].files.size(); i++) if (TraitName(pack.choices[choice].files[i]) == trait) return (int)i;
        return -2;
    };
    // background, body, hair, hat, eyes, backdrop, skin, haircolour, clothes, hatcolour, eyecolour
    AvatarPicks picks = {};
    const char *traits[11] = { "plain", "slim", "short", "tall", "round", "night", "dark", "brown", "blue", "gold", "blue" };
    for (int c = 0; c < 11; c++) picks.pick[c] = indexOf(c, traits[c]);
    std::vector<Color> pixels(AVATAR_PIXELS);
    RenderAvatarPixels(pack, picks, pixels.data());
    auto at = [&](int x, int y) { return pixels[y*AVATAR_SIZE + (AVATAR_SIZE - 1 - x)]; };
    auto setColour = [&](int choice, const char *set, int offset) { return pack.choices[choice].sets[(size_t)indexOf(choice, set)*3 + offset]; };
    EXPECT_TRUE(SameColor(at(2, 40), Color{ 20, 20, 60, 255 }));                    // The backdrop only
    EXPECT_TRUE(SameColor(at(30, 40), setColour(6, "dark", 0)));                    // Skin (index 1)
    EXPECT_TRUE(SameColor(at(30, 2), setColour(9, "gold", 0)));                     // The hat's own group at index 7
    EXPECT_TRUE(SameColor(at(30, 60), setColour(8, "blue", 1)));                    // Clothes at index 8
    EXPECT_TRUE(SameColor(at(40, 28), Color{ 40, 90, 200, 255 }));                  // Eyes over skin
    // The hat over the hair; the hair at alpha 200 over the skin, a blend of both
    EXPECT_TRUE(SameColor(at(30, 12), setColour(9, "gold", 0)));
    Color hair = at(30, 15);
    EXPECT_EQ(hair.a, 255);
    EXPECT_FALSE(SameColor(hair, setColour(6, "dark", 0)));
    EXPECT_FALSE(SameColor(hair, setColour(7, "brown", 0)));
    // Left out, the hat shows nothing and the backdrop is there
    picks.pick[3] = -1;
    RenderAvatarPixels(pack, picks, pixels.data());
    EXPECT_TRUE(SameColor(at(30, 2), Color{ 20, 20, 60, 255 }));
    UnloadArtPack(pack);
}
