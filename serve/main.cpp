// vormikx64-serve: VORMIKx64 avatars by name over HTTP, always the same picture
// for the same name and art pack.
#include <stdio.h>
#include <filesystem>
#include "avatar/art_pack.h"
#include "avatar/program_log.h"
#include "serve/health_check.h"
#include "serve/http_server.h"
#include "serve/serve_options.h"

int main(int argc, char **argv)
{
    ServeOptions options = {};
    int code = ParseServeOptions(argc, argv, options);
    if (code >= 0) return code;
    if (options.checkHealth) return CheckHealth(options.server.host, options.server.port, 5);

    SetTraceLogLevel(LOG_WARNING);
    SetTraceLogCallback(PrintProgramLog);
    // The library's warnings only for a pack that can be served; otherwise one line says why not
    HoldProgramLog();
    ArtPack pack = LoadArtPack(options.resources);
    PrintSkippedEntries("vormikx64-serve", options.resources, pack);
    // Weights the batch refuses make the server refuse the pack as well: one verdict
    std::string refusal = "";
    std::error_code error;
    if (!std::filesystem::is_directory(options.resources, error)) refusal = "the art pack folder " + options.resources + " does not exist";
    else if (!HasAnyReadableLayer(pack)) refusal = "no layer image could be read under " + options.resources + " (body/, eyes/, nose/)";
    else refusal = PackWeightsRefusal(pack, options.resources);
    ReleaseProgramLog(refusal.empty());
    if (!refusal.empty()) {
        fprintf(stderr, "vormikx64-serve: %s\n", refusal.c_str());
        UnloadArtPack(pack);
        return 2;
    }
    RenderCache cache;
    InitRenderCache(cache, (size_t)options.cacheMegabytes*1024*1024);
    ServeMetrics metrics;
    InitServeMetrics(metrics);
    AvatarService service = MakeAvatarService(pack, options.server.maxSize, cache, metrics);

    code = ServeAvatars(options.server, service);
    UnloadArtPack(pack);
    if (code == 0) fprintf(stderr, "vormikx64-serve: stopped\n");
    return code;
}
