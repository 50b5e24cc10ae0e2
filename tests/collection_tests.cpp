// Collections: weights, never-together rules and pins in seeded picks, and the
// batch's metadata, report, contact sheet and shard conventions.
#include <gtest/gtest.h>
#include <fnmatch.h>
#include <locale.h>
#include <math.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include "avatar/avatar_render.h"
#include "avatar/avatar_size.h"
#include "avatar/name_picks.h"
#include "avatar/traits.h"
#include "avatar/weighted_picks.h"
#include "avatar/collection_rules.h"
#include "headless/contact_sheet.h"
#include "tests/support/app_driver.h"
#include "tests/support/batch_manifest.h"
#include "tests/support/batch_program.h"
#include "tests/support/fixture_images.h"

namespace fs = std::filesystem;

// ---- Trait names and weights from file names ----

struct TraitCase {
    const char *file;
    const char *name;
    bool valid;
    double weight;
};

static void PrintTo(const TraitCase &c, std::ostream *os) { *os << c.file; }

class CollectionTraits : public ::testing::TestWithParam<TraitCase> {};

TEST_P(CollectionTraits, NameAndWeightComeFromTheFileName)
{
    const TraitCase &c = GetParam();
    EXPECT_EQ(TraitName(c.file), c.name);
    double weight = -7.0;
    EXPECT_EQ(ReadTraitWeight(c.file, weight), c.valid);
    EXPECT_DOUBLE_EQ(weight, c.valid? c.weight : -7.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CollectionTraits, ::testing::Values(
    TraitCase{ "wizard#5.png", "wizard", true, 5.0 },
    TraitCase{ "wizard.png", "wizard", true, 1.0 },
    TraitCase{ "ghost#0.png", "ghost", true, 0.0 },
    TraitCase{ "rare#0.25.png", "rare", true, 0.25 },
    TraitCase{ "robot#3", "robot", true, 3.0 },
    TraitCase{ "no-extension", "no-extension", true, 1.0 },
    TraitCase{ "dotted.name.png", "dotted.name", true, 1.0 },
    TraitCase{ "hash#in#name#2.png", "hash#in#name", true, 2.0 },
    TraitCase{ "hat#blue.png", "hat", false, 0.0 },
    TraitCase{ "hat#.png", "hat", false, 0.0 },
    TraitCase{ "hat#-1.png", "hat", false, 0.0 },
    TraitCase{ "hat#1e3.png", "hat", false, 0.0 },
    TraitCase{ "hat#1000000.png", "hat", true, 1000000.0 },
    TraitCase{ "hat#1000000.5.png", "hat", false, 0.0 },
    TraitCase{ "hat#2.5.1.png", "hat", false, 0.0 }
));

struct GlobCase {
    const char *glob;
    const char *text;
    bool matches;
};

static void PrintTo(const GlobCase &c, std::ostream *os) { *os << c.glob << " ~ " << c.text; }

class CollectionGlobs : public ::testing::TestWithParam<GlobCase> {};

TEST_P(CollectionGlobs, MatchWholeTraitNames)
{
    EXPECT_EQ(GlobMatches(GetParam().glob, GetParam().text), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(Cases, CollectionGlobs, ::testing::Values(
    GlobCase{ "robot*", "robot", true },
    GlobCase{ "robot*", "robot_gold", true },
    GlobCase{ "robot*", "a_robot", false },
    GlobCase{ "*gold", "robot_gold", true },
    GlobCase{ "*o*o*", "robot", true },
    GlobCase{ "*o*o*o*", "robot", false },
    GlobCase{ "eyes_1?", "eyes_10", true },
    GlobCase{ "eyes_1?", "eyes_1", false },
    GlobCase{ "pastel", "pastel_2", false },
    GlobCase{ "*", "", true },
    // '?' and a class take one character, however many bytes it has
    GlobCase{ "?", "\xc3\xa9", true },
    GlobCase{ "??", "\xc3\xa9", false },
    GlobCase{ "caf?", "caf\xc3\xa9", true },
    GlobCase{ "*?x", "\xe6\x9d\x8ex", true },
    GlobCase{ "?", "\xf0\x9f\xa6\x8a", true },
    GlobCase{ "palette_0[01]", "palette_01", true },
    GlobCase{ "palette_0[01]", "palette_02", false },
    GlobCase{ "palette_0[01]", "palette_0[01]", false },
    GlobCase{ "[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true },
    GlobCase{ "[!a]", "\xc3\xa9", true },
    // A byte that starts no UTF-8 character is one character of its own
    GlobCase{ "?", "\xe9", true },
    GlobCase{ "\xc3\xa9", "\xc3", false }
));

// Classes, ranges, negation, escapes and '?' as the C library's fnmatch(3)
// reads them in a UTF-8 locale: rules files written for other tools mean the same
// (named classes hold ASCII characters only, ranges of other characters go by code point)
TEST(CollectionGlobs, AgreeWithFnmatch)
{
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    const char *globs[] = { "body_0[01]", "body_0[!01]", "body_0[^0-4]", "body_[]x]*", "[]]", "[a-]", "[!]]", "*[[:digit:]]",
                            "[[:lower:]_]*", "[[:upper:]]*", "b?dy", "\\*", "\\?x", "[\\]]", "[z-a]", "[", "body_[", "a[b",
                            "*\xc3\xa9*", "caf[\xc3\xa9" "e]", "[a-c]*", "?\xe5\xb0\x8f*", "*_*_*", "[*]x", "[?]" };
    const char *texts[] = { "body_00", "body_01", "body_05", "body_x", "body_]", "]", "a", "-", "b", "Body", "bOdy", "*", "?x", "\\x",
                            "x", "[", "body_[", "a[b", "caf\xc3\xa9", "cafe", "\xe6\x9d\x8e\xe5\xb0\x8f", "\xe6\x9d\x8e\xe5\xb0\x8f\xe9\xbe\x99",
                            "a_b_c", "*x", "?", "", "z", "\\" };
    int compared = 0;
    for (const char *glob : globs) {
        for (const char *text : texts) {
            EXPECT_EQ(GlobMatches(glob, text), fnmatch(glob, text, 0) == 0) << glob << " ~ " << text;
            compared++;
        }
    }
    setlocale(LC_CTYPE, "C");
    EXPECT_EQ(compared, 25*28);
}

// ---- Weighted picks ----

static PickSpace SpaceOf(PickCounts counts)
{
    PickSpace space = {};
    space.counts = counts;
    for (int layer = 0; layer < PICK_LAYERS; layer++) {
        space.weights[layer].assign((size_t)std::max(0, CountOfLayer(counts, layer)), 1.0);
        space.pinned[layer] = -1;
    }
    return space;
}

// A rule naming the listed traits of each layer (an empty list: every trait)
static NeverRule Rule(PickCounts counts, std::vector<std::vector<int>> named)
{
    NeverRule rule = {};
    for (int layer = 0; layer < PICK_LAYERS; layer++) {
        if (named[layer].empty()) continue;
        rule.traits[layer].assign((size_t)CountOfLayer(counts, layer), false);
        for (int trait : named[layer]) rule.traits[layer][trait] = true;
    }
    return rule;
}

static bool Forbidden(const PickSpace &space, AvatarPicks picks)
{
    for (const NeverRule &rule : space.rules) {
        bool all = true;
        for (int layer = 0; layer < PICK_LAYERS; layer++) {
            int pick = PickOfLayer(picks, layer);
            if (!rule.traits[layer].empty()) all = all && (pick >= 0) && rule.traits[layer][pick];
        }
        if (all) return true;
    }
    return false;
}

static bool Allowed(const PickSpace &space, AvatarPicks picks)
{
    for (int layer = 0; layer < PICK_LAYERS; layer++) {
        int pick = PickOfLayer(picks, layer);
        if (pick < 0) continue;
        if ((space.pinned[layer] >= 0)? (pick != space.pinned[layer]) : !(space.weights[layer][pick] > 0.0)) return false;
    }
    return !Forbidden(space, picks);
}

// Every combination, by brute force
static std::vector<AvatarPicks> AllAllowed(const PickSpace &space)
{
    std::vector<AvatarPicks> all;
    PickCounts c = space.counts;
    for (int b = (c.body > 0)? 0 : -1; b < std::max(c.body, 0); b++)
        for (int e = (c.eyes > 0)? 0 : -1; e < std::max(c.eyes, 0); e++)
            for (int n = (c.nose > 0)? 0 : -1; n < std::max(c.nose, 0); n++)
                for (int p = 0; p < c.palettes; p++) if (Allowed(space, AvatarPicks{ b, e, n, p })) all.push_back(AvatarPicks{ b, e, n, p });
    return all;
}

static std::string Key(AvatarPicks p)
{
    return std::to_string(p.body) + "," + std::to_string(p.eyes) + "," + std::to_string(p.nose) + "," + std::to_string(p.palette);
}

static std::vector<std::string> SplitKey(const std::string &key)
{
    std::vector<std::string> parts;
    std::stringstream stream(key);
    std::string part;
    while (std::getline(stream, part, ',')) parts.push_back(part);
    return parts;
}

// The chi-square value that a sum of df squared standard normals passes about
// once in a billion tries (Wilson and Hilferty's cube-root approximation, z = 6)
static double ChiSquareBound(int df)
{
    double v = 2.0/(9.0*df);
    double root = 1.0 - v + 6.0*sqrt(v);
    return df*root*root*root;
}

// Pearson's chi-square of counts against expected shares (those above 0), and its degrees of freedom
static double ChiSquare(const std::vector<double> &counts, const std::vector<double> &shares, double total, int &df)
{
    double sum = 0.0;
    df = -1;
    for (size_t i = 0; i < counts.size(); i++) {
        if (shares[i] <= 0.0) continue;
        double mean = total*shares[i];
        sum += (counts[i] - mean)*(counts[i] - mean)/mean;
        df++;
    }
    return sum;
}

// Spaces that overlap in every way: rules sharing traits, a rule on one layer
// twice over, a pinned trait of weight 0, an empty layer, many rules
static std::vector<PickSpace> TrickySpaces(void)
{
    std::vector<PickSpace> spaces;
    PickCounts c = { 6, 5, 4, 7 };
    PickSpace plain = SpaceOf(c);
    spaces.push_back(plain);

    PickSpace ruled = SpaceOf(c);
    ruled.weights[LAYER_BODY] = { 1, 2, 0, 4, 0.5, 1 };
    ruled.rules.push_back(Rule(c, { { 0, 1 }, {}, {}, { 2, 3, 4 } }));
    ruled.rules.push_back(Rule(c, { { 1, 3 }, { 0 }, {}, {} }));
    ruled.rules.push_back(Rule(c, { {}, { 0, 1, 2 }, { 3 }, { 3, 6 } }));
    spaces.push_back(ruled);

    PickSpace pinned = ruled;
    pinned.pinned[LAYER_BODY] = 2;
    spaces.push_back(pinned);

    PickCounts noNose = { 4, 3, 0, 5 };
    PickSpace empty = SpaceOf(noNose);
    empty.rules.push_back(Rule(noNose, { { 0 }, { 1 }, {}, {} }));
    spaces.push_back(empty);

    // Weights on every layer, so that a bias in any of them shows in its totals
    PickSpace weighted = SpaceOf(c);
    weighted.weights[LAYER_BODY] = { 1, 2, 0, 4, 0.5, 1 };
    weighted.weights[LAYER_EYES] = { 0.25, 1, 3, 1, 2 };
    weighted.weights[LAYER_NOSE] = { 5, 1, 1, 0.5 };
    weighted.weights[LAYER_PALETTE] = { 1, 1, 2, 0.1, 3, 1, 1 };
    weighted.rules.push_back(Rule(c, { { 3 }, { 2 }, {}, {} }));
    spaces.push_back(weighted);

    // More rules than one 64-bit word holds
    PickSpace many = SpaceOf(c);
    for (int r = 0; r < 70; r++) many.rules.push_back(Rule(c, { { r%6 }, { (r/6)%5 }, {}, { (r*3)%7 } }));
    spaces.push_back(many);
    return spaces;
}

TEST(CollectionPicks, CountsExactlyTheCombinationsThatWeightsRulesAndPinsAllow)
{
    for (const PickSpace &space : TrickySpaces()) {
        WeightedPicker picker = MakeWeightedPicker(space);
        EXPECT_EQ(picker.allowed, (uint64_t)AllAllowed(space).size()) << space.rules.size() << " rules";
    }
}

TEST(CollectionPicks, SeededDrawsFollowTheWeightsOfWhatTheRulesAllow)
{
    for (const PickSpace &space : TrickySpaces()) {
        WeightedPicker picker = MakeWeightedPicker(space);
        PrepareWeightedDraws(picker);
        // Each allowed combination's expected share: its weight over all of theirs
        std::map<std::string, double> expected;
        double sum = 0.0;
        for (AvatarPicks picks : AllAllowed(space)) {
            double weight = 1.0;
            for (int layer = 0; layer < PICK_LAYERS; layer++) {
                int pick = PickOfLayer(picks, layer);
                if ((pick >= 0) && (space.pinned[layer] < 0)) weight *= space.weights[layer][pick];
            }
            expected[Key(picks)] = weight;
            sum += weight;
        }
        const int draws = 200000;
        std::map<std::string, int> seen;
        for (int i = 0; i < draws; i++) {
            AvatarPicks picks = DrawWeightedAvatar(picker, 77, (uint64_t)i);
            ASSERT_TRUE(Allowed(space, picks)) << Key(picks);
            seen[Key(picks)]++;
        }
        // A fixed seed: the counts are always the same; 6 standard deviations apart
        // would be a fault in the draws, not chance
        for (const auto &entry : expected) {
            double mean = draws*entry.second/sum;
            double spread = sqrt(mean*(1.0 - entry.second/sum));
            EXPECT_NEAR(seen[entry.first], mean, 6.0*spread + 1.0) << entry.first;
        }
        // Each combination alone misses a small bias of every weight (w^0.9 for w):
        // the totals of each layer's traits over all draws do not
        for (int layer = 0; layer < PICK_LAYERS; layer++) {
            int count = CountOfLayer(space.counts, layer);
            if (count <= 0) continue;
            std::vector<double> shares((size_t)count, 0.0);
            std::vector<double> totals((size_t)count, 0.0);
            for (AvatarPicks picks : AllAllowed(space)) shares[PickOfLayer(picks, layer)] += expected[Key(picks)]/sum;
            for (const auto &entry : seen) totals[(size_t)atoi(SplitKey(entry.first)[layer].c_str())] += entry.second;
            int df = 0;
            double chi = ChiSquare(totals, shares, draws, df);
            EXPECT_LT(chi, ChiSquareBound(std::max(df, 1))) << PICK_LAYER_NAMES[layer] << " totals, " << df << " degrees of freedom";
        }
        // Drawn again, the same picks
        EXPECT_EQ(Key(DrawWeightedAvatar(picker, 77, 12345)), Key(DrawWeightedAvatar(picker, 77, 12345)));
    }
}

TEST(CollectionPicks, UniqueRunsTakeEveryAllowedCombinationOnceAndAShorterRunIsTheLongerOnesStart)
{
    for (const PickSpace &space : TrickySpaces()) {
        WeightedPicker picker = MakeWeightedPicker(space);
        OrderUniqueAvatars(picker, 5, picker.allowed);
        std::set<std::string> distinct;
        for (uint64_t i = 0; i < picker.allowed; i++) {
            AvatarPicks picks = PickOrderedAvatar(picker, i);
            EXPECT_TRUE(Allowed(space, picks)) << Key(picks);
            distinct.insert(Key(picks));
        }
        EXPECT_EQ(distinct.size(), (size_t)picker.allowed);
        // A shorter run is the start of the longer one: avatar i does not depend on the count
        WeightedPicker shorter = MakeWeightedPicker(space);
        OrderUniqueAvatars(shorter, 5, 10);
        for (uint64_t i = 0; i < 10; i++) EXPECT_EQ(Key(PickOrderedAvatar(shorter, i)), Key(PickOrderedAvatar(picker, i)));
    }
}

// The first avatar of a unique run falls on each combination in proportion to
// its weight, over many seeds: drawing without replacement by weight
TEST(CollectionPicks, TheFirstUniqueAvatarFollowsTheWeights)
{
    PickCounts c = { 3, 1, 1, 2 };
    PickSpace space = SpaceOf(c);
    space.weights[LAYER_BODY] = { 1, 3, 6 };
    WeightedPicker picker = MakeWeightedPicker(space);
    const int seeds = 20000;
    int bodies[3] = { 0, 0, 0 };
    for (int seed = 0; seed < seeds; seed++) {
        OrderUniqueAvatars(picker, (uint64_t)seed, 1);
        bodies[PickOrderedAvatar(picker, 0).body]++;
    }
    const double shares[3] = { 0.1, 0.3, 0.6 };
    for (int b = 0; b < 3; b++) {
        double mean = seeds*shares[b];
        EXPECT_NEAR(bodies[b], mean, 6.0*sqrt(mean*(1.0 - shares[b]))) << "body " << b;
    }
}

// Counting must answer at once for art packs of millions of combinations
TEST(CollectionPicks, CountsMillionsOfCombinationsWithRulesWithoutVisitingThem)
{
    PickCounts c = { 200, 200, 200, 100 };
    PickSpace space = SpaceOf(c);
    for (int r = 0; r < 10; r++) {
        std::vector<int> bodies, palettes;
        for (int i = 0; i < 20; i++) bodies.push_back((r*20 + i)%200);
        for (int i = 0; i < 10; i++) palettes.push_back((r*7 + i)%100);
        space.rules.push_back(Rule(c, { bodies, {}, {}, palettes }));
    }
    WeightedPicker picker = MakeWeightedPicker(space);
    // Rule r forbids its 20 bodies with its 10 palettes; the rules' bodies are apart
    EXPECT_EQ(picker.allowed, 200ull*200*200*100 - 10ull*20*200*200*10);
    size_t classes = 0;
    for (int layer = 0; layer < PICK_LAYERS; layer++) classes += picker.classes[layer].size();
    EXPECT_LT(classes, 40u);
}

// ---- The batch program ----

// SmallResources (2 bodies, 2 eyes, 2 noses, palettes p0 p1 p2) with the
// palette p2 at weight 0 and body_00 at weight 3
static std::string WeightedResources(const char *name)
{
    std::string folder = SmallResources(name);
    fs::rename(folder + "/resources/palletes/p2.png", folder + "/resources/palletes/p2#0.png");
    fs::rename(folder + "/resources/body/body_00.png", folder + "/resources/body/body_00#3.png");
    return folder;
}

static const char *SMALL_RULES = "# never together\n"
                                 "never body=body_00 palette=p0\n"
                                 "\n"
                                 "never eyes=*_01 nose=nose_01   # a comment after a rule\n";

// Whether a manifest's picks "body,eyes,nose,palette" break the rules above
static bool BreaksSmallRules(const std::string &picks)
{
    return (Has(picks, "body_00,") && Has(picks, ",p0")) || Has(picks, ",eyes_01,nose_01,");
}

struct UniqueCase {
    const char *name;
    std::vector<std::string> args;
    int allowed;                    // Worked out by hand from the fixture
    const char *always;             // Held by every row, or ""
};

static void PrintTo(const UniqueCase &c, std::ostream *os) { *os << c.name; }

class CollectionUnique : public ::testing::TestWithParam<UniqueCase> {};

// Exactly the allowed count is made, each once and none against the rules;
// one more is refused with that count before anything is written
TEST_P(CollectionUnique, MakesEveryAllowedAvatarOnceAndRefusesOneMore)
{
    const UniqueCase &c = GetParam();
    std::string folder = WeightedResources("collection-unique");
    WriteText(folder + "/rules.txt", SMALL_RULES);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), { "--unique", "--seed", "4", "--manifest", "all.csv", "--quiet", "--count", std::to_string(c.allowed) });
    ProgramRun all = RunBatch(args, folder);
    ASSERT_EQ(all.status, 0) << all.err;
    std::vector<std::string> picks = PicksOf(ReadManifest(folder + "/all.csv"));
    EXPECT_EQ(picks.size(), (size_t)c.allowed);
    EXPECT_EQ(std::set<std::string>(picks.begin(), picks.end()).size(), (size_t)c.allowed);
    for (const std::string &row : picks) {
        EXPECT_FALSE(Has(row, ",p2") && !Has(std::string(c.always), "p2")) << row;
        if (Has(c.name, "rules")) {
            EXPECT_FALSE(BreaksSmallRules(row)) << row;
        }
        EXPECT_TRUE(Has(row, c.always)) << row;
    }
    args.back() = std::to_string(c.allowed + 1);
    args.insert(args.end(), { "--out", "refused" });
    ProgramRun more = RunBatch(args, folder);
    EXPECT_EQ(more.status, 2);
    EXPECT_TRUE(Has(more.err, "at most " + std::to_string(c.allowed) + " avatars")) << more.err;
    EXPECT_FALSE(fs::exists(folder + "/refused"));
}

// 2 x 2 x 2 x 3 palettes, p2 at weight 0 (out unless pinned): 16. The first rule
// forbids 1 x 2 x 2 x 1 of them, the second 2 x 1 x 1 x 2, both 1
INSTANTIATE_TEST_SUITE_P(Cases, CollectionUnique, ::testing::Values(
    UniqueCase{ "weights", {}, 16, "" },
    UniqueCase{ "weights and rules", { "--rules", "rules.txt" }, 16 - 4 - 4 + 1, "" },
    UniqueCase{ "rules and a pinned trait of weight 0", { "--rules", "rules.txt", "--pin", "palette=p2" }, 8 - 2, ",p2" },
    UniqueCase{ "rules and a pinned body", { "--rules", "rules.txt", "--pin", "body=body_00" }, 8 - 4 - 2 + 1, "body_00," }
));

// Shards of a weighted unique run with rules together make the single run,
// avatar for avatar, without a repeat
TEST(CollectionBatch, WeightedUniqueShardsMakeTheSingleRun)
{
    std::string folder = WeightedResources("collection-shards");
    WriteText(folder + "/rules.txt", SMALL_RULES);
    std::vector<std::string> args = { "--count", "9", "--unique", "--seed", "8", "--rules", "rules.txt", "--quiet" };
    std::vector<std::string> single = args;
    single.insert(single.end(), { "--manifest", "single.csv", "--out", "single" });
    ASSERT_EQ(RunBatch(single, folder).status, 0);
    std::map<std::string, std::string> merged;
    for (const char *shard : { "1/2", "2/2" }) {
        std::vector<std::string> sharded = args;
        sharded.insert(sharded.end(), { "--shard", shard, "--manifest", "shard.csv", "--out", "shards" });
        ProgramRun run = RunBatch(sharded, folder);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const ManifestRow &row : ReadManifest(folder + "/shard.csv")) EXPECT_TRUE(merged.emplace(row.index, row.picks).second) << row.index;
    }
    std::vector<ManifestRow> alone = ReadManifest(folder + "/single.csv");
    ASSERT_EQ(alone.size(), 9u);
    ASSERT_EQ(merged.size(), 9u);
    std::set<std::string> distinct;
    for (const ManifestRow &row : alone) {
        EXPECT_EQ(merged[row.index], row.picks) << row.index;
        distinct.insert(row.picks);
    }
    EXPECT_EQ(distinct.size(), 9u);
}

// A long weighted run with rules: none forbidden, the report's counts are the
// manifest's, each row has its metadata, and the table is on stdout
TEST(CollectionBatch, RulesHoldAndTheReportAndMetadataMatchTheFiles)
{
    std::string folder = WeightedResources("collection-run");
    WriteText(folder + "/rules.txt", SMALL_RULES);
    ProgramRun run = RunBatch({ "--count", "3000", "--seed", "9", "--rules", "rules.txt", "--manifest", "rows.csv", "--report", "report.csv",
                                "--metadata", "meta", "--collection-name", "Cast \"A\"", "--out", "set" }, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<ManifestRow> rows = ReadManifest(folder + "/rows.csv");
    ASSERT_EQ(rows.size(), 3000u);
    ExpectManifestMatchesFiles(rows, folder + "/set");
    std::map<std::string, long> tally;
    for (const ManifestRow &row : rows) {
        EXPECT_FALSE(BreaksSmallRules(row.picks)) << row.picks;
        std::stringstream fields(row.picks);
        std::string field;
        for (const char *layer : { "body", "eyes", "nose", "palette" }) {
            std::getline(fields, field, ',');
            tally[std::string(layer) + "," + field]++;
        }
    }
    // body_00 weighs 3 against body_01's 1, but the rule takes p0 from it (1 of the 2 palettes left)
    EXPECT_GT(tally["body,body_00"], tally["body,body_01"]);
    EXPECT_EQ(tally.count("palette,p2"), 0u);

    // The report: every trait, its weight, its count in the manifest
    std::ifstream report(folder + "/report.csv");
    std::string line;
    std::getline(report, line);
    EXPECT_EQ(line, "layer,trait,weight,count,share");
    int reported = 0;
    while (std::getline(report, line)) {
        std::stringstream fields(line);
        std::string layer, trait, weight, count, share;
        std::getline(fields, layer, ',');
        std::getline(fields, trait, ',');
        std::getline(fields, weight, ',');
        std::getline(fields, count, ',');
        std::getline(fields, share, ',');
        EXPECT_EQ(std::stol(count), tally[layer + "," + trait]) << line;
        EXPECT_NEAR(std::stod(share), tally[layer + "," + trait]/3000.0, 1e-6) << line;
        EXPECT_EQ(weight, (trait == "body_00")? "3" : (trait == "p2")? "0" : "1") << line;
        reported++;
    }
    EXPECT_EQ(reported, 2 + 2 + 2 + 3);
    EXPECT_TRUE(Has(run.out, "rarity over the 3000 avatars written")) << run.out;
    EXPECT_TRUE(Has(run.out, "palette")) << run.out;

    // One JSON file an image, named after it, with the row's traits
    EXPECT_EQ(FilesIn(folder + "/meta").size(), 3000u);
    for (size_t i = 0; i < rows.size(); i++) {
        const ManifestRow &row = rows[i];
        std::string json = ReadText(folder + "/meta/" + row.file.substr(0, row.file.size() - 4) + ".json");
        EXPECT_TRUE(Has(json, "\"name\": \"Cast \\\"A\\\" #" + row.index + "\"")) << json;
        EXPECT_TRUE(Has(json, "\"image\": \"" + row.file + "\"")) << json;
        std::stringstream fields(row.picks);
        std::string value;
        for (const char *layer : { "body", "eyes", "nose", "palette" }) {
            std::getline(fields, value, ',');
            EXPECT_TRUE(Has(json, std::string("{\"trait_type\": \"") + layer + "\", \"value\": \"" + value + "\"}")) << json;
        }
        EXPECT_TRUE(Has(json, "\"seed\": \"9\"")) << json;
        EXPECT_TRUE(Has(json, "\"index\": " + row.index + "\n")) << json;
    }
    // No temporaries left
    for (const std::string &name : FilesIn(folder + "/meta")) EXPECT_NE(name[0], '.') << name;
}

// The batch as a whole follows the weights written in the file names: a bias in
// reading or using them (w^0.9: 8 drawn as 6.5) shows in each layer's totals
TEST(CollectionBatch, TraitTotalsFollowTheWeightsInTheFileNames)
{
    std::string folder = SmallResources("collection-totals");
    // By layer, the weight given to each file in name order
    const std::map<std::string, std::vector<double>> WEIGHTS = {
        { "body", { 0.2, 5 } }, { "eyes", { 0.5, 1 } }, { "nose", { 1, 1 } }, { "palletes", { 0.1, 1, 8 } },
    };
    std::map<std::string, double> shares;
    for (const auto &layer : WEIGHTS) {
        std::string path = folder + "/resources/" + layer.first + "/";
        std::vector<std::string> files = EntryNames(path);
        double sum = 0.0;
        for (double weight : layer.second) sum += weight;
        for (size_t i = 0; i < files.size(); i++) {
            char name[64] = "";
            snprintf(name, sizeof(name), "%s#%g.png", TraitName(files[i]).c_str(), layer.second[i]);
            fs::rename(path + files[i], path + name);
            std::string key = (layer.first == "palletes")? "palette" : layer.first;
            shares[key + "," + TraitName(files[i])] = layer.second[i]/sum;
        }
    }
    const int count = 12000;
    ProgramRun run = RunBatch({ "--count", std::to_string(count), "--seed", "11", "--out", "set", "--report", "report.csv", "--quiet" }, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<double> totals;
    std::vector<double> expected;
    std::ifstream report(folder + "/report.csv");
    std::string line;
    std::getline(report, line);
    while (std::getline(report, line)) {
        std::stringstream fields(line);
        std::string layer, trait, weight, total;
        std::getline(fields, layer, ',');
        std::getline(fields, trait, ',');
        std::getline(fields, weight, ',');
        std::getline(fields, total, ',');
        ASSERT_EQ(shares.count(layer + "," + trait), 1u) << line;
        totals.push_back(std::stod(total));
        expected.push_back(shares[layer + "," + trait]);
    }
    ASSERT_EQ(totals.size(), shares.size());
    // One chi-square over the four layers: each layer's totals add up to count, one degree of freedom less each
    int df = 0;
    double chi = ChiSquare(totals, expected, count, df);
    df -= PICK_LAYERS - 1;
    EXPECT_LT(chi, ChiSquareBound(df)) << df << " degrees of freedom";
    fs::remove_all(folder + "/set");
}

TEST(CollectionBatch, QuietLeavesTheRarityTableOut)
{
    std::string folder = Workspace("collection-quiet");
    ProgramRun run = RunBatch({ "--count", "20", "--report", "report.csv", "--quiet" }, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(Has(run.out, "rarity")) << run.out;
    EXPECT_TRUE(fs::exists(folder + "/report.csv"));
}

// Pinned layers stay, the others are drawn
TEST(CollectionBatch, PinsFixTheirLayersOnly)
{
    std::string folder = Workspace("collection-pins");
    ProgramRun run = RunBatch({ "--count", "300", "--seed", "2", "--pin", "eyes=eyes_03", "--pin", "palette=palette_10",
                                "--manifest", "rows.csv", "--quiet" }, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    std::set<std::string> bodies;
    for (const ManifestRow &row : ReadManifest(folder + "/rows.csv")) {
        EXPECT_TRUE(Has(row.picks, ",eyes_03,")) << row.picks;
        EXPECT_TRUE(Has(row.picks, ",palette_10")) << row.picks;
        bodies.insert(row.picks.substr(0, row.picks.find(',')));
    }
    EXPECT_EQ(bodies.size(), 12u);
}

// A pack without weights, rules or pins keeps the picks seeds have always given
TEST(CollectionBatch, WithoutWeightsRulesOrPinsSeedsKeepTheirAvatars)
{
    std::string folder = Workspace("collection-plain");
    ProgramRun seeded = RunBatch({ "--count", "200", "--seed", "31", "--manifest", "seeded.csv", "--out", "a", "--quiet" }, folder);
    ProgramRun unique = RunBatch({ "--count", "200", "--seed", "31", "--unique", "--manifest", "unique.csv", "--out", "b", "--quiet" }, folder);
    ASSERT_EQ(seeded.status, 0) << seeded.err;
    ASSERT_EQ(unique.status, 0) << unique.err;
    SetTraceLogLevel(LOG_WARNING);
    ArtPack pack = LoadArtPack(RepoResources() + "/");
    PickCounts counts = CountPicks(pack);
    std::vector<std::string> names[PICK_LAYERS] = { TraitNames(pack.layerNames.body), TraitNames(pack.layerNames.eyes),
                                                    TraitNames(pack.layerNames.nose), TraitNames(pack.paletteNames) };
    auto picksText = [&](AvatarPicks picks) {
        return names[0][picks.body] + "," + names[1][picks.eyes] + "," + names[2][picks.nose] + "," + names[3][picks.palette];
    };
    std::vector<ManifestRow> seededRows = ReadManifest(folder + "/seeded.csv");
    std::vector<ManifestRow> uniqueRows = ReadManifest(folder + "/unique.csv");
    ASSERT_EQ(seededRows.size(), 200u);
    ASSERT_EQ(uniqueRows.size(), 200u);
    for (uint64_t i = 0; i < 200; i++) {
        EXPECT_EQ(seededRows[i].picks, picksText(PickSeededAvatar(31, i, counts))) << i;
        EXPECT_EQ(uniqueRows[i].picks, picksText(PickUniqueAvatar(31, i, counts))) << i;
    }
    UnloadArtPack(pack);
}

// Named avatars keep their mapping over the sorted lists whatever the weights
// (p2 weighs 0 here), and their metadata is titled by the name
TEST(CollectionBatch, NamedAvatarsIgnoreWeightsAndTitleTheirMetadata)
{
    std::string folder = WeightedResources("collection-named");
    std::vector<std::string> args = { "--manifest", "rows.csv", "--metadata", "meta", "--out", "set", "--quiet" };
    std::vector<std::string> names;
    for (int i = 0; i < 40; i++) names.push_back("member " + std::to_string(i));
    for (const std::string &name : names) args.insert(args.end(), { "--name", name });
    ProgramRun run = RunBatch(args, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    SetTraceLogLevel(LOG_WARNING);
    ArtPack pack = LoadArtPack(folder + "/resources/");
    std::vector<std::string> traits[PICK_LAYERS] = { TraitNames(pack.layerNames.body), TraitNames(pack.layerNames.eyes),
                                                     TraitNames(pack.layerNames.nose), TraitNames(pack.paletteNames) };
    std::vector<ManifestRow> rows = ReadManifest(folder + "/rows.csv");
    ASSERT_EQ(rows.size(), names.size());
    bool weightless = false;
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_EQ(rows[i].name, names[i]);
        AvatarPicks picks = PickNamedAvatar(names[i], CountPicks(pack));
        EXPECT_EQ(rows[i].picks, traits[0][picks.body] + "," + traits[1][picks.eyes] + "," + traits[2][picks.nose] + "," + traits[3][picks.palette]);
        weightless = weightless || (traits[3][picks.palette] == "p2");
        std::string json = ReadText(folder + "/meta/" + rows[i].file.substr(0, rows[i].file.size() - 4) + ".json");
        EXPECT_TRUE(Has(json, "\"name\": \"" + names[i] + "\",")) << json;
    }
    // Some name falls on the palette of weight 0: weights played no part
    EXPECT_TRUE(weightless);
    UnloadArtPack(pack);
}

// Each tile of the sheet is its avatar over the grey, in avatar order
TEST(CollectionBatch, TheSheetShowsEachAvatarInOrder)
{
    std::string folder = Workspace("collection-sheet");
    ProgramRun run = RunBatch({ "--count", "30", "--sheet", "sheet.png", "--manifest", "rows.csv", "--out", "set", "--quiet" }, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<ManifestRow> rows = ReadManifest(folder + "/rows.csv");
    Image sheet = LoadImage((folder + "/sheet.png").c_str());
    ImageFormat(&sheet, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    // 30 tiles: 6 columns, 5 rows
    ContactSheet layout = MakeContactSheet(30, AVATAR_SIZE);
    ASSERT_EQ(layout.columns, 6);
    ASSERT_EQ(sheet.width, 6*(AVATAR_SIZE + SHEET_GAP) + SHEET_GAP);
    ASSERT_EQ(sheet.height, 5*(AVATAR_SIZE + SHEET_GAP) + SHEET_GAP);
    EXPECT_TRUE(SameColor(PixelAt(sheet, 0, 0), SHEET_BACKGROUND));
    EXPECT_TRUE(SameColor(PixelAt(sheet, sheet.width - 1, sheet.height - 1), SHEET_BACKGROUND));
    for (int at = 0; at < 30; at++) {
        Image avatar = LoadImage((folder + "/set/" + rows[at].file).c_str());
        ImageFormat(&avatar, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
        int opaque = 0;
        int clear = 0;
        for (int y = 0; y < AVATAR_SIZE; y++) {
            for (int x = 0; x < AVATAR_SIZE; x++) {
                Color file = PixelAt(avatar, x, y);
                Color tile = PixelAt(sheet, SheetTileX(layout, at) + x, SheetTileY(layout, at) + y);
                if (file.a == 255) { EXPECT_TRUE(SameColor(tile, file)) << at << " " << x << "," << y; opaque++; }
                if (file.a == 0) { EXPECT_TRUE(SameColor(tile, SHEET_BACKGROUND)) << at << " " << x << "," << y; clear++; }
            }
        }
        EXPECT_GT(opaque, 100);
        EXPECT_GT(clear, 100);
        UnloadImage(avatar);
    }
    UnloadImage(sheet);
}

// At --scale the tiles grow with the avatars, but a sheet stays one a viewer can open
TEST(CollectionSheet, TilesFollowTheScaleWhileTheSheetFits)
{
    EXPECT_EQ(ContactSheetTile(30, 1), AVATAR_SIZE);
    EXPECT_EQ(ContactSheetTile(30, 3), 3*AVATAR_SIZE);
    EXPECT_EQ(ContactSheetTile(SHEET_MOST_TILES, 32), AVATAR_SIZE);
    // 16 tiles at scale 32 would be 8 200 pixels wide: the largest whole scale that fits
    int tile = ContactSheetTile(16, 32);
    ContactSheet sheet = MakeContactSheet(16, tile);
    EXPECT_EQ(tile%AVATAR_SIZE, 0);
    EXPECT_LE(sheet.width, SHEET_MOST_SIDE);
    EXPECT_GT(sheet.width + 4*AVATAR_SIZE, SHEET_MOST_SIDE);
}

struct SlurmCase {
    const char *name;
    const char *id;
    const char *count;
    const char *lowest;
    const char *step;
    int shard;                  // K, from 1
    int shards;
};

static void PrintTo(const SlurmCase &c, std::ostream *os) { *os << c.name; }

class CollectionShardAuto : public ::testing::TestWithParam<SlurmCase> {};

// --shard auto makes the shard a Slurm array task stands for: avatars i with i mod M = K - 1
TEST_P(CollectionShardAuto, TakesItsShardFromSlurm)
{
    const SlurmCase &c = GetParam();
    std::string folder = Workspace("collection-slurm");
    setenv("SLURM_ARRAY_TASK_ID", c.id, 1);
    setenv("SLURM_ARRAY_TASK_COUNT", c.count, 1);
    setenv("SLURM_ARRAY_TASK_MIN", c.lowest, 1);
    setenv("SLURM_ARRAY_TASK_STEP", c.step, 1);
    ProgramRun run = RunBatch({ "--count", "40", "--seed", "3", "--shard", "auto", "--manifest", "rows.csv", "--quiet" }, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<ManifestRow> rows = ReadManifest(folder + "/rows.csv");
    std::vector<std::string> indices;
    for (int i = c.shard - 1; i < 40; i += c.shards) indices.push_back(std::to_string(i));
    std::vector<std::string> written;
    for (const ManifestRow &row : rows) written.push_back(row.index);
    EXPECT_EQ(written, indices);
}

INSTANTIATE_TEST_SUITE_P(Cases, CollectionShardAuto, ::testing::Values(
    SlurmCase{ "array 1-3", "2", "3", "1", "1", 2, 3 },
    SlurmCase{ "array 0-3", "0", "4", "0", "1", 1, 4 },
    SlurmCase{ "array 1-9 step 2, task 5", "5", "5", "1", "2", 3, 5 },
    SlurmCase{ "array 1-9 step 2, task 9", "9", "5", "1", "2", 5, 5 }
));

// ---- Bad input: exit 2 with a line naming the file (and line), nothing written ----

struct BadInputCase {
    const char *name;
    std::string file;           // Written into the workspace: "path|text", or ""
    std::vector<std::string> args;
    std::string says;
};

static void PrintTo(const BadInputCase &c, std::ostream *os) { *os << c.name; }

class CollectionBadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(CollectionBadInput, IsRefusedBeforeAnythingIsWritten)
{
    const BadInputCase &c = GetParam();
    std::string folder = WeightedResources("collection-bad");
    std::string file = c.file;
    if (!file.empty()) WriteText(folder + "/" + file.substr(0, file.find('|')), file.substr(file.find('|') + 1));
    WriteText(folder + "/not-a-folder", "x");
    std::vector<std::string> args = { "--count", "5", "--out", "set", "--manifest", "rows.csv", "--sheet", "sheet.png" };
    args.insert(args.end(), c.args.begin(), c.args.end());
    unsetenv("SLURM_ARRAY_TASK_ID");
    ProgramRun run = RunBatch(args, folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, c.says)) << run.err.substr(0, 400);
    // Lines a person can read, however long the input
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 300u);
    EXPECT_FALSE(fs::exists(folder + "/set"));
    EXPECT_FALSE(fs::exists(folder + "/rows.csv"));
    EXPECT_FALSE(fs::exists(folder + "/sheet.png"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CollectionBadInput, ::testing::Values(
    BadInputCase{ "rule without never", "rules.txt|never body=body_00 eyes=eyes_00\nalways body=body_01 eyes=eyes_01\n",
                  { "--rules", "rules.txt" }, "rules.txt:2: a rule starts with 'never'" },
    BadInputCase{ "rule of one term", "rules.txt|# one\n\nnever body=body_00\n", { "--rules", "rules.txt" }, "rules.txt:3: a rule needs two" },
    BadInputCase{ "glob without =", "rules.txt|never body=body_00 eyes\n", { "--rules", "rules.txt" }, "rules.txt:1: 'eyes' has no '='" },
    BadInputCase{ "unknown layer in a rule", "rules.txt|never hat=* eyes=*\n", { "--rules", "rules.txt" }, "rules.txt:1: unknown layer 'hat'" },
    BadInputCase{ "glob matching no trait", "rules.txt|never body=robot* palette=p*\n", { "--rules", "rules.txt" },
                  "rules.txt:1: 'body=robot*' matches no body trait (closest: " },
    BadInputCase{ "rules leaving nothing", "rules.txt|never body=* palette=p0\nnever body=* palette=p1\n", { "--rules", "rules.txt" },
                  "leave no avatar to make" },
    BadInputCase{ "missing rules file", "", { "--rules", "absent.txt" }, "absent.txt: cannot read the rules file" },
    BadInputCase{ "rules file a folder", "", { "--rules", "." }, ".: cannot read the rules file: is a folder" },
    BadInputCase{ "rule of a 1 MB line, quoted short", "rules.txt|never body=b" + std::string(1 << 20, 'x') + " eyes=*\n", { "--rules", "rules.txt" },
                  "rules.txt:1: 'body=b" + std::string(34, 'x') + "...' (1048582 bytes) matches no body trait" },
    BadInputCase{ "pin of an unknown layer", "", { "--pin", "hat=wizard" }, "--pin hat=wizard: must be LAYER=TRAIT" },
    BadInputCase{ "pin of an unknown trait", "", { "--pin", "body=body_0" }, "no body trait 'body_0'; closest: body_00, body_01" },
    BadInputCase{ "pin without =", "", { "--pin", "body" }, "--pin body: must be LAYER=TRAIT" },
    BadInputCase{ "metadata under a file", "", { "--metadata", "not-a-folder/meta" }, "--metadata not-a-folder/meta: cannot write" },
    BadInputCase{ "report into a missing folder", "", { "--report", "nowhere/report.csv" }, "--report nowhere/report.csv: the folder" },
    BadInputCase{ "shard counted from 0", "", { "--shard", "0/3" }, "shards count from 1" },
    BadInputCase{ "shard auto outside Slurm", "", { "--shard", "auto" }, "--shard auto: not in a Slurm job array" }
));

// A rules file saved by a Windows editor (byte-order mark, CR LF) with fnmatch
// classes: body_00 with p0 or p1 is never made, 16 of the 24 combinations are left
TEST(CollectionBatch, RulesWithAByteOrderMarkAndClassesHold)
{
    std::string folder = SmallResources("collection-bom");
    WriteText(folder + "/rules.txt", "\xEF\xBB\xBFnever body=body_0[!1-9] palette=p[01]\r\n");
    ProgramRun all = RunBatch({ "--count", "16", "--unique", "--seed", "4", "--rules", "rules.txt", "--manifest", "all.csv", "--quiet" }, folder);
    ASSERT_EQ(all.status, 0) << all.err;
    std::vector<std::string> picks = PicksOf(ReadManifest(folder + "/all.csv"));
    EXPECT_EQ(std::set<std::string>(picks.begin(), picks.end()).size(), 16u);
    for (const std::string &p : picks) EXPECT_FALSE(Has(p, "body_00,") && (Has(p, ",p0") || Has(p, ",p1"))) << p;
    ProgramRun more = RunBatch({ "--count", "17", "--unique", "--rules", "rules.txt", "--out", "more", "--quiet" }, folder);
    EXPECT_EQ(more.status, 2);
    EXPECT_TRUE(Has(more.err, "at most 16 avatars")) << more.err;
}

// ---- Where the sheet, report and metadata go: found out before the first avatar ----

// A folder nothing can be written into, even by root: a read-only mount where
// allowed, else a folder without write permission
static bool MakeReadOnlyFolder(const std::string &folder)
{
    fs::create_directories(folder);
    if (mount("vormik-test", folder.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0) return true;
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    return geteuid() != 0;
}

struct TargetCase {
    const char *name;
    std::vector<std::string> args;
    const char *says;
};

static void PrintTo(const TargetCase &c, std::ostream *os) { *os << c.name; }

class CollectionTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(CollectionTargets, AreRefusedWithTheReasonBeforeAnythingIsWritten)
{
    const TargetCase &c = GetParam();
    std::string folder = SmallResources("collection-targets");
    fs::create_directories(folder + "/folder.png");
    bool readOnly = MakeReadOnlyFolder(folder + "/locked");
    if (!readOnly) GTEST_SKIP() << "no read-only folder can be made here";
    std::vector<std::string> args = { "--count", "5", "--out", "set", "--manifest", "rows.csv", "--quiet" };
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run = RunBatch(args, folder);
    umount((folder + "/locked").c_str());
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, c.says)) << run.err;
    EXPECT_FALSE(fs::exists(folder + "/set"));
    EXPECT_FALSE(fs::exists(folder + "/rows.csv"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CollectionTargets, ::testing::Values(
    TargetCase{ "sheet onto a folder", { "--sheet", "folder.png" }, "--sheet folder.png: is a folder" },
    TargetCase{ "sheet into a read-only folder", { "--sheet", "locked/sheet.png" }, "--sheet locked/sheet.png: cannot write into the folder locked: " },
    TargetCase{ "report into a read-only folder", { "--report", "locked/r.csv" }, "--report locked/r.csv: cannot write into the folder locked: " },
    TargetCase{ "metadata in a read-only folder", { "--metadata", "locked" }, "--metadata locked: cannot write into that folder: Read-only file system" },
    TargetCase{ "metadata made in a read-only folder", { "--metadata", "locked/meta" }, "--metadata locked/meta: cannot write into that folder: Read-only file system" }
));
