// The built-in faces style: its names keep their avatars, every file reads
// cleanly, no allowed combination clashes, and bench-distinct's arithmetic
// agrees with counting by brute force.
#include <gtest/gtest.h>
#include <map>
#include <set>
#include "avatar/avatar_render.h"
#include "avatar/name_picks.h"
#include "avatar/traits.h"
#include "bench/distinct_measure.h"
#include "tests/support/app_driver.h"
#include "tests/support/batch_program.h"
#include "tests/support/layered_pack.h"
#include "tools/style_clash.h"

static std::string FacesFolder(void)
{
    // VORMIK_SOURCE_DIR is fixed when built, so the test reads the style from the source tree, not
    // from an installed copy.
    return std::string(VORMIK_SOURCE_DIR) + "/styles/faces/";
}

static int FindChoice(const ArtPack &pack, const char *name)
{
    // Linear search by name, giving -1 when no choice has that name.
    for (size_t c = 0; c < pack.choices.size(); c++) if (pack.choices[c].name == name) return (int)c;
    return -1;
}

TEST(FacesStyle, NamesKeepTheirAvatars)
{
    // Each name's expected picks, one trait per choice joined by commas. "alice" and "Alice"
    // differ, so case in a name changes the avatar.
    static const std::map<std::string, std::string> GOLDEN = {
        { "alice", "plain,broad,fringe-long,beanie,pencil,jacket,mole,ridge,arched,narrow,flat,round,mint,gold,ink,12-ebony,chestnut,charcoal,grey,plain" },
        { "Alice", "plain,pointed,swept-short,bobble,goatee,turtleneck,blush,hook,thick,smiling,smirk,none,sky,black,ink,02-ivory,chestnut,purple,grey,plain" },
        { "bob", "dots,wide,curls-short,none,walrus,hoodie,paint,wide,joined,dots,smirk,cat-eye,slate,red,ink,07-tan,grey,red,grey,plain" },
        { "user1", "plain,square,receding-long,none,goatee,stripes,none,wide,frown,smiling,smile,none,peach,black,ink,03-beige,black,yellow,blue,plain" },
        { "user2", "bands,big-ears,swept-long,beanie,none,hoodie,mole,ridge,worried,narrow,laugh,none,lilac,black,ink,07-tan,brown,green,green,plain" },
        { "Zoë", "dots,big-ears,part-short,fedora,none,hoodie,freckles,wide,joined,narrow,lips,none,lemon,red,ink,06-honey,blonde,red,brown,plain" },
        { "李小龙", "zigzag,big-ears,swept-long,beanie,none,jacket,mole,shade,worried,tall,frown,none,slate,white,ink,06-honey,black,yellow,brown,plain" },
        { "🦊", "horizon,square,fringe-long,none,stubble,shirt,none,shade,frown,round,smile,none,mint,black,ink,06-honey,blue,orange,brown,plain" },
        { "a", "zigzag,broad,crop-bob,beanie,none,vneck,paint,button,thin,smiling,frown,half-rim,slate,black,ink,07-tan,brown,charcoal,grey,plain" },
        { "12345", "bands,broad,part-short,none,chinstrap,jacket,paint,wide,worried,smiling,flat,square,lemon,black,ink,08-caramel,black,orange,grey,plain" },
    };
    ArtPack pack = LoadArtPack(FacesFolder());
    // The streamed message is evaluated only when the assertion fails, so problems[0] is read only
    // when problems is not empty.
    ASSERT_TRUE(pack.problems.empty()) << pack.problems[0];
    PickCounts counts = CountPicks(pack);
    for (const auto &golden : GOLDEN) {
        EXPECT_EQ(PicksText(pack, PickNamedAvatar(golden.first, counts, &pack.rules)), golden.second) << golden.first;
    }
    UnloadArtPack(pack);
}

// Every trait and colour set is read, nothing skipped, and the pack tool finds no fault
TEST(FacesStyle, EveryFileReadsCleanly)
{
    ArtPack pack = LoadArtPack(FacesFolder());
    ASSERT_TRUE(pack.problems.empty()) << pack.problems[0];
    EXPECT_TRUE(pack.skipped.empty()) << pack.skipped[0];
    EXPECT_TRUE(pack.notes.empty()) << pack.notes[0];
    EXPECT_TRUE(pack.described);
    EXPECT_FALSE(pack.rules.empty());
    for (const PackChoice &choice : pack.choices) {
        EXPECT_FALSE(choice.files.empty()) << choice.name;
        if (choice.colours) {
            // A colour choice holds one set for each file and each of its size entries.
            EXPECT_EQ(choice.sets.size(), choice.files.size()*(size_t)choice.size) << choice.name;
        }
    }
    EXPECT_GE(pack.choices[FindChoice(pack, "skin")].files.size(), 10u);
    std::string folder = MakeTempFolder("faces-check");
    // The pack tool runs in its own temporary folder. A zero exit status under --strict is the
    // pass condition, and its output is shown otherwise.
    ProgramRun checked = Finish(SpawnIn(BuiltProgram("vormikx64-pack"), { "check", FacesFolder(), "--strict" }, folder), folder);
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    UnloadArtPack(pack);
}

// Random combinations, drawn as names map, never hold two traits that clash;
// without the style's rules some would
TEST(FacesStyle, NoAllowedCombinationClashes)
{
    ArtPack pack = LoadArtPack(FacesFolder());
    ASSERT_TRUE(pack.problems.empty()) << pack.problems[0];
    PickCounts counts = CountPicks(pack);
    int layers = 0;
    while ((layers < (int)pack.choices.size()) && !pack.choices[layers].colours) layers++;
    // clashes[lower][upper]: trait pairs that clash, lower*traits of upper + upper trait
    std::vector<std::vector<std::vector<bool>>> clashes(layers, std::vector<std::vector<bool>>(layers));
    std::vector<std::vector<LayerMask>> masks(layers);
    for (int l = 0; l < layers; l++) {
        for (size_t t = 0; t < pack.choices[l].files.size(); t++) {
            LayerMask mask = {};
            const Color *square = &pack.choices[l].squares[t*AVATAR_PIXELS];
            // A pixel counts as covered when its alpha is above 0. Trait t's square starts at
            // t*AVATAR_PIXELS, and i/AVATAR_SIZE gives the row.
            for (int i = 0; i < AVATAR_PIXELS; i++) mask.covered[i/AVATAR_SIZE][i%AVATAR_SIZE] = square[i].a > 0;
            masks[l].push_back(mask);
        }
    }
    for (int lower = 0; lower < layers; lower++) {
        for (int upper = lower + 1; upper < layers; upper++) {
            size_t width = masks[upper].size();
            // Stored flat: for an upper layer of 5 traits, lower trait 2 against upper trait 3
            // sits at 2*5 + 3 = 13.
            clashes[lower][upper].assign(masks[lower].size()*width, false);
            for (size_t i = 0; i < masks[lower].size(); i++) {
                for (size_t j = 0; j < width; j++) {
                    const char *why = FindClash(pack.choices[lower].name.c_str(), masks[lower][i], pack.choices[upper].name.c_str(), masks[upper][j]);
                    clashes[lower][upper][i*width + j] = why != NULL;
                }
            }
        }
    }
    // An empty rule list, used to show what the style would do without its rules.
    std::vector<NeverRule> none;
    int clashing = 0;
    // Both passes draw the same 20000 indices. After the loop, clashing holds the count of the
    // rule-free pass.
    for (const std::vector<NeverRule> *rules : { &pack.rules, &none }) {
        clashing = 0;
        uint64_t all = CountCombinations(counts);
        for (uint64_t i = 0; i < 20000; i++) {
            // MixBits(i)%all gives a combination index in range, which is then passed through
            // NextAllowedCombination under the current rules.
            AvatarPicks picks = PicksOfCombination(NextAllowedCombination(MixBits(i)%all, counts, *rules), counts);
            bool clash = false;
            for (int lower = 0; lower < layers; lower++) {
                for (int upper = lower + 1; upper < layers; upper++) {
                    int a = picks.pick[lower], b = picks.pick[upper];
                    // A negative pick means the choice has no trait in this avatar, so it cannot
                    // clash.
                    if ((a >= 0) && (b >= 0) && clashes[lower][upper][(size_t)a*masks[upper].size() + (size_t)b]) {
                        // Failures are reported only under the pack's rules; in the rule-free pass
                        // clashes are merely counted.
                        if (rules == &pack.rules) ADD_FAILURE() << PicksText(pack, picks) << ": " << pack.choices[lower].name << " and " << pack.choices[upper].name;
                        clash = true;
                    }
                }
            }
            clashing += clash;
        }
        if (rules == &pack.rules) {
            EXPECT_EQ(clashing, 0);
        }
    }
    EXPECT_GT(clashing, 100) << "without its rules the style should clash";
    UnloadArtPack(pack);
}

// The chance of the same picture, found from runs of forbidden combinations,
// is what mapping every combination one by one gives
TEST(DistinctMeasure, SamePictureChanceMatchesCountingEveryCombination)
{
    struct Case { std::vector<int> counts; std::vector<int> none; std::vector<std::vector<std::vector<int>>> rules; };
    // A rule: for each choice the traits it names (empty: every trait)
    const Case CASES[] = {
        { { 3, 4, 2 }, { 0, 0, 0 }, {} },
        { { 3, 4, 2 }, { 0, 2, 0 }, { { {}, { 1 }, { 0 } } } },
        { { 2, 3, 4, 3, 2 }, { 0, 0, 1, 0, 0 }, { { {}, { 0, 2 }, {}, { 1 }, {} }, { {}, {}, { 3 }, { 2 }, {} } } },
        { { 3, 2, 2, 5, 2 }, { 1, 0, 0, 2, 0 }, { { { 0 }, {}, {}, { 1, 2, 3, 4 }, {} }, { { 2 }, { 1 }, {}, {}, {} } } },
        { { 4, 3 }, { 0, 0 }, { { { 0, 1, 2 }, { 0, 1 } } } },
    };
    for (const Case &test : CASES) {
        PickCounts counts = {};
        counts.choices = (int)test.counts.size();
        // Each choice gets its trait count and the matching "none" value from the case.
        for (int c = 0; c < counts.choices; c++) { counts.count[c] = test.counts[c]; counts.none[c] = test.none[c]; }
        std::vector<NeverRule> rules;
        for (const auto &named : test.rules) {
            NeverRule rule = {};
            for (int c = 0; c < counts.choices; c++) {
                // An empty list leaves that choice's vector empty, which per the comment above
                // means every trait.
                if (named[c].empty()) continue;
                rule.traits[c].assign(test.counts[c], false);
                for (int t : named[c]) rule.traits[c][t] = true;
            }
            rules.push_back(rule);
        }
        uint64_t all = CountCombinations(counts);
        // By picks: the places of "none" are one avatar
        std::map<std::vector<int>, long double> mass;
        // Every index in [0, all) carries weight 1/all. Indices ending in the same picks add into
        // one entry.
        for (uint64_t c = 0; c < all; c++) {
            AvatarPicks picks = PicksOfCombination(NextAllowedCombination(c, counts, rules), counts);
            mass[std::vector<int>(picks.pick, picks.pick + counts.choices)] += 1.0L/(long double)all;
        }
        long double expected = 0;
        // The sum of squared shares is the chance that two independent draws give the same picks.
        // If each of N indices gave distinct picks, it would be N·(1/N)² = 1/N.
        for (const auto &share : mass) expected += share.second*share.second;
        EXPECT_NEAR((double)SamePictureChance(counts, rules), (double)expected, 1e-12) << test.counts.size() << " choices, " << rules.size() << " rules";
    }
}

// Near pairs and identical pairs are those comparing every pair finds
TEST(DistinctMeasure, PairsMatchComparingEveryPair)
{
    const int choices = 5;
    std::vector<AvatarPicks> picks;
    for (uint64_t i = 0; i < 400; i++) {
        AvatarPicks p = {};
        uint64_t bits = MixBits(i);
        // Each choice takes 8 bits of the mixed value. Picks run 0 to 2, and the last choice runs
        // -1 to 1, so "no trait" appears too.
        for (int c = 0; c < choices; c++) p.pick[c] = (int)((bits >> (8*c))%3) - ((c == 4)? 1 : 0);
        picks.push_back(p);
    }
    std::vector<std::pair<int, int>> near;
    uint64_t identical = 0;
    for (int a = 0; a < (int)picks.size(); a++) {
        for (int b = a + 1; b < (int)picks.size(); b++) {
            int differ = 0;
            for (int c = 0; c < choices; c++) differ += picks[a].pick[c] != picks[b].pick[c];
            // Near means differing in one or two choices, and pairs are listed with a < b in loop
            // order.
            if ((differ >= 1) && (differ <= 2)) near.emplace_back(a, b);
            identical += differ == 0;
        }
    }
    EXPECT_EQ(NearPairs(picks, choices), near);
    EXPECT_EQ(CountIdenticalPairs(picks, choices), identical);
    // Only 3^5 = 243 combinations exist for 400 draws, so at least one identical pair is certain.
    EXPECT_GT(identical, 0u);
}

TEST(DistinctMeasure, NamesAreUsersAndTheirMailHashes)
{
    std::vector<std::string> plain = BenchNames(3, false);
    std::vector<std::string> hashed = BenchNames(3, true);
    // Plain names count from user1.
    EXPECT_EQ(plain, (std::vector<std::string>{ "user1", "user2", "user3" }));
    // md5sum of "user1@example.com"
    EXPECT_EQ(hashed[0], "111d68d06e2d317b5a59c2c6c5bad808");
}

// Pictures differing in a few pixels look alike; in many they do not, nor
// under deuteranopia when they differ in lightness
TEST(DistinctMeasure, LookAlikesAreCountedByNoticeablePixels)
{
    std::vector<Color> a(AVATAR_PIXELS, Color{ 200, 60, 60, 255 });
    std::vector<Color> b = a;
    // Each look holds LOOK_SIDE×LOOK_SIDE entries of 3 floats.
    std::vector<float> lookA(LOOK_SIDE*LOOK_SIDE*3), lookB(LOOK_SIDE*LOOK_SIDE*3);
    // 4 pixels at 32 px differ
    for (int y = 0; y < 4; y++) for (int x = 0; x < 4; x++) b[y*AVATAR_SIZE + x] = Color{ 20, 20, 20, 255 };
    LookOfPicture(a.data(), false, lookA.data());
    LookOfPicture(b.data(), false, lookB.data());
    EXPECT_TRUE(LooksAlike(lookA.data(), lookB.data()));
    // A quarter of the picture differs
    for (int y = 0; y < 32; y++) for (int x = 0; x < 32; x++) b[y*AVATAR_SIZE + x] = Color{ 20, 20, 20, 255 };
    // This comparison uses the deuteranopia view. The red and the near black differ in lightness,
    // so the two are still told apart.
    LookOfPicture(b.data(), true, lookB.data());
    LookOfPicture(a.data(), true, lookA.data());
    EXPECT_FALSE(LooksAlike(lookA.data(), lookB.data()));
}

// The benchmark itself on a small pack: its counts are those of comparing every pair of names
TEST(DistinctMeasure, TheBenchmarkCountsWhatComparingEveryPairCounts)
{
    std::string folder = MakeTempFolder("distinct-bench");
    std::string pack = MakeLayeredPack(folder + "/pack", true);
    const int count = 300;
    // The arguments are the name count, "0", and the pack labelled "small". The counts are then
    // recomputed here from the same pack and names.
    ProgramRun run = Finish(SpawnIn(std::string(VORMIK_BINARY_DIR) + "/bench/vormik_bench_distinct", { std::to_string(count), "0", "small=" + pack }, folder), folder);
    ASSERT_EQ(run.status, 0) << run.err;
    ArtPack loaded = LoadArtPack(pack);
    ASSERT_TRUE(loaded.problems.empty()) << loaded.problems[0];
    PickCounts counts = CountPicks(loaded);
    for (bool hashed : { false, true }) {
        std::vector<std::string> names = BenchNames(count, hashed);
        std::vector<AvatarPicks> picks;
        // looks[0] holds the plain view and looks[1] the deuteranopia view of each name's picture.
        std::vector<std::vector<float>> looks[2];
        std::vector<Color> pixels(AVATAR_PIXELS);
        for (const std::string &name : names) {
            picks.push_back(PickNamedAvatar(name, counts, &loaded.rules));
            RenderAvatarPixels(loaded, picks.back(), pixels.data());
            for (int deutan = 0; deutan < 2; deutan++) {
                looks[deutan].emplace_back(LOOK_SIDE*LOOK_SIDE*3);
                LookOfPicture(pixels.data(), deutan == 1, looks[deutan].back().data());
            }
        }
        uint64_t identical = 0, alike = 0, alikeDeutan = 0, near = 0;
        for (int a = 0; a < count; a++) {
            for (int b = a + 1; b < count; b++) {
                int differ = 0;
                for (int c = 0; c < counts.choices; c++) differ += picks[a].pick[c] != picks[b].pick[c];
                identical += differ == 0;
                // Look-alikes are counted only among near pairs; identical and distant pairs are
                // skipped. 300 names give 44850 pairs.
                if ((differ < 1) || (differ > 2)) continue;
                near++;
                alike += LooksAlike(looks[0][a].data(), looks[0][b].data());
                alikeDeutan += LooksAlike(looks[1][a].data(), looks[1][b].data());
            }
        }
        // The row's opening columns up to the identical count, and its closing columns, are
        // matched separately. Whatever lies between them is not checked.
        std::string row = "| small | " + std::string(hashed? "MD5 of e-mails" : "user1..") + " | " + std::to_string(count) + " | " +
                          std::to_string(identical) + " | ";
        std::string looked = " | " + std::to_string(alike) + " (of " + std::to_string(near) + " near) | " + std::to_string(alikeDeutan) + " |";
        EXPECT_TRUE(Has(run.out, row)) << row << "\n" << run.out;
        EXPECT_TRUE(Has(run.out, looked)) << looked << "\n" << run.out;
        // Some identical pairs are expected among 300 names, so a zero would mean the counting was
        // not exercised.
        EXPECT_GT(identical, 0u);
    }
    UnloadArtPack(loaded);
}
