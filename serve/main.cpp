// vormikx64-serve: VORMIKx64 avatars by name over HTTP, always the same picture
// for the same name and art pack.
#include <stdio.h>
#include "avatar/art_pack.h"
#include "avatar/program_log.h"
#include "serve/health_check.h"
#include "serve/http_server.h"
#include "serve/serve_options.h"

int main(int argc, char **argv)
{
    ServeOptions options = {};
    int code = ParseServeOptions(argc, argv, options);
    // A non-negative code from option parsing ends the program with that code; only a negative one
    // lets it go on to serve.
    if (code >= 0) return code;
    if (options.checkHealth) return CheckHealth(options.server.host, options.server.port, 5);

    SetTraceLogLevel(LOG_WARNING);
    SetTraceLogCallback(PrintProgramLog);
    // The library's warnings only for packs that can be served; otherwise one line says why not
    HoldProgramLog();
    // Packs load in folder order, and the loop stops at the first refusal, leaving the later
    // entries as constructed.
    std::vector<ArtPack> packs(options.styleFolders.size());
    std::string refusal = "";
    for (size_t i = 0; (i < packs.size()) && refusal.empty(); i++) {
        packs[i] = LoadArtPack(options.styleFolders[i]);
        PrintSkippedEntries("vormikx64-serve", options.styleFolders[i], packs[i]);
        refusal = PackRefusal(options.styleFolders[i], packs[i]);
        // The style name is added only when several packs are loaded, since with one there is
        // nothing to tell apart.
        if (!refusal.empty() && (packs.size() > 1)) refusal = "style " + options.styleNames[i] + ": " + refusal;
    }
    ReleaseProgramLog(refusal.empty());
    if (refusal.empty()) {
        RenderCache cache;
        // Widened to size_t before multiplying, so 4096 megabytes gives 4294967296 bytes instead
        // of overflowing an int.
        InitRenderCache(cache, (size_t)options.cacheMegabytes*1024*1024);
        ServeMetrics metrics;
        InitServeMetrics(metrics);
        std::vector<const ArtPack *> served;
        // These pointers into packs stay valid while serving, because the packs are unloaded only
        // after ServeAvatars returns.
        for (const ArtPack &pack : packs) served.push_back(&pack);
        AvatarService service = MakeStyledService(options.styleNames, served, options.server.maxSize, cache, metrics);
        code = ServeAvatars(options.server, service);
        // Exit codes: 0 stopped cleanly, 1 could not listen (already reported), 2 a pack was
        // refused.
        if (code == 0) fprintf(stderr, "vormikx64-serve: stopped\n");
    } else {
        fprintf(stderr, "vormikx64-serve: %s\n", refusal.c_str());
        code = 2;
    }
    for (ArtPack &pack : packs) UnloadArtPack(pack);
    return code;
}
