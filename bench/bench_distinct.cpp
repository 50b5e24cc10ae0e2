// Tells how well each style tells names apart (run by scripts/bench-distinct,
// not a test): identical pairs by picks beside the count the weights lead one
// to expect, and look-alike pairs at 32 px, also under a deuteranopia simulation.
//   vormik_bench_distinct N PICKS_N NAME=DIR...
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "raylib.h"
#include "avatar/avatar_render.h"
#include "avatar/name_picks.h"
#include "bench/distinct_measure.h"

struct LookAlikes {
    uint64_t plain;
    uint64_t deutan;
    uint64_t candidates;
};

// Each name's look is made once (plain and deutan), only for names in a near pair
static LookAlikes CountLookAlikes(const ArtPack &pack, const std::vector<AvatarPicks> &picks)
{
    // LookAlikes holds three tallies: plain counts near pairs whose looks match with no colour
    // simulation, deutan counts those that match under the deuteranopia simulation, and candidates
    // counts every near pair checked, so neither plain nor deutan can exceed candidates.
    LookAlikes counts = {};
    // Only the index pairs that NearPairs returns are rendered and compared, not all n(n-1)/2
    // pairs of names.
    std::vector<std::pair<int, int>> pairs = NearPairs(picks, CountPicks(pack).choices);
    counts.candidates = pairs.size();
    // A look is LOOK_SIDE by LOOK_SIDE cells with three floats per cell.
    const size_t lookSize = LOOK_SIDE*LOOK_SIDE*3;
    // looks[0] holds plain looks and looks[1] deutan looks, indexed by name; an empty vector means
    // that name has not been rendered yet.
    std::vector<std::vector<float>> looks[2];
    looks[0].resize(picks.size());
    looks[1].resize(picks.size());
    std::vector<Color> pixels(AVATAR_PIXELS);
    for (const auto &pair : pairs) {
        for (int name : { pair.first, pair.second }) {
            // Both looks are filled together below, so an empty plain look means neither exists; a
            // name that appears in several near pairs is rendered only once.
            if (!looks[0][name].empty()) continue;
            RenderAvatarPixels(pack, picks[name], pixels.data());
            for (int deutan = 0; deutan < 2; deutan++) {
                looks[deutan][name].resize(lookSize);
                LookOfPicture(pixels.data(), deutan == 1, looks[deutan][name].data());
            }
        }
        for (int deutan = 0; deutan < 2; deutan++) {
            // The conditional picks which counter to raise: index 0 raises plain and index 1
            // raises deutan.
            if (LooksAlike(looks[deutan][pair.first].data(), looks[deutan][pair.second].data())) (deutan? counts.deutan : counts.plain)++;
        }
    }
    return counts;
}

// Of random allowed avatars changed in one choice, how many look alike: "eyes 3/200"
static std::string OneChoiceLookAlikes(const ArtPack &pack, int samples)
{
    PickCounts counts = CountPicks(pack);
    // The total number of combinations is the modulus that turns a mixed seed into a random
    // starting combination.
    uint64_t all = CountCombinations(counts);
    std::vector<Color> a(AVATAR_PIXELS), b(AVATAR_PIXELS);
    std::vector<float> lookA(LOOK_SIDE*LOOK_SIDE*3), lookB(LOOK_SIDE*LOOK_SIDE*3);
    std::string text;
    for (int choice = 0; choice < counts.choices; choice++) {
        // A choice with radix 1 has nothing to change to, so its loop never runs, tried stays 0
        // and the choice is left out of the text.
        uint64_t radix = RadixOfChoice(counts, choice);
        int alike = 0, tried = 0;
        for (int i = 0; (i < samples) && (radix > 1); i++) {
            // The seed choice*samples+i differs for each sample of each choice;
            // NextAllowedCombination moves it to a combination the rules allow, which is then
            // decoded into picks.
            AvatarPicks picks = PicksOfCombination(NextAllowedCombination(MixBits((uint64_t)(choice*samples + i))%all, counts, pack.rules), counts);
            AvatarPicks other = picks;
            // The other avatar differs from picks only in this choice, whose new digit comes from
            // a second mix of ~i.
            other.pick[choice] = PickOfDigit(counts, choice, MixBits(~(uint64_t)i)%radix);
            // Draws that repeat the old pick or break a rule are skipped and not counted in tried,
            // so tried can fall below samples; with radix 2, about half of the draws repeat the
            // old pick.
            if ((other.pick[choice] == picks.pick[choice]) || AnyRuleForbids(pack.rules, counts.choices, other)) continue;
            RenderAvatarPixels(pack, picks, a.data());
            RenderAvatarPixels(pack, other, b.data());
            LookOfPicture(a.data(), false, lookA.data());
            LookOfPicture(b.data(), false, lookB.data());
            alike += LooksAlike(lookA.data(), lookB.data());
            tried++;
        }
        if (tried > 0) text += std::string(text.empty()? "" : ", ") + pack.choices[choice].name + " " + std::to_string(alike) + "/" + std::to_string(tried);
    }
    return text;
}

static void MeasureStyle(const std::string &name, const std::string &folder, int count, int picksCount)
{
    ArtPack pack = LoadArtPack(folder);
    // A pack that has problems, or has no readable layer, prints its first problem (or "no
    // readable layer") and is skipped, and the remaining styles still run.
    if (!pack.problems.empty() || !HasAnyReadableLayer(pack)) {
        fprintf(stderr, "bench-distinct: %s: %s\n", folder.c_str(), pack.problems.empty()? "no readable layer" : pack.problems[0].c_str());
        UnloadArtPack(pack);
        return;
    }
    PickCounts counts = CountPicks(pack);
    long double allowed = 0;
    // chance is the probability that two allowed avatars come out identical; allowed receives the
    // number of allowed combinations; a negative chance is printed as n/a below.
    long double chance = SamePictureChance(counts, pack.rules, &allowed);
    for (int hashed = 0; hashed < 2; hashed++) {
        for (int n : { count, picksCount }) {
            // A size of 0 or less, such as a non-numeric argument read by atoi, skips that row.
            if (n <= 0) continue;
            std::vector<std::string> names = BenchNames(n, hashed == 1);
            std::vector<AvatarPicks> picks;
            for (const std::string &text : names) picks.push_back(PickNamedAvatar(text, counts, &pack.rules));
            uint64_t identical = CountIdenticalPairs(picks, counts.choices);
            // The expected count is chance times the number of pairs: for n=1000 there are 499500
            // pairs, so a chance of 1e-6 gives about 0.5.
            long double expected = chance*(long double)n*(long double)(n - 1)/2.0L;
            std::string looks = "(picks only) | |";
            // Only rows whose size is N are rendered for look-alikes; PICKS_N rows compare picks
            // only, unless both sizes are equal.
            if (n == count) {
                LookAlikes alike = CountLookAlikes(pack, picks);
                looks = std::to_string(alike.plain) + " (of " + std::to_string(alike.candidates) + " near) | " + std::to_string(alike.deutan) + " |";
            }
            // A pack whose rules name late choices is not counted
            std::string expectedText = (chance < 0)? std::string("n/a") : TextFormat("%.3Lg", expected);
            printf("| %s | %s | %d | %llu | %s | %s\n", name.c_str(), hashed? "MD5 of e-mails" : "user1..", n,
                   (unsigned long long)identical, expectedText.c_str(), looks.c_str());
            fflush(stdout);
        }
    }
    // After the table rows, HTML comments summarise the pack and the one-choice look-alike rates
    // from 200 samples per choice.
    printf("<!-- %s: %s; %.4Lg combinations, %.4Lg allowed, chance of the same avatar %.4Lg -->\n", name.c_str(),
           DescribeChoiceCounts(pack).c_str(), (long double)CountCombinations(counts), allowed, chance);
    printf("<!-- %s: changed in one choice, pairs that look alike: %s -->\n", name.c_str(), OneChoiceLookAlikes(pack, 200).c_str());
    UnloadArtPack(pack);
}

int main(int argc, char **argv)
{
    SetTraceLogLevel(LOG_ERROR);
    // At least one NAME=DIR argument must follow N and PICKS_N.
    if (argc < 4) {
        fprintf(stderr, "usage: vormik_bench_distinct N PICKS_N NAME=DIR...\n");
        return 2;
    }
    int count = atoi(argv[1]);
    int picksCount = atoi(argv[2]);
    printf("| style | names | N | identical pairs | expected | look-alike pairs | under deuteranopia |\n");
    printf("|---|---|---|---|---|---|---|\n");
    for (int i = 3; i < argc; i++) {
        const char *equals = strchr(argv[i], '=');
        // Arguments without '=' are skipped silently.
        if (equals == NULL) continue;
        std::string folder(equals + 1);
        if (folder.back() != '/') folder += "/";
        // The style name is the text before the first '=', and the folder is everything after it.
        MeasureStyle(std::string(argv[i], (size_t)(equals - argv[i])), folder, count, picksCount);
    }
    return 0;
}
