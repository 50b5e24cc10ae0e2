// vormikx64-serve: VORMIKx64 avatars by name over HTTP, always the same picture
// for the same name and art pack.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include "avatar/art_pack.h"
#include "serve/http_server.h"
#include "serve/serve_options.h"

// raylib's log as usual, less its false alarm for palettes of exactly 16 colours
static void PrintLog(int level, const char *text, va_list args)
{
    if (strncmp(text, "IMAGE: Palette is greater than", 30) == 0) return;
    fprintf(stderr, "%s: ", (level >= LOG_ERROR)? "ERROR" : (level == LOG_WARNING)? "WARNING" : "INFO");
    vfprintf(stderr, text, args);
    fputc('\n', stderr);
}

int main(int argc, char **argv)
{
    ServeOptions options = {};
    int code = ParseServeOptions(argc, argv, options);
    if (code >= 0) return code;

    SetTraceLogLevel(LOG_WARNING);
    SetTraceLogCallback(PrintLog);
    ArtPack pack = LoadArtPack(options.resources);
    if (!HasAnyReadableLayer(pack)) {
        fprintf(stderr, "vormikx64-serve: no layer image could be read under %s (body/, eyes/, nose/)\n", options.resources.c_str());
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
    if (code == 0) printf("vormikx64-serve: stopped\n");
    return code;
}
