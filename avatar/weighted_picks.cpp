#include "avatar/weighted_picks.h"
#include <math.h>
#include <algorithm>
#include <map>
#include <unordered_set>

const char *PICK_LAYER_NAMES[PICK_LAYERS] = { "body", "eyes", "nose", "palette" };

int CountOfLayer(PickCounts counts, int layer)
{
    return counts.count[layer];
}

int PickOfLayer(AvatarPicks picks, int layer)
{
    return picks.pick[layer];
}

// Entries the picker draws from: the traits, then "none" for an optional layer
static int EntriesOf(PickCounts counts, int choice)
{
    return std::max(counts.count[choice], 0) + ((counts.none[choice] > 0)? 1 : 0);
}

// The picks of entries, "none" as -1
static AvatarPicks PicksOf(PickCounts counts, const int *entries)
{
    AvatarPicks picks = {};
    for (int choice = 0; choice < counts.choices; choice++) {
        picks.pick[choice] = (entries[choice] >= std::max(counts.count[choice], 0))? -1 : entries[choice];
    }
    return picks;
}

static bool RuleNames(const NeverRule &rule, int layer, int trait)
{
    const std::vector<bool> &named = rule.traits[layer];
    if (named.empty()) return true;
    // A rule that names traits of a layer cannot match an avatar without that layer
    return (trait >= 0) && (trait < (int)named.size()) && named[trait];
}

bool RuleForbids(const NeverRule &rule, int choices, AvatarPicks picks)
{
    for (int choice = 0; choice < choices; choice++) if (!RuleNames(rule, choice, picks.pick[choice])) return false;
    return true;
}

bool AnyRuleForbids(const std::vector<NeverRule> &rules, int choices, AvatarPicks picks)
{
    for (const NeverRule &rule : rules) if (RuleForbids(rule, choices, picks)) return true;
    return false;
}

// Calls visit(classes) for every combination of one class a layer that no rule forbids
template <typename Visit>
static void VisitFrom(const WeightedPicker &picker, int layer, int *tuple, std::vector<uint64_t> &still, Visit &visit)
{
    const uint64_t *before = &still[(size_t)layer*picker.words];
    uint64_t *after = &still[(size_t)(layer + 1)*picker.words];
    for (int c = 0; c < (int)picker.classes[layer].size(); c++) {
        const TraitClass &traitClass = picker.classes[layer][c];
        // The rules that still match every layer so far
        uint64_t any = 0;
        for (int w = 0; w < picker.words; w++) {
            after[w] = before[w] & traitClass.rules[w];
            any |= after[w];
        }
        tuple[layer] = c;
        if (layer + 1 < picker.counts.choices) VisitFrom(picker, layer + 1, tuple, still, visit);
        else if (any == 0) visit((const int *)tuple);
    }
}

template <typename Visit>
static void VisitAllowedTuples(const WeightedPicker &picker, Visit visit)
{
    std::vector<uint64_t> still((size_t)(picker.counts.choices + 1)*picker.words, ~0ull);
    int tuple[MAX_PICK_CHOICES] = {};
    VisitFrom(picker, 0, tuple, still, visit);
}

WeightedPicker MakeWeightedPicker(const PickSpace &space)
{
    WeightedPicker picker = {};
    picker.counts = space.counts;
    picker.words = std::max(1, ((int)space.rules.size() + 63)/64);
    for (int layer = 0; layer < space.counts.choices; layer++) {
        int count = EntriesOf(space.counts, layer);
        picker.weights[layer].assign((size_t)count, 0.0);
        std::vector<int> candidates;
        if (count <= 0) candidates.push_back(-1);
        else if (space.pinned[layer] >= 0) {
            candidates.push_back(space.pinned[layer]);
            // Pinned: taken whatever its weight, #0 included
            picker.weights[layer][space.pinned[layer]] = 1.0;
        } else {
            for (int trait = 0; trait < count; trait++) {
                // "none" weighs its places of the name mapping, as a trait weighs 1
                double weight = (trait < space.counts.count[layer])? space.weights[layer][trait] : (double)space.counts.none[layer];
                picker.weights[layer][trait] = weight;
                if (weight > 0.0) candidates.push_back(trait);
            }
        }
        std::map<std::vector<uint64_t>, int> classOf;
        for (int trait : candidates) {
            std::vector<uint64_t> rules((size_t)picker.words, 0);
            for (size_t r = 0; r < space.rules.size(); r++) {
                if (RuleNames(space.rules[r], layer, trait)) rules[r/64] |= 1ull << (r%64);
            }
            auto found = classOf.find(rules);
            if (found == classOf.end()) {
                found = classOf.emplace(rules, (int)picker.classes[layer].size()).first;
                picker.classes[layer].push_back(TraitClass{ {}, {}, rules });
            }
            TraitClass &traitClass = picker.classes[layer][found->second];
            double weight = (trait >= 0)? picker.weights[layer][trait] : 1.0;
            traitClass.traits.push_back(trait);
            traitClass.cumulative.push_back((traitClass.cumulative.empty()? 0.0 : traitClass.cumulative.back()) + weight);
        }
    }
    picker.allowed = 0;
    VisitAllowedTuples(picker, [&](const int *tuple) {
        uint64_t combinations = 1;
        for (int layer = 0; layer < picker.counts.choices; layer++) combinations *= picker.classes[layer][tuple[layer]].traits.size();
        picker.allowed += combinations;
    });
    return picker;
}

void PrepareWeightedDraws(WeightedPicker &picker)
{
    picker.tuples.clear();
    picker.tupleCumulative.clear();
    double sum = 0.0;
    VisitAllowedTuples(picker, [&](const int *tuple) {
        double mass = 1.0;
        for (int layer = 0; layer < picker.counts.choices; layer++) {
            mass *= picker.classes[layer][tuple[layer]].cumulative.back();
            picker.tuples.push_back(tuple[layer]);
        }
        sum += mass;
        picker.tupleCumulative.push_back(sum);
    });
}

// A value in [0, 1) from the stream, with all 53 bits of a double
static double UnitInterval(uint64_t &state)
{
    state = MixBits(state);
    return (double)(state >> 11)*0x1.0p-53;
}

// The entry whose share of the running sums the value falls in
static int Below(const std::vector<double> &cumulative, double unit)
{
    double target = unit*cumulative.back();
    size_t at = (size_t)(std::upper_bound(cumulative.begin(), cumulative.end(), target) - cumulative.begin());
    return (int)std::min(at, cumulative.size() - 1);
}

AvatarPicks DrawWeightedAvatar(const WeightedPicker &picker, uint64_t seed, uint64_t index)
{
    // A stream of its own, apart from the uniform picks' for the same seed
    uint64_t state = MixBits(MixBits(seed ^ 0x5745494748545321ull) ^ index);
    int tuple = Below(picker.tupleCumulative, UnitInterval(state));
    int traits[MAX_PICK_CHOICES] = {};
    int choices = picker.counts.choices;
    for (int layer = 0; layer < choices; layer++) {
        const TraitClass &traitClass = picker.classes[layer][picker.tuples[(size_t)tuple*choices + layer]];
        traits[layer] = traitClass.traits[Below(traitClass.cumulative, UnitInterval(state))];
    }
    return PicksOf(picker.counts, traits);
}

// One number per combination, each trait shifted by one so that -1 (no layer) fits
static uint64_t CodeOf(PickCounts counts, const int *traits)
{
    uint64_t code = 0;
    for (int layer = 0; layer < counts.choices; layer++) {
        code = code*(uint64_t)(EntriesOf(counts, layer) + 1) + (uint64_t)(traits[layer] + 1);
    }
    return code;
}

// -log(u) for u in (0, 1] from + - * / alone: the same bits on every platform,
// which the C library's log does not promise, so keys order alike everywhere
static double MinusLog(double unit)
{
    int exponent = 0;
    double mantissa = frexp(unit, &exponent);
    // log(m) = 2 atanh(z) with z = (m - 1)/(m + 1) in [-1/3, 0): 21 terms of its
    // series are as close as a double holds
    double z = (mantissa - 1.0)/(mantissa + 1.0);
    double z2 = z*z;
    double sum = 0.0;
    for (int n = 20; n >= 0; n--) sum = sum*z2 + 1.0/(2*n + 1);
    return -(2.0*z*sum + exponent*0.69314718055994530942);
}

// A number for each distinct picks, in 64 bits for any pack the name mapping counts
static uint64_t KeyOf(const WeightedPicker &picker, AvatarPicks picks)
{
    uint64_t key = 0;
    for (int layer = 0; layer < picker.counts.choices; layer++) {
        uint64_t base = (uint64_t)std::max(EntriesOf(picker.counts, layer), 1);
        // "none" is the entry after the traits; an empty choice has only it
        int pick = picks.pick[layer];
        if (pick < 0) pick = std::max(picker.counts.count[layer], 0);
        key = key*base + (uint64_t)std::min(pick, (int)base - 1);
    }
    return key;
}

// Successive weighted draws, repeats passed over: drawing without replacement in
// proportion to weight, as the keys do, for packs too large to visit
static void DrawUniqueAvatars(WeightedPicker &picker, uint64_t seed, uint64_t count)
{
    PrepareWeightedDraws(picker);
    std::unordered_set<uint64_t> seen;
    seen.reserve((size_t)count*2);
    picker.order.clear();
    picker.order.reserve((size_t)count);
    for (uint64_t draw = 0; picker.order.size() < count; draw++) {
        if (seen.insert(KeyOf(picker, DrawWeightedAvatar(picker, seed, draw))).second) picker.order.push_back(draw);
    }
    picker.drawnOrder = true;
    picker.orderSeed = seed;
}

void OrderUniqueAvatars(WeightedPicker &picker, uint64_t seed, uint64_t count)
{
    if ((picker.allowed > UNIQUE_VISIT_MOST) && (count <= picker.allowed/4)) {
        DrawUniqueAvatars(picker, seed, count);
        return;
    }
    picker.drawnOrder = false;
    typedef std::pair<double, uint64_t> Keyed;
    // The count smallest keys so far, largest on top
    std::vector<Keyed> heap;
    heap.reserve((size_t)count);
    uint64_t key = MixBits(seed ^ 0x554e495155452121ull);
    int choices = picker.counts.choices;
    VisitAllowedTuples(picker, [&](const int *tuple) {
        const TraitClass *classes[MAX_PICK_CHOICES] = {};
        for (int layer = 0; layer < choices; layer++) classes[layer] = &picker.classes[layer][tuple[layer]];
        // Every trait combination of the tuple's classes, the first choice turning fastest
        size_t at[MAX_PICK_CHOICES] = {};
        int traits[MAX_PICK_CHOICES] = {};
        for (;;) {
            double weight = 1.0;
            for (int layer = 0; layer < choices; layer++) {
                traits[layer] = classes[layer]->traits[at[layer]];
                if (traits[layer] >= 0) weight *= picker.weights[layer][traits[layer]];
            }
            uint64_t code = CodeOf(picker.counts, traits);
            // Exponential from a uniform in (0, 1]; the smallest E/w of a set
            // falls on each member in proportion to its weight
            double unit = (double)((MixBits(key ^ code) >> 11) + 1)*0x1.0p-53;
            // -log(u) >= 1 - u: most keys are seen to be too large without the logarithm
            bool full = (heap.size() >= count);
            if (!full || (1.0 - unit <= heap.front().first*weight)) {
                Keyed keyed(MinusLog(unit)/weight, code);
                if (!full) {
                    heap.push_back(keyed);
                    std::push_heap(heap.begin(), heap.end());
                } else if (keyed < heap.front()) {
                    std::pop_heap(heap.begin(), heap.end());
                    heap.back() = keyed;
                    std::push_heap(heap.begin(), heap.end());
                }
            }
            int layer = 0;
            while ((layer < choices) && (++at[layer] == classes[layer]->traits.size())) at[layer++] = 0;
            if (layer == choices) break;
        }
    });
    std::sort_heap(heap.begin(), heap.end());
    picker.order.clear();
    picker.order.reserve(heap.size());
    for (const Keyed &keyed : heap) picker.order.push_back(keyed.second);
}

AvatarPicks PickOrderedAvatar(const WeightedPicker &picker, uint64_t index)
{
    if (picker.drawnOrder) return DrawWeightedAvatar(picker, picker.orderSeed, picker.order[index]);
    uint64_t code = picker.order[index];
    int traits[MAX_PICK_CHOICES] = {};
    for (int layer = picker.counts.choices - 1; layer >= 0; layer--) {
        uint64_t base = (uint64_t)EntriesOf(picker.counts, layer) + 1;
        traits[layer] = (int)(code%base) - 1;
        code /= base;
    }
    return PicksOf(picker.counts, traits);
}
