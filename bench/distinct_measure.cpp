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

// Forbidden runs of a stretch of combinations in counting order
struct RunSummary {
    long double length;
    long double forbidden;
    bool all;                   // Every combination forbidden
    long double head;           // Forbidden run at the start, and at the end
    long double tail;
    long double innerSquares;   // Sum of squared lengths of the runs inside
};

static RunSummary Join(const RunSummary &a, const RunSummary &b)
{
    RunSummary joined = { a.length + b.length, a.forbidden + b.forbidden, a.all && b.all, 0, 0, 0 };
    if (joined.all) joined.head = joined.tail = joined.length;
    else if (a.all) { joined.head = a.length + b.head; joined.tail = b.tail; joined.innerSquares = b.innerSquares; }
    else if (b.all) { joined.head = a.head; joined.tail = a.tail + b.length; joined.innerSquares = a.innerSquares; }
    else {
        long double middle = a.tail + b.head;
        joined.head = a.head;
        joined.tail = b.tail;
        joined.innerSquares = a.innerSquares + b.innerSquares + middle*middle;
    }
    return joined;
}

static RunSummary Repeat(const RunSummary &one, uint64_t times)
{
    RunSummary total = one;
    for (uint64_t i = 1; i < times; i++) total = Join(total, one);
    return total;
}

struct RuleBits {
    int words;
    // [choice][digit]: bit r set when rule r allows that digit (names it or not the choice)
    std::vector<std::vector<uint64_t>> allows[MAX_PICK_CHOICES];
};

// The runs of digits low..choice with the choices above fixed (still: the rules they leave possible)
static RunSummary SummaryBelow(const RuleBits &bits, PickCounts counts, const std::vector<bool> &named, int low, int choice,
                               const std::vector<uint64_t> &still)
{
    uint64_t radix = RadixOfChoice(counts, choice);
    if (!named[choice]) return Repeat(SummaryBelow(bits, counts, named, low, choice - 1, still), radix);
    RunSummary total = {};
    std::vector<uint64_t> next(bits.words);
    for (uint64_t digit = 0; digit < radix; digit++) {
        bool any = false;
        for (int w = 0; w < bits.words; w++) {
            next[w] = still[w] & bits.allows[choice][digit][w];
            any = any || (next[w] != 0);
        }
        RunSummary part = {};
        if (choice == low) part = { 1, any? 1.0L : 0.0L, any, any? 1.0L : 0.0L, any? 1.0L : 0.0L, 0 };
        else if (any) part = SummaryBelow(bits, counts, named, low, choice - 1, next);
        else {
            // No rule can match below: one allowed stretch
            long double below = 1;
            for (int c = low; c < choice; c++) below *= (long double)RadixOfChoice(counts, c);
            part = { below, 0, false, 0, 0, 0 };
        }
        total = (digit == 0)? part : Join(total, part);
    }
    return total;
}

long double SamePictureChance(PickCounts counts, const std::vector<NeverRule> &rules, long double *allowed)
{
    long double all = (long double)CountCombinations(counts);
    if (allowed != NULL) *allowed = all;
    std::vector<bool> named(counts.choices, false);
    int low = counts.choices, high = -1;
    for (const NeverRule &rule : rules) {
        for (int c = 0; c < counts.choices; c++) {
            if (rule.traits[c].empty()) continue;
            named[c] = true;
            low = std::min(low, c);
            high = std::max(high, c);
        }
    }
    if (high < 0) return 1.0L/all;
    RuleBits bits = {};
    bits.words = (int)(rules.size() + 63)/64;
    for (int c = low; c <= high; c++) {
        uint64_t radix = RadixOfChoice(counts, c);
        bits.allows[c].assign(radix, std::vector<uint64_t>(bits.words, 0));
        for (uint64_t digit = 0; digit < radix; digit++) {
            AvatarPicks picks = {};
            picks.pick[c] = PickOfDigit(counts, c, digit);
            for (size_t r = 0; r < rules.size(); r++) {
                const std::vector<bool> &traits = rules[r].traits[c];
                int pick = picks.pick[c];
                bool allows = traits.empty() || ((pick >= 0) && (pick < (int)traits.size()) && traits[pick]);
                if (allows) bits.allows[c][digit][r/64] |= 1ull << (r%64);
            }
        }
    }
    std::vector<uint64_t> every(bits.words, ~0ull);
    if (rules.size()%64 != 0) every.back() = (1ull << (rules.size()%64)) - 1;
    RunSummary span = SummaryBelow(bits, counts, named, low, high, every);
    // Each step of the span is a block of the choices below it; the span repeats for the choices above
    long double block = 1;
    for (int c = 0; c < low; c++) block *= (long double)RadixOfChoice(counts, c);
    uint64_t repeats = (uint64_t)(all/(block*span.length) + 0.5L);
    long double forbidden = span.forbidden*block*(long double)repeats;
    // Runs of one span, the runs that join across spans, and the one that wraps around
    long double squares = span.innerSquares*(long double)repeats + (span.head + span.tail)*(span.head + span.tail)*(long double)repeats;
    squares *= block*block;
    if (allowed != NULL) *allowed = all - forbidden;
    return (all - forbidden + 2*forbidden + squares)/(all*all);
}

uint64_t CountIdenticalPairs(const std::vector<uint64_t> &combinations)
{
    std::unordered_map<uint64_t, uint64_t> seen;
    uint64_t pairs = 0;
    for (uint64_t c : combinations) pairs += seen[c]++;
    return pairs;
}

std::vector<std::pair<int, int>> NearPairs(const std::vector<AvatarPicks> &picks, int choices)
{
    std::vector<std::pair<int, int>> pairs;
    // Names that agree on every choice but a and b share a key
    for (int a = 0; a < choices; a++) {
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
    return (channel <= 0.04045f)? channel/12.92f : powf((channel + 0.055f)/1.055f, 2.4f);
}

static float LabCurve(float t)
{
    return (t > 0.008856f)? cbrtf(t) : 7.787f*t + 16.0f/116.0f;
}

void LookOfPicture(const Color *pixels, bool deutan, float *lab)
{
    Color small[LOOK_SIDE*LOOK_SIDE];
    ResampleSquare(pixels, AVATAR_SIZE, LOOK_SIDE, small);
    for (int i = 0; i < LOOK_SIDE*LOOK_SIDE; i++) {
        float alpha = (float)small[i].a/255.0f;
        float rgb[3] = { (float)small[i].r, (float)small[i].g, (float)small[i].b };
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
            for (int w = 0; w < 4; w++) snprintf(hex + 8*w, 9, "%08x", (unsigned int)digest[w]);
            name = hex;
        }
        names.push_back(name);
    }
    return names;
}
