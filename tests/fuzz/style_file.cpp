// A style file, as the WebAssembly package reads one fetched from a URL:
// whatever the bytes, the reader refuses them or reads a style every avatar
// of which can be drawn and served. What it accepts writes back to bytes that
// read again as the same style.
//
// Input: the file's bytes.
#include <stdint.h>
#include <string>
#include <vector>
#include "avatar/style_file.h"
#include "tests/fuzz/support/fuzz_service.h"

// The avatars of a few names and their picks, through the service as the package asks for them
static void ServeSomeAvatars(ArtPack &pack, const std::string &name)
{
    static RenderCache cache;
    static ServeMetrics metrics;
    static RenderBuffers buffers;
    static bool ready = false;
    if (!ready) {
        // No cache: each input's style would find the last one's pictures
        InitRenderCache(cache, 0);
        InitServeMetrics(metrics);
        LoadRenderBuffers(buffers, 64);
        ready = true;
    }
    std::vector<std::string> names = { name };
    std::vector<const ArtPack *> packs = { &pack };
    AvatarService service = MakeStyledService(names, packs, 64, cache, metrics);
    const char *targets[] = { "/avatar/alice.png?size=64", "/avatar/bob.svg?size=16", "/avatar/carol.json", "/avatar/dave?size=40" };
    for (const char *target : targets) {
        ServiceReply reply = AnswerRequest(service, buffers, "GET", target, "", "image/webp");
        FUZZ_CHECK(reply.status == 200);
        FUZZ_CHECK((reply.body != NULL) && !reply.body->empty());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SetTraceLogLevel(LOG_WARNING);
    ArtPack pack;
    std::string name, why;
    if (!ReadStyleFile(data, size, pack, name, why)) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    ServeSomeAvatars(pack, name.empty()? "fuzzed" : name);

    // Written back and read again, the same bytes
    std::string written = WriteStyleFile(pack, name);
    ArtPack again;
    std::string againName;
    FUZZ_CHECK(ReadStyleFile((const uint8_t *)written.data(), written.size(), again, againName, why));
    FUZZ_CHECK(againName == name);
    FUZZ_CHECK(WriteStyleFile(again, againName) == written);
    UnloadArtPack(again);
    UnloadArtPack(pack);
    return 0;
}
