// What the avatar server answers to a request, apart from the connection:
// the routes, the checks of names and sizes, rendering through the cache.
#pragma once
#include <stdint.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "avatar/art_pack.h"
#include "export/picture_format.h"
#include "export/picture_look.h"
#include "serve/render_cache.h"
#include "serve/serve_metrics.h"

#define DEFAULT_AVATAR_PIXELS 256   // Size of /avatar/NAME.png (.webp, .svg) without ?size= (or --max-size, when smaller)
#define DEFAULT_BARE_PIXELS 80      // Size of /avatar/NAME without ?size=, as Gravatar-style services answer

struct AvatarService {
    const ArtPack *pack;
    PickCounts counts;
    std::string packDigest;         // Changes with any byte of the art pack
    int maxSize;                    // Largest ?size= allowed
    RenderCache *cache;
    ServeMetrics *metrics;
};

// What one server thread renders and encodes into, kept from request to request.
struct RenderBuffers {
    std::vector<Color> square;
    std::vector<Color> sized;       // The picture at a size that is no multiple of 64, or with options
    PictureEncoder encoder;
};

bool LoadRenderBuffers(RenderBuffers &buffers, int maxSize);
void UnloadRenderBuffers(RenderBuffers &buffers);

struct ServiceReply {
    int status;
    const char *contentType;
    std::shared_ptr<const std::string> body;
    std::string etag;               // With its quotes; "" for none
    const char *cacheControl;       // NULL for none
    const char *allow;              // For 405: the methods the path takes
    const char *vary;               // "Accept" where the format follows it; NULL for none
    const char *allowOrigin;        // Access-Control-Allow-Origin; NULL for none
    const char *securityPolicy;     // Content-Security-Policy; NULL for none
    const char *contentTypeOptions; // X-Content-Type-Options ("nosniff" on every answer)
};

// The render cache's key of a picture: its combination and everything else the
// answer depends on (format, look, whether the format followed Accept). Exact
// while the art pack has fewer than about 650 000 combinations, a 64-bit hash
// of the same beyond.
uint64_t AvatarVariantKey(uint64_t combination, uint64_t combinations, PictureFormat format, const PictureLook &look, bool negotiated);

// Whether an Accept header lists image/webp (with a quality above 0).
bool AcceptsWebp(std::string_view accept);

// The art pack's digest (XXH64 over every trait's folder, name and bytes, in
// sorted order, as the pack was read) as 16 hex digits.
std::string DigestArtPack(const ArtPack &pack);

// The answer to method and target (path and query as sent); ifNoneMatch is the
// request's If-None-Match header and accept its Accept header ("" when absent).
// HEAD answers as GET does; leaving out the body is the connection's part.
ServiceReply AnswerRequest(const AvatarService &service, RenderBuffers &buffers, std::string_view method,
                           std::string_view target, std::string_view ifNoneMatch, std::string_view accept);
