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

// An art pack served under a name: ?style=NAME.
struct ServedStyle {
    std::string name;
    const ArtPack *pack;
    PickCounts counts;
    uint64_t combinations;
    std::string digest;             // Changes with any byte of the art pack
};

struct AvatarService {
    std::vector<ServedStyle> styles;
    int defaultStyle;               // Without ?style=
    int maxSize;                    // Largest ?size= allowed
    RenderCache *cache;
    ServeMetrics *metrics;
};

// What one server thread renders and encodes into, kept from request to request.
struct RenderBuffers {
    std::vector<Color> square;
    std::vector<Color> sized;       // The picture at a size that is no multiple of 64, or with options
    PictureEncoder encoder;
    WholeAnswer answer;             // A cached answer, copied out; or the answer the connection makes
};

bool LoadRenderBuffers(RenderBuffers &buffers, int maxSize);
void UnloadRenderBuffers(RenderBuffers &buffers);

#define REPLY_HEADERS_MAX 12
#define REPLY_TEXT_MAX 1024

struct ReplyHeader {
    const char *name;
    unsigned short at;              // The value's place in the reply's text
    unsigned short length;
};

// The status, headers and body of an answer; the connection adds the status
// line, Date, Connection and Content-Length.
struct ServiceReply {
    int status;
    ReplyHeader headers[REPLY_HEADERS_MAX];
    int headerCount;
    char text[REPLY_TEXT_MAX];      // The headers' values, kept in the reply: no allocation
    int textLength;
    std::shared_ptr<const std::string> body;
    uint64_t cacheKey;              // Not 0: the connection keeps the whole answer under this key
    bool cached;                    // The whole answer is in the thread's buffers.answer already
};

// Adds a header (name a constant; value copied). False when the reply has no room left.
bool AddReplyHeader(ServiceReply &reply, const char *name, std::string_view value);

// The service over a loaded art pack, served as the style "classic", for
// pictures up to maxSize pixels.
AvatarService MakeAvatarService(const ArtPack &pack, int maxSize, RenderCache &cache, ServeMetrics &metrics);

// The service over several loaded packs, each under its name, the first the default.
AvatarService MakeStyledService(const std::vector<std::string> &names, const std::vector<const ArtPack *> &packs, int maxSize,
                                RenderCache &cache, ServeMetrics &metrics);

// The render cache's key of a picture: its combination and everything else the
// answer depends on (format, look, whether the format followed Accept). Exact
// while the art pack has fewer than about 650 000 combinations, a 64-bit hash
// of the same beyond.
uint64_t AvatarVariantKey(uint64_t combination, uint64_t combinations, PictureFormat format, const PictureLook &look, bool negotiated,
                          int style = 0);

// Whether an Accept header lists image/webp (with a quality above 0).
bool AcceptsWebp(std::string_view accept);

// The art pack's digest (XXH64 over every trait's folder, name and bytes, in
// sorted order, as the pack was read) as 16 hex digits.
std::string DigestArtPack(const ArtPack &pack);

// Why an avatar of name (decoded) cannot be made as query asks (its size= or
// s=, background= and radius= read into look), as the 400 answer says it; NULL
// when it can. Other parameters are left alone.
const char *CheckAvatarAsk(std::string_view name, std::string_view query, int maxSize, PictureLook &look, char (&why)[80]);

// The answer to method and target (path and query as sent); ifNoneMatch is the
// request's If-None-Match header and accept its Accept header ("" when absent).
// HEAD answers as GET does; leaving out the body is the connection's part.
ServiceReply AnswerRequest(const AvatarService &service, RenderBuffers &buffers, std::string_view method,
                           std::string_view target, std::string_view ifNoneMatch, std::string_view accept);
