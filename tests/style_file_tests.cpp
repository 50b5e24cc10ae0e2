// Style files (vormikx64-pack export-web, read by the WebAssembly package): a
// pack read back draws the same avatars, and a file cut or damaged anywhere
// is refused, never read past its end.
#include <gtest/gtest.h>
#include <string.h>
#include "avatar/avatar_render.h"
#include "avatar/name_picks.h"
#include "avatar/style_file.h"
#include "tests/support/app_driver.h"
#include "tests/support/batch_program.h"
#include "tests/support/layered_pack.h"

static bool SameAvatars(const ArtPack &a, const ArtPack &b)
{
    PickCounts counts = CountPicks(a);
    std::vector<Color> left(AVATAR_PIXELS), right(AVATAR_PIXELS);
    for (int i = 0; i < 300; i++) {
        std::string name = "user-" + std::to_string(i);
        AvatarPicks picks = PickNamedAvatar(name, counts, &a.rules);
        AvatarPicks back = PickNamedAvatar(name, CountPicks(b), &b.rules);
        if (memcmp(&picks, &back, sizeof(picks)) != 0) return false;
        RenderAvatarPixels(a, picks, left.data());
        RenderAvatarPixels(b, back, right.data());
        if (memcmp(left.data(), right.data(), left.size()*sizeof(Color)) != 0) return false;
    }
    return true;
}

static void FreeRead(ArtPack &pack)
{
    for (Image strip : pack.strips) free(strip.data);
    pack = ArtPack{};
}

class StyleFile : public ::testing::TestWithParam<std::string> {};

// The classic pack, the faces style (layers.txt and rules) and a made layered pack
TEST_P(StyleFile, ReadBackDrawsTheSameAvatars)
{
    std::string folder = (GetParam() == "classic")? RepoResources() + "/" : std::string(VORMIK_SOURCE_DIR) + "/styles/faces/";
    if (GetParam() == "layered") folder = MakeLayeredPack(Workspace("style-file") + "/layered");
    ArtPack pack = LoadArtPack(folder);
    ASSERT_TRUE(pack.problems.empty()) << pack.problems[0];
    std::string bytes = WriteStyleFile(pack, "mine");
    ArtPack read;
    std::string name, why;
    ASSERT_TRUE(ReadStyleFile((const uint8_t *)bytes.data(), bytes.size(), read, name, why)) << why;
    EXPECT_EQ(name, "mine");
    EXPECT_EQ(read.digest, pack.digest);
    EXPECT_EQ(read.described, pack.described);
    EXPECT_EQ(read.choiceNames, pack.choiceNames);
    EXPECT_EQ(read.rules.size(), pack.rules.size());
    EXPECT_TRUE(SameAvatars(pack, read));
    // Written again, the same bytes
    EXPECT_EQ(WriteStyleFile(read, "mine"), bytes);
    FreeRead(read);
    // A rule naming every trait forbids every avatar: refused, or names would be looked up for ever
    pack.rules.push_back(NeverRule{});
    std::string forbidding = WriteStyleFile(pack, "mine");
    EXPECT_FALSE(ReadStyleFile((const uint8_t *)forbidding.data(), forbidding.size(), read, name, why));
    UnloadArtPack(pack);
}

INSTANTIATE_TEST_SUITE_P(Packs, StyleFile, ::testing::Values("classic", "faces", "layered"));

// Every cut is refused; every byte changed either refuses the file or reads
// one whose picks all index what it holds (the drawing trusts them). A small
// pack of many layers (colour groups, none weights, rules) keeps every byte tried
TEST(StyleFileDamage, CutsAndChangedBytesAreRefusedOrSafe)
{
    ArtPack pack = LoadArtPack(MakeLayeredPack(Workspace("style-damage") + "/layered", true));
    ASSERT_TRUE(pack.problems.empty()) << pack.problems[0];
    std::string bytes = WriteStyleFile(pack, "small");
    UnloadArtPack(pack);
    std::string name, why;
    for (size_t cut = 0; cut < bytes.size(); cut += (cut < 8192)? 1 : 97) {
        ArtPack read;
        EXPECT_FALSE(ReadStyleFile((const uint8_t *)bytes.data(), cut, read, name, why)) << cut;
        EXPECT_FALSE(why.empty());
    }
    std::vector<Color> pixels(AVATAR_PIXELS);
    for (size_t at = 0; at < bytes.size(); at += (at < 8192)? 1 : 97) {
        for (unsigned char value : { 0x00, 0xff }) {
            std::string changed = bytes;
            changed[at] = (char)value;
            ArtPack read;
            if (!ReadStyleFile((const uint8_t *)changed.data(), changed.size(), read, name, why)) continue;
            PickCounts counts = CountPicks(read);
            for (int i = 0; i < 4; i++) RenderAvatarPixels(read, PicksOfCombination(MixBits(i)%CountCombinations(counts), counts), pixels.data());
            FreeRead(read);
        }
    }
}
