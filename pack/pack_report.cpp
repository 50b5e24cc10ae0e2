/*
 * Renders a PackReport either as text for people or as one JSON object for scripts. Both forms
 * walk the same findings, per-folder counts, used indices and combination count. Both take their
 * error and warning totals from CountFindings. A finding's x and y are written only when x is not
 * negative.
 */
#include "pack/pack_report.h"
#include "export/json_text.h"
#include <stdio.h>

int CountFindings(const PackReport &report, FindingLevel level)
{
    int count = 0;
    for (const Finding &finding : report.findings) if (finding.level == level) count++;
    return count;
}

static const char *LevelName(FindingLevel level)
{
    // Any level other than FINDING_ERROR is printed as a warning.
    return (level == FINDING_ERROR)? "error" : "warning";
}

static std::string Plural(int count, const char *word)
{
    return std::to_string(count) + " " + word + ((count == 1)? "" : "s");
}

// "0-3, 5, 8-15"
static std::string IndexRanges(const std::vector<int> &indices)
{
    std::string text;
    // Each run where every value is one more than the last collapses to first-last. For example,
    // {0,1,2,3,5,8} gives "0-3, 5, 8". Setting i to end lets the loop's i++ start the next run.
    // Values out of order simply form no run: {3,2} gives "3, 2".
    for (size_t i = 0; i < indices.size(); i++) {
        size_t end = i;
        while ((end + 1 < indices.size()) && (indices[end + 1] == indices[end] + 1)) end++;
        if (!text.empty()) text += ", ";
        text += std::to_string(indices[i]);
        if (end > i) text += "-" + std::to_string(indices[end]);
        i = end;
    }
    // An empty list prints as "none", not as an empty field.
    return text.empty()? "none" : text;
}

std::string FormatReportText(const PackReport &report)
{
    std::string text;
    for (const Finding &finding : report.findings) {
        text += std::string(LevelName(finding.level)) + ": " + finding.file;
        // A negative x marks a finding with no pixel position, so the parenthesised coordinates
        // are left out.
        if (finding.x >= 0) text += " (" + std::to_string(finding.x) + ", " + std::to_string(finding.y) + ")";
        text += ": " + finding.message + "\n";
    }
    std::string counts;
    std::string factors;
    for (const FolderCount &folder : report.folders) {
        if (!counts.empty()) counts += ", ";
        counts += folder.name + " " + std::to_string(folder.readable);
        if (!factors.empty()) factors += " x ";
        // Each folder's factor is readable + none, with 1 used when both are zero. For example,
        // readable 3 and none 1 gives 4. A folder with nothing in it therefore prints as 1 rather
        // than 0.
        factors += std::to_string((folder.readable + folder.none > 0)? folder.readable + folder.none : 1);
    }
    text += "images: " + counts + "\n";
    text += "indices used: " + IndexRanges(report.indicesUsed) + "\n";
    text += "combinations: " + std::to_string(report.combinations) + " (" + factors + ")\n";
    text += report.folder + ": " + Plural(CountFindings(report, FINDING_ERROR), "error") + ", " +
            Plural(CountFindings(report, FINDING_WARNING), "warning") + "\n";
    return text;
}

std::string FormatReportJson(const PackReport &report)
{
    std::string json = "{\"pack\":" + JsonString(report.folder) + ",\"findings\":[";
    for (size_t i = 0; i < report.findings.size(); i++) {
        const Finding &finding = report.findings[i];
        if (i > 0) json += ",";
        json += "{\"level\":" + JsonString(LevelName(finding.level)) + ",\"kind\":" + JsonString(finding.kind) +
                ",\"file\":" + JsonString(finding.file);
        if (finding.x >= 0) json += ",\"x\":" + std::to_string(finding.x) + ",\"y\":" + std::to_string(finding.y);
        json += ",\"message\":" + JsonString(finding.message) + "}";
    }
    json += "],\"summary\":{";
    for (const FolderCount &folder : report.folders) {
        // Every folder entry ends with a comma. The indicesUsed key that always follows means no
        // comma is left before the closing brace.
        json += JsonString(folder.name) + ":{\"files\":" + std::to_string(folder.files) + ",\"readable\":" + std::to_string(folder.readable) + "},";
    }
    json += "\"indicesUsed\":[";
    for (size_t i = 0; i < report.indicesUsed.size(); i++) json += ((i > 0)? "," : "") + std::to_string(report.indicesUsed[i]);
    json += "],\"combinations\":" + std::to_string(report.combinations) + "},";
    json += "\"errors\":" + std::to_string(CountFindings(report, FINDING_ERROR)) +
            ",\"warnings\":" + std::to_string(CountFindings(report, FINDING_WARNING)) + "}\n";
    return json;
}
