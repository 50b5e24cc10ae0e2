/*
 * Measures how often names collide in a style. It gives an exact same-picture chance from the pick
 * counts and rules, counts identical and near-identical picks in a run, and compares rendered
 * pictures by eye. SamePictureChance walks combinations one by one only up to the last choice any
 * rule names, then multiplies in the later choices one at a time. NearPairs buckets picks by
 * hashes that mask two choices. LookOfPicture turns a picture into CIELAB at LOOK_SIDE so that
 * LooksAlike can count pixels past a noticeable distance.
 */
#include "bench/distinct_measure.h"
#include <math.h>
#include <stdio.h>
#include <algorithm>
#include <unordered_map>
#include <boost/uuid/detail/md5.hpp>
#include "avatar/name_picks.h"
#include "export/resample.h"
#define XXH_INLINE_ALL
#include <xxhash.h>

// The chance that two picks of one choice agree: traits 1/R each, "none" W/R
static long double ChoiceSameChance(PickCounts counts, int choice)
{
    // Every "none" place gives the same picture, so "none" counts once with weight W. With 4
    // traits and none=2, R is 6 and the chance is (4 + 4)/36 = 2/9.
    long double radix = (long double)RadixOfChoice(counts, choice);
    long double traits = radix - (long double)counts.none[choice];
    long double none = (long double)counts.none[choice];
    return (traits + none*none)/(radix*radix);
}

long double SamePictureChance(PickCounts counts, const std::vector<NeverRule> &rules, long double *allowed)
{
    long double all = (long double)CountCombinations(counts);
    int high = -1;
    // high is the last choice any rule constrains, or -1 if no rule names one.
    for (const NeverRule &rule : rules) for (int c = 0; c < counts.choices; c++) if (!rule.traits[c].empty()) high = std::max(high, c);
    // Whether a combination is forbidden depends on the choices up to high only,
    // so the sequence of combinations repeats every span of them
    uint64_t span = 1;
    for (int c = 0; c <= high; c++) {
        span *= RadixOfChoice(counts, c);
        // Checked after each factor, so the vectors below are never sized past MAX_COUNTED_SPAN.
        if (span > MAX_COUNTED_SPAN) return -1;
    }
    std::vector<bool> forbidden(span);
    std::vector<uint64_t> keys(span);
    uint64_t forbiddenCount = 0;
    for (uint64_t c = 0; c < span; c++) {
        AvatarPicks picks = PicksOfCombination(c, counts);
        forbidden[c] = AnyRuleForbids(rules, high + 1, picks);
        forbiddenCount += forbidden[c];
        // The picks of the choices up to high, "none" as one value
        uint64_t key = 0;
        for (int k = high; k >= 0; k--) key = key*(uint64_t)(counts.count[k] + 1) + (uint64_t)(picks.pick[k] + 1);
        keys[c] = key;
    }
    // Scales one span's allowed fraction to all combinations: with all 1000 and a span of 100
    // holding 10 forbidden, this gives 900.
    if (allowed != NULL) *allowed = all/(long double)span*(long double)(span - forbiddenCount);
    if (forbiddenCount == span) return 0;
    // Each allowed combination takes its own share and those of the forbidden run before it (cyclically)
    uint64_t start = 0;
    while (forbidden[start]) start++;
    std::unordered_map<uint64_t, long double> shares;
    uint64_t run = 0;
    // The walk starts just after the first allowed combination and ends on it, so a forbidden run
    // that wraps past the end is credited to that first one. For example, a span of forbidden,
    // allowed, forbidden, allowed gives each allowed combination 2/4, and with distinct keys the
    // chance is 0.5.
    for (uint64_t step = 1; step <= span; step++) {
        uint64_t c = (start + step)%span;
        if (forbidden[c]) { run++; continue; }
        // Allowed combinations with equal keys pool their shares, since they show the same picture
        // in these choices.
        shares[keys[c]] += (long double)(run + 1)/(long double)span;
        run = 0;
    }
    long double chance = 0;
    // The sum of p squared is the chance that two independent names land on one key.
    for (const auto &share : shares) chance += share.second*share.second;
    // The choices above high are drawn alike whatever comes before
    for (int c = high + 1; c < counts.choices; c++) chance *= ChoiceSameChance(counts, c);
    return chance;
}

uint64_t CountIdenticalPairs(const std::vector<AvatarPicks> &picks, int choices)
{
    std::unordered_map<uint64_t, uint64_t> seen;
    uint64_t pairs = 0;
    // Each name adds the number of earlier names with the same hash, so three equal picks give 0 +
    // 1 + 2 = 3 pairs.
    for (const AvatarPicks &p : picks) pairs += seen[XXH64(p.pick, sizeof(int)*(size_t)choices, 0)]++;
    return pairs;
}

std::vector<std::pair<int, int>> NearPairs(const std::vector<AvatarPicks> &picks, int choices)
{
    std::vector<std::pair<int, int>> pairs;
    // Names that agree on every choice but a and b share a key
    for (int a = 0; a < choices; a++) {
        // Because b starts at a, the case a == b masks one choice and catches one-choice
        // differences. A pair differing in choice c turns up under every (a, b) that includes c,
        // hence the sort and unique at the end.
        for (int b = a; b < choices; b++) {
            std::unordered_map<uint64_t, std::vector<int>> buckets;
            for (int i = 0; i < (int)picks.size(); i++) {
                AvatarPicks key = picks[i];
                key.pick[a] = key.pick[b] = -2;
                buckets[XXH64(key.pick, sizeof(int)*(size_t)choices, 0)].push_back(i);
            }
            for (const auto &bucket : buckets) {
                const std::vector<int> &names = bucket.second;
                for (size_t i = 0; i < names.size(); i++) {
                    for (size_t j = i + 1; j < names.size(); j++) {
                        int differ = 0;
                        for (int c = 0; c < choices; c++) differ += picks[names[i]].pick[c] != picks[names[j]].pick[c];
                        // Identical picks share every bucket and are dropped here by requiring at
                        // least one difference.
                        if ((differ >= 1) && (differ <= 2)) pairs.emplace_back(names[i], names[j]);
                    }
                }
            }
        }
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

static float Linear(float channel)
{
    // Undoes the sRGB transfer curve, taking a 0..1 channel to linear light.
    return (channel <= 0.04045f)? channel/12.92f : powf((channel + 0.055f)/1.055f, 2.4f);
}

static float LabCurve(float t)
{
    // CIELAB's cube-root curve, which turns linear below the cutoff so the slope stays finite near
    // black.
    return (t > 0.008856f)? cbrtf(t) : 7.787f*t + 16.0f/116.0f;
}

void LookOfPicture(const Color *pixels, bool deutan, float *lab)
{
    Color small[LOOK_SIDE*LOOK_SIDE];
    ResampleSquare(pixels, AVATAR_SIZE, LOOK_SIDE, small);
    for (int i = 0; i < LOOK_SIDE*LOOK_SIDE; i++) {
        float alpha = (float)small[i].a/255.0f;
        float rgb[3] = { (float)small[i].r, (float)small[i].g, (float)small[i].b };
        // Each pixel is composited over grey 128 before linearising. A fully transparent pixel
        // becomes 128/255, about 0.216 linear, which yields L* of about 53.6 with a* and b* near
        // 0.
        for (float &c : rgb) c = Linear((c*alpha + 128.0f*(1.0f - alpha))/255.0f);
        if (deutan) {
            // Machado, Oliveira and Fernandes (2009), deuteranopia at full severity, on linear RGB
            float r = 0.367322f*rgb[0] + 0.860646f*rgb[1] - 0.227968f*rgb[2];
            float g = 0.280085f*rgb[0] + 0.672501f*rgb[1] + 0.047413f*rgb[2];
            float b = -0.011820f*rgb[0] + 0.042940f*rgb[1] + 0.968881f*rgb[2];
            rgb[0] = fminf(fmaxf(r, 0.0f), 1.0f);
            rgb[1] = fminf(fmaxf(g, 0.0f), 1.0f);
            rgb[2] = fminf(fmaxf(b, 0.0f), 1.0f);
        }
        // sRGB to XYZ (D65), relative to the white point
        float x = (0.4124f*rgb[0] + 0.3576f*rgb[1] + 0.1805f*rgb[2])/0.95047f;
        float y = 0.2126f*rgb[0] + 0.7152f*rgb[1] + 0.0722f*rgb[2];
        float z = (0.0193f*rgb[0] + 0.1192f*rgb[1] + 0.9505f*rgb[2])/1.08883f;
        lab[3*i] = 116.0f*LabCurve(y) - 16.0f;
        lab[3*i + 1] = 500.0f*(LabCurve(x) - LabCurve(y));
        lab[3*i + 2] = 200.0f*(LabCurve(y) - LabCurve(z));
    }
}

bool LooksAlike(const float *a, const float *b)
{
    int differ = 0;
    for (int i = 0; i < LOOK_SIDE*LOOK_SIDE; i++) {
        float dl = a[3*i] - b[3*i], da = a[3*i + 1] - b[3*i + 1], db = a[3*i + 2] - b[3*i + 2];
        if (sqrtf(dl*dl + da*da + db*db) > (float)LOOK_JND) differ++;
    }
    // At 32 px, (int)(0.03*1024) = 30, so a pair looks alike with at most 29 differing pixels.
    return differ < (int)(LOOK_ALIKE_SHARE*LOOK_SIDE*LOOK_SIDE);
}

std::vector<std::string> BenchNames(int count, bool hashed)
{
    std::vector<std::string> names;
    for (int i = 1; i <= count; i++) {
        std::string name = "user" + std::to_string(i);
        if (hashed) {
            std::string mail = name + "@example.com";
            boost::uuids::detail::md5 md5;
            md5.process_bytes(mail.data(), mail.size());
            boost::uuids::detail::md5::digest_type digest;
            md5.get_digest(digest);
            // Boost keeps the digest as four words, each to be written big-endian
            char hex[33];
            // Each snprintf writes 8 digits plus a terminator that the next word overwrites,
            // leaving 32 digits and one terminator.
            for (int w = 0; w < 4; w++) snprintf(hex + 8*w, 9, "%08x", (unsigned int)digest[w]);
            name = hex;
        }
        names.push_back(name);
    }
    return names;
}
