/*
 * Counts how often each trait of each layer was picked. MakeRarityTally gives every trait a zeroed
 * counter, TallyAvatar adds one avatar's picks, and RarityCsv and RarityTable turn the counts into
 * text, with shares taken over the avatars tallied so far.
 */
#include "headless/rarity_report.h"
#include <stdio.h>
#include <algorithm>
#include "headless/csv_field.h"

RarityTally MakeRarityTally(PickCounts counts, const std::vector<std::string> &names)
{
    RarityTally tally = {};
    tally.names = names;
    // A negative trait count gives an empty layer, which RarityTable then skips.
    for (int layer = 0; layer < counts.choices; layer++) tally.counts[layer].assign((size_t)std::max(CountOfLayer(counts, layer), 0), 0);
    return tally;
}

void TallyAvatar(RarityTally &tally, AvatarPicks picks)
{
    for (int layer = 0; layer < (int)tally.names.size(); layer++) {
        int pick = PickOfLayer(picks, layer);
        // A negative pick leaves that layer uncounted for this avatar, while the avatar still adds
        // to the total.
        if (pick >= 0) tally.counts[layer][pick]++;
    }
    tally.avatars++;
}

static double ShareOf(const RarityTally &tally, long long count)
{
    // With no avatars tallied every share is 0 rather than a division by zero.
    return (tally.avatars > 0)? (double)count/(double)tally.avatars : 0.0;
}

std::string RarityCsv(const RarityTally &tally, const std::vector<std::string> *traits, const std::vector<double> *weights)
{
    std::string csv = "layer,trait,weight,count,share\n";
    for (int layer = 0; layer < (int)tally.names.size(); layer++) {
        for (size_t i = 0; i < tally.counts[layer].size(); i++) {
            char numbers[96] = "";
            // traits and weights are read at the same layer and index as the counts, so each needs
            // an entry for every counted trait.
            snprintf(numbers, sizeof(numbers), ",%g,%lld,%.6f\n", weights[layer][i], tally.counts[layer][i],
                     ShareOf(tally, tally.counts[layer][i]));
            csv += CsvField(tally.names[layer]) + "," + CsvField(traits[layer][i]) + numbers;
        }
    }
    return csv;
}

std::string RarityTable(const RarityTally &tally, const std::vector<std::string> *traits)
{
    std::string table = "layer    traits seen  rarest                         commonest\n";
    for (int layer = 0; layer < (int)tally.names.size(); layer++) {
        const std::vector<long long> &counts = tally.counts[layer];
        if (counts.empty()) continue;
        // On ties the earliest trait is reported; below, trait names are cut to 16 characters to
        // keep the columns aligned.
        size_t rarest = (size_t)(std::min_element(counts.begin(), counts.end()) - counts.begin());
        size_t commonest = (size_t)(std::max_element(counts.begin(), counts.end()) - counts.begin());
        long long seen = (long long)std::count_if(counts.begin(), counts.end(), [](long long n) { return n > 0; });
        char line[256] = "";
        snprintf(line, sizeof(line), "%-8s %4lld of %-4zu  %-16.16s %6lld %5.1f%%  %-16.16s %6lld %5.1f%%\n", tally.names[layer].c_str(), seen,
                 counts.size(), traits[layer][rarest].c_str(), counts[rarest], 100.0*ShareOf(tally, counts[rarest]),
                 traits[layer][commonest].c_str(), counts[commonest], 100.0*ShareOf(tally, counts[commonest]));
        table += line;
    }
    return table;
}
