// The JSON and CSV our programs write, from any bytes as names and trait names
// (file names may hold any bytes): the JSON is valid UTF-8 that a strict reader
// takes, with each string as written (a byte that is no UTF-8 as U+FFFD), and
// the CSV is RFC 4180 that reads back to the very bytes.
//
// Input: collection, name and the four trait names, separated by 0xff bytes
// (the last field keeps any further 0xff).
// With VORMIK_FUZZ_WRITE_TO set to a folder, each input and what was made of it
// is written there, for read_text_writers.py to read with Python's readers.
#include <stdint.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include <functional>
#include "avatar/traits.h"
#include "headless/csv_field.h"
#include "headless/metadata.h"
#include "headless/rarity_report.h"
#include "pack/pack_check.h"
#include "pack/pack_report.h"
#include "tests/fuzz/support/fuzz_service.h"
#include "tests/fuzz/support/text_checks.h"

#define FIELDS (2 + PICK_LAYERS)

static void SplitFields(const uint8_t *data, size_t size, std::string (&fields)[FIELDS])
{
    int field = 0;
    for (size_t i = 0; i < size; i++) {
        if ((data[i] == 0xff) && (field + 1 < FIELDS)) field++;
        else fields[field] += (char)data[i];
    }
}

// The classic pack's choices, as a manifest, the metadata and the report name them
static const std::vector<std::string> CLASSIC_NAMES = { "body", "eyes", "nose", "palette" };

static std::string CheckMetadata(const std::string (&fields)[FIELDS])
{
    const std::string *traits[PICK_LAYERS] = { &fields[2], &fields[3], &fields[4], &fields[5] };
    std::string json;
    WriteAvatarMetadata(json, fields[0], fields[1], "0123456789abcdef.png", CLASSIC_NAMES, traits, 18446744073709551615u, 42);
    boost::json::value metadata;
    FUZZ_CHECK(ParseJson(json, metadata));
    std::string title = fields[1].empty()? fields[0] + " #42" : fields[1];
    FUZZ_CHECK(metadata.at("name") == boost::json::value(ReplaceBadUtf8(title)));
    for (int layer = 0; layer < PICK_LAYERS; layer++) {
        FUZZ_CHECK(metadata.at("attributes").at(layer).at("value") == boost::json::value(ReplaceBadUtf8(fields[2 + layer])));
    }
    return json;
}

// A manifest row (file, body, eyes, nose, palette, index, name) and a rarity report
static std::string CheckCsv(const std::string (&fields)[FIELDS])
{
    std::string csv = "file,body,eyes,nose,palette,index,name\n0123456789abcdef.png";
    for (int layer = 0; layer < PICK_LAYERS; layer++) {
        csv += ',';
        AppendCsvField(csv, fields[2 + layer]);
    }
    csv += ",42,";
    AppendCsvField(csv, fields[1]);
    csv += '\n';
    std::vector<std::vector<std::string>> records;
    FUZZ_CHECK(ParseCsv(csv, records));
    FUZZ_CHECK(records.size() == 2);
    std::vector<std::string> row = { "0123456789abcdef.png", fields[2], fields[3], fields[4], fields[5], "42", fields[1] };
    FUZZ_CHECK(records[1] == row);

    RarityTally tally = MakeRarityTally(PickCounts{ { { 1, 1, 1, 1 } } }, CLASSIC_NAMES);
    TallyAvatar(tally, AvatarPicks{ { { 0, 0, 0, 0 } } });
    std::vector<std::string> traits[PICK_LAYERS];
    std::vector<double> weights[PICK_LAYERS];
    for (int layer = 0; layer < PICK_LAYERS; layer++) {
        traits[layer].push_back(fields[2 + layer]);
        weights[layer].push_back(1.0);
    }
    std::string report = RarityCsv(tally, traits, weights);
    FUZZ_CHECK(ParseCsv(report, records));
    FUZZ_CHECK(records.size() == 1 + PICK_LAYERS);
    for (int layer = 0; layer < PICK_LAYERS; layer++) FUZZ_CHECK((records[1 + layer].size() == 5) && (records[1 + layer][1] == fields[2 + layer]));
    return csv + report;
}

// A pack report naming the fuzzed folder and files
static std::string CheckPackReport(const std::string (&fields)[FIELDS])
{
    PackReport report = {};
    report.folder = fields[0];
    report.findings.push_back(Finding{ FINDING_ERROR, "unreadable", fields[1], -1, -1, fields[2] });
    report.findings.push_back(Finding{ FINDING_WARNING, "size", fields[3], 3, 4, fields[4] });
    report.folders.push_back(FolderCount{ "body", 1, 0, 0 });
    std::string json = FormatReportJson(report);
    boost::json::value parsed;
    FUZZ_CHECK(ParseJson(json, parsed));
    FUZZ_CHECK(parsed.at("pack") == boost::json::value(ReplaceBadUtf8(fields[0])));
    FUZZ_CHECK(parsed.at("findings").at(0).at("file") == boost::json::value(ReplaceBadUtf8(fields[1])));
    FUZZ_CHECK(parsed.at("findings").at(1).at("message") == boost::json::value(ReplaceBadUtf8(fields[4])));
    return json;
}

static void WriteForPython(const char *folder, const uint8_t *data, size_t size, const std::string &json, const std::string &csv)
{
    char name[32] = "";
    snprintf(name, sizeof(name), "%016llx", (unsigned long long)std::hash<std::string_view>()(std::string_view((const char *)data, size)));
    std::string base = std::string(folder) + "/" + name;
    WriteWholeFile(base + ".in", data, size);
    WriteWholeFile(base + ".json", (const uint8_t *)json.data(), json.size());
    WriteWholeFile(base + ".csv", (const uint8_t *)csv.data(), csv.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string fields[FIELDS];
    SplitFields(data, size, fields);
    std::string json = CheckMetadata(fields);
    std::string csv = CheckCsv(fields);
    CheckPackReport(fields);
    const char *folder = getenv("VORMIK_FUZZ_WRITE_TO");
    if (folder != NULL) WriteForPython(folder, data, size, json, csv);
    return 0;
}
