// The functions the WebAssembly module exports to the package's JavaScript:
// styles loaded from style files, avatars drawn by the batch's and the
// server's own code, and the server's whole answer to a request.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <deque>
#include <string>
#include "avatar/avatar_render.h"
#include "avatar/name_picks.h"
#include "avatar/style_file.h"
#include "export/picture_look.h"
#include "export/resample.h"
#include "serve/avatar_service.h"

#define WEB_EXPORT extern "C" __attribute__((used, visibility("default")))
#define WEB_MAX_SIZE 1024           // As the server's --max-size by default
#define WEB_FORMAT_RGBA PICTURE_FORMATS

// Everything lives as long as the module: styles are only added
struct WebState {
    std::deque<ArtPack> packs;
    std::vector<std::string> names;
    RenderCache cache;
    ServeMetrics metrics;
    AvatarService service;
    RenderBuffers buffers;
    std::vector<Color> pixels;      // RGBA at the size asked
    std::string headers;            // The last answer's headers, "Name: value\n" each
    std::shared_ptr<const std::string> body;
    std::string error;
    const unsigned char *data;      // The last result
    size_t size;
};

static WebState *state = NULL;

static WebState &State(void)
{
    if (state == NULL) {
        state = new WebState();
        InitRenderCache(state->cache, 0);
        InitServeMetrics(state->metrics);
        LoadRenderBuffers(state->buffers, WEB_MAX_SIZE);
        state->service = MakeStyledService({}, {}, WEB_MAX_SIZE, state->cache, state->metrics);
    }
    return *state;
}

static int Fail(WebState &web, const std::string &why)
{
    web.error = why;
    web.data = NULL;
    web.size = 0;
    return -1;
}

WEB_EXPORT void *vx_alloc(size_t size)
{
    return malloc((size > 0)? size : 1);
}

WEB_EXPORT void vx_free(void *pointer)
{
    free(pointer);
}

WEB_EXPORT const char *vx_error(void)
{
    return State().error.c_str();
}

WEB_EXPORT const unsigned char *vx_result(void)
{
    return State().data;
}

WEB_EXPORT size_t vx_result_size(void)
{
    return State().size;
}

WEB_EXPORT const char *vx_headers(void)
{
    return State().headers.c_str();
}

// Loads a style file as the style named name (the file's own name when
// empty); a style of that name already loaded is replaced. Its index, or -1.
WEB_EXPORT int vx_load_style(const uint8_t *bytes, size_t size, const char *name, size_t nameLength)
{
    WebState &web = State();
    ArtPack pack;
    std::string fileName;
    std::string why;
    if (!ReadStyleFile(bytes, size, pack, fileName, why)) return Fail(web, why);
    std::string styleName = (nameLength > 0)? std::string(name, nameLength) : fileName;
    if (styleName.empty()) return Fail(web, "the style has no name");
    size_t index = 0;
    while ((index < web.names.size()) && (web.names[index] != styleName)) index++;
    // Earlier packs stay where they are: a replaced one is kept, unused
    web.packs.push_back(std::move(pack));
    if (index == web.names.size()) web.names.push_back(styleName);
    std::vector<const ArtPack *> served;
    for (size_t i = 0; i < web.names.size(); i++) served.push_back((i == index)? &web.packs.back() : web.service.styles[i].pack);
    int defaultStyle = web.service.defaultStyle;
    web.service = MakeStyledService(web.names, served, WEB_MAX_SIZE, web.cache, web.metrics);
    web.service.defaultStyle = defaultStyle;
    return (int)index;
}

// The style of a request without ?style=
WEB_EXPORT void vx_set_default_style(int style)
{
    WebState &web = State();
    if ((style >= 0) && (style < (int)web.service.styles.size())) web.service.defaultStyle = style;
}

// The avatar of name (UTF-8 bytes) in style as query asks (size=, background=,
// radius=, as the server reads them), in format (a PictureFormat, or
// WEB_FORMAT_RGBA for the pixels row by row). 0, or -1 with the server's 400 text.
WEB_EXPORT int vx_avatar(int style, const char *name, size_t nameLength, const char *query, size_t queryLength, int format)
{
    WebState &web = State();
    if ((style < 0) || (style >= (int)web.service.styles.size())) return Fail(web, "no such style loaded");
    bool rgba = (format == WEB_FORMAT_RGBA);
    if (!rgba && ((format < 0) || (format >= PICTURE_FORMATS) || !PictureFormatAvailable((PictureFormat)format))) {
        return Fail(web, "this build has no such format");
    }
    PictureLook look = PlainLook(DEFAULT_AVATAR_PIXELS);
    char invalid[80] = "";
    std::string_view text(name, nameLength);
    const char *why = CheckAvatarAsk(text, std::string_view(query, queryLength), WEB_MAX_SIZE, look, invalid);
    if (why != NULL) return Fail(web, why);
    const ServedStyle &served = web.service.styles[style];
    AvatarPicks picks = PicksOfCombination(NamedAvatarCombination(text, served.counts, &served.pack->rules), served.counts);
    RenderAvatarPixels(*served.pack, picks, web.buffers.square.data());
    if (rgba) {
        // The pixels the PNG holds: the look drawn at the size, as the encoders are given it
        web.pixels.resize((size_t)look.size*look.size);
        ResampleSquare(web.buffers.square.data(), AVATAR_SIZE, look.size, web.pixels.data());
        ApplyLook(web.pixels.data(), look.size, look);
        web.data = (const unsigned char *)web.pixels.data();
        web.size = web.pixels.size()*sizeof(Color);
        return 0;
    }
    if (!EncodeLookedPicture(web.buffers.encoder, (PictureFormat)format, web.buffers.square.data(), AVATAR_SIZE, look, web.buffers.sized)) {
        return Fail(web, "the picture could not be encoded");
    }
    web.data = web.buffers.encoder.data;
    web.size = web.buffers.encoder.size;
    return 0;
}

// The server's answer to method and target with the request's If-None-Match and
// Accept: its status; the headers in vx_headers, the body in vx_result.
WEB_EXPORT int vx_answer(const char *method, size_t methodLength, const char *target, size_t targetLength, const char *ifNoneMatch,
                         size_t ifNoneMatchLength, const char *accept, size_t acceptLength)
{
    WebState &web = State();
    if (web.service.styles.empty()) return Fail(web, "no style loaded");
    ServiceReply reply = AnswerRequest(web.service, web.buffers, std::string_view(method, methodLength), std::string_view(target, targetLength),
                                       std::string_view(ifNoneMatch, ifNoneMatchLength), std::string_view(accept, acceptLength));
    web.headers.clear();
    for (int h = 0; h < reply.headerCount; h++) {
        web.headers += std::string(reply.headers[h].name) + ": " + std::string(reply.text + reply.headers[h].at, reply.headers[h].length) + "\n";
    }
    // Nothing is cached here (the cache keeps nothing), so the body is the reply's
    web.body = reply.body;
    web.data = (web.body != nullptr)? (const unsigned char *)web.body->data() : NULL;
    web.size = (web.body != nullptr)? web.body->size() : 0;
    return reply.status;
}
