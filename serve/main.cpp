// vormikx64-serve: VORMIKx64 avatars by name over HTTP, always the same picture
// for the same name and art pack.
#include <stdio.h>
#include <filesystem>
#include "avatar/art_pack.h"
#include "avatar/program_log.h"
#include "serve/http_server.h"
#include "serve/serve_options.h"

int main(int argc, char **argv)
{
    ServeOptions options = {};
    int code = ParseServeOptions(argc, argv, options);
    if (code >= 0) return code;

    SetTraceLogLevel(LOG_WARNING);
    SetTraceLogCallback(PrintProgramLog);
    // The library's warnings only for a pack that can be served; otherwise one line says why not
    HoldProgramLog();
    ArtPack pack = LoadArtPack(options.resources);
    bool readable = HasAnyReadableLayer(pack);
    ReleaseProgramLog(readable);
    if (!readable) {
        std::error_code error;
        if (!std::filesystem::is_directory(options.resources, error)) {
            fprintf(stderr, "vormikx64-serve: the art pack folder %s does not exist\n", options.resources.c_str());
        } else {
            fprintf(stderr, "vormikx64-serve: no layer image could be read under %s (body/, eyes/, nose/)\n", options.resources.c_str());
        }
        UnloadArtPack(pack);
        return 2;
    }
    RenderCache cache;
    InitRenderCache(cache, (size_t)options.cacheMegabytes*1024*1024);
    ServeMetrics metrics;
    InitServeMetrics(metrics);
    AvatarService service = {};
    service.pack = &pack;
    service.counts = CountPicks(pack);
    service.packDigest = DigestArtPack(options.resources, pack);
    service.maxSize = options.server.maxSize;
    service.cache = &cache;
    service.metrics = &metrics;

    code = ServeAvatars(options.server, service);
    UnloadArtPack(pack);
    if (code == 0) fprintf(stderr, "vormikx64-serve: stopped\n");
    return code;
}
