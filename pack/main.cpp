// vormikx64-pack: checks art packs and brings layers drawn in colour into the
// index greys the tool reads, and back.
#include <stdio.h>
#include <filesystem>
#include "pack/pack_check.h"
#include "pack/pack_convert.h"
#include "pack/pack_options.h"
#include "pack/pack_report.h"
#include "pack/pack_starter.h"
#include "pack/web_export.h"
#include "raylib.h"

static int RunCheck(const PackOptions &options)
{
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::u8path(options.folder), error)) {
        fprintf(stderr, "vormikx64-pack: %s is not a folder\n", options.folder.c_str());
        return 2;
    }
    PackReport report = CheckPack(options.folder, options.rules);
    std::string text = options.json? FormatReportJson(report) : FormatReportText(report);
    fputs(text.c_str(), stdout);
    int problems = CountFindings(report, FINDING_ERROR) + (options.strict? CountFindings(report, FINDING_WARNING) : 0);
    return (problems > 0)? 1 : 0;
}

int main(int argc, char **argv)
{
    PackOptions options = {};
    int code = ParsePackOptions(argc, argv, options);
    if (code >= 0) return code;

    // Every problem is reported in our own words, with its file
    SetTraceLogLevel(LOG_NONE);
    if (options.command == PACK_CHECK) return RunCheck(options);
    if (options.command == PACK_NEW) return MakeStarterPack(options.folder, options.from, options.layered);
    if (options.command == PACK_EXPORT_WEB) return ExportWebStyle(options.folder, options.out, options.name);
    return ConvertLayers(options.convert);
}
