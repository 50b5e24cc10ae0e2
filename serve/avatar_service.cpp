#include "serve/avatar_service.h"
#include <stdio.h>
#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include "avatar/avatar_render.h"
#include "avatar/name_picks.h"
#include "avatar/traits.h"
#include "export/json_text.h"
#include "serve/front_page.h"

// A day: long enough for browsers and proxies to keep pictures, short enough that
// a changed art pack reaches them soon; the ETag (which holds the pack's digest)
// makes the check after that cheap
#define AVATAR_CACHE_CONTROL "public, max-age=86400"
#define MAX_SIZE_DIGITS 6

bool LoadRenderBuffers(RenderBuffers &buffers, int maxSize)
{
    buffers.square.assign(AVATAR_PIXELS, BLANK);
    return LoadPictureEncoder(buffers.encoder, AVATAR_SIZE, maxSize/AVATAR_SIZE);
}

void UnloadRenderBuffers(RenderBuffers &buffers)
{
    UnloadPictureEncoder(buffers.encoder);
    buffers.square.clear();
}

AvatarService MakeAvatarService(const ArtPack &pack, int maxSize, RenderCache &cache, ServeMetrics &metrics)
{
    AvatarService service = {};
    service.pack = &pack;
    service.counts = CountPicks(pack);
    service.packDigest = DigestArtPack(pack);
    service.maxSize = maxSize;
    service.cache = &cache;
    service.metrics = &metrics;
    return service;
}

std::string DigestArtPack(const ArtPack &pack)
{
    char text[20] = "";
    snprintf(text, sizeof(text), "%016llx", pack.digest);
    return text;
}

bool AddReplyHeader(ServiceReply &reply, const char *name, std::string_view value)
{
    if ((reply.headerCount >= REPLY_HEADERS_MAX) || (value.size() > (size_t)(REPLY_TEXT_MAX - reply.textLength))) return false;
    value.copy(reply.text + reply.textLength, value.size());
    reply.headers[reply.headerCount++] = ReplyHeader{ name, (unsigned short)reply.textLength, (unsigned short)value.size() };
    reply.textLength += (int)value.size();
    return true;
}

static ServiceReply TextReply(int status, const std::string &text)
{
    ServiceReply reply = {};
    reply.status = status;
    AddReplyHeader(reply, "Content-Type", "text/plain; charset=utf-8");
    reply.body = std::make_shared<const std::string>(text + "\n");
    return reply;
}

static ServiceReply ContentReply(const char *contentType, std::shared_ptr<const std::string> body)
{
    ServiceReply reply = {};
    reply.status = 200;
    AddReplyHeader(reply, "Content-Type", contentType);
    reply.body = std::move(body);
    return reply;
}

// Whether If-None-Match names this ETag (weak comparison, "*" names any)
static bool MatchesEtag(std::string_view header, std::string_view etag)
{
    while (!header.empty()) {
        size_t comma = header.find(',');
        std::string_view entry = header.substr(0, comma);
        while (!entry.empty() && ((entry.front() == ' ') || (entry.front() == '\t'))) entry.remove_prefix(1);
        while (!entry.empty() && ((entry.back() == ' ') || (entry.back() == '\t'))) entry.remove_suffix(1);
        if ((entry.size() >= 2) && (entry.substr(0, 2) == "W/")) entry.remove_prefix(2);
        if ((entry == "*") || (entry == etag)) return true;
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return false;
}

// The size asked for, or 0 with why it cannot be served
static int ParseSize(const boost::urls::url_view &url, int maxSize, std::string &why)
{
    // A smaller --max-size bounds the default too
    int size = std::min(DEFAULT_AVATAR_PIXELS, maxSize);
    for (const boost::urls::param &param : url.params()) {
        if (param.key != "size") continue;
        const std::string &text = param.value;
        bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0') && (c <= '9'); });
        if (!digits) why = "size must be a whole number of pixels";
        else if (text.size() > MAX_SIZE_DIGITS) why = "size has too many digits";
        else {
            size = std::stoi(text);
            if ((size < AVATAR_SIZE) || (size > maxSize) || (size%AVATAR_SIZE != 0)) {
                why = "size must be a multiple of 64 from 64 to " + std::to_string(maxSize);
            }
        }
        if (!why.empty()) return 0;
    }
    return size;
}

// A file's trait name, as the batch's manifests and metadata give it
static std::string TraitOf(const std::vector<std::string> &names, int pick)
{
    return (pick >= 0)? TraitName(names[pick]) : "";
}

static std::string PicksJson(const AvatarService &service, const std::string &name, AvatarPicks picks)
{
    const LayerNames &layers = service.pack->layerNames;
    return "{\"name\":" + JsonString(name) + ",\"mappingVersion\":" + std::to_string(NAME_MAPPING_VERSION) +
           ",\"body\":" + JsonString(TraitOf(layers.body, picks.body)) + ",\"eyes\":" + JsonString(TraitOf(layers.eyes, picks.eyes)) +
           ",\"nose\":" + JsonString(TraitOf(layers.nose, picks.nose)) + ",\"palette\":" + JsonString(TraitOf(service.pack->paletteNames, picks.palette)) +
           ",\"artPack\":\"" + service.packDigest + "\"}\n";
}

static std::shared_ptr<const std::string> RenderPicture(const AvatarService &service, RenderBuffers &buffers, AvatarPicks picks,
                                                        PictureFormat format, int size)
{
    RenderAvatarPixels(*service.pack, picks, buffers.square.data());
    if (!EncodePicture(buffers.encoder, format, buffers.square.data(), AVATAR_SIZE, AVATAR_SIZE, size/AVATAR_SIZE)) return nullptr;
    return std::make_shared<const std::string>((const char *)buffers.encoder.data, buffers.encoder.size);
}

// What the file name asks for: a picture format, or JSON (format PICTURE_FORMATS);
// the name's part is left in file. False for any other ending
static bool SplitExtension(std::string_view &file, PictureFormat &format)
{
    // .png is the small PNG; RGBA files are the batch program's (--format png-rgba)
    static const struct { std::string_view extension; PictureFormat format; } ENDINGS[] = {
        { ".png", PICTURE_PNG }, { ".webp", PICTURE_WEBP }, { ".svg", PICTURE_SVG }, { ".json", PICTURE_FORMATS },
    };
    for (const auto &ending : ENDINGS) {
        size_t length = ending.extension.size();
        // An empty name is a bad name (400), not another path
        if ((file.size() >= length) && (file.substr(file.size() - length) == ending.extension) &&
            ((ending.format == PICTURE_FORMATS) || PictureFormatAvailable(ending.format))) {
            file.remove_suffix(length);
            format = ending.format;
            return true;
        }
    }
    return false;
}

static ServiceReply AnswerAvatar(const AvatarService &service, RenderBuffers &buffers, const boost::urls::url_view &url,
                                 std::string_view file, std::string_view method, std::string_view ifNoneMatch)
{
    PictureFormat format = PICTURE_PNG;
    std::string_view encoded = file;
    if (!SplitExtension(encoded, format)) return TextReply(404, "not found: avatars are /avatar/NAME.png, .webp, .svg or .json");
    bool json = (format == PICTURE_FORMATS);
    // A "/" inside a name comes percent-encoded; a bare one is another path
    if (encoded.find('/') != std::string_view::npos) return TextReply(404, "not found: a name's \"/\" must be sent as %2F");
    boost::system::result<boost::urls::pct_string_view> checked = boost::urls::make_pct_string_view(encoded);
    if (!checked) return TextReply(400, "the name's percent-encoding is invalid");
    // Decoded into the thread's own string: no allocation once it is large enough
    std::string &name = buffers.name;
    checked->decode({}, boost::urls::string_token::assign_to(name));
    const char *why = CheckAvatarName(name);
    if (why != NULL) return TextReply(400, why);

    std::string invalid;
    int size = json? AVATAR_SIZE : ParseSize(url, service.maxSize, invalid);
    if (size == 0) return TextReply(400, invalid);
    uint64_t combination = NamedAvatarCombination(name, service.counts);
    AvatarPicks picks = PicksOfCombination(combination, service.counts);
    // Each format's bytes differ, so each has its own strong ETag
    char etag[112] = "";
    if (json) snprintf(etag, sizeof(etag), "\"%d-%s-%llx-json\"", NAME_MAPPING_VERSION, service.packDigest.c_str(), (unsigned long long)combination);
    else {
        snprintf(etag, sizeof(etag), "\"%d-%s-%llx-%d-%s\"", NAME_MAPPING_VERSION, service.packDigest.c_str(),
                 (unsigned long long)combination, size, PictureFormatName(format));
    }

    ServiceReply reply = {};
    if (MatchesEtag(ifNoneMatch, etag)) reply.status = 304;
    else if (json) reply = ContentReply("application/json", std::make_shared<const std::string>(PicksJson(service, name, picks)));
    else {
        // The connection keeps the whole answer (headers and picture) under key; a hit is that answer
        uint64_t key = RenderCacheKey(combination, (int)format, size);
        size_t bytes = 0;
        if (FindCached(*service.cache, key, buffers.answer)) {
            reply.status = 200;
            reply.cached = true;
            bytes = buffers.answer.bytes.size() - buffers.answer.headLength;
        } else {
            std::shared_ptr<const std::string> picture = RenderPicture(service, buffers, picks, format, size);
            if (picture == nullptr) return TextReply(503, "the picture could not be encoded");
            reply = ContentReply(PictureContentType(format), picture);
            bytes = picture->size();
        }
        reply.cacheKey = key;
        if (method == "GET") RecordPictureBytes(*service.metrics, (int)format, bytes);
    }
    AddReplyHeader(reply, "ETag", etag);
    AddReplyHeader(reply, "Cache-Control", AVATAR_CACHE_CONTROL);
    return reply;
}

ServiceReply AnswerRequest(const AvatarService &service, RenderBuffers &buffers, std::string_view method,
                           std::string_view target, std::string_view ifNoneMatch)
{
    boost::system::result<boost::urls::url_view> parsed = boost::urls::parse_origin_form(target);
    if (!parsed) return TextReply(400, "the request target is not a valid path (check its percent-encoding)");
    const boost::urls::url_view &url = *parsed;
    std::string_view path = url.encoded_path();

    static const std::string_view AVATAR_PREFIX = "/avatar/";
    bool avatar = (path.size() > AVATAR_PREFIX.size()) && (path.substr(0, AVATAR_PREFIX.size()) == AVATAR_PREFIX);
    bool known = avatar || (path == "/") || (path == "/healthz") || (path == "/metrics");
    if (!known) return TextReply(404, "not found");
    if ((method != "GET") && (method != "HEAD")) {
        ServiceReply reply = TextReply(405, "method not allowed: use GET or HEAD");
        AddReplyHeader(reply, "Allow", "GET, HEAD");
        return reply;
    }
    if (avatar) return AnswerAvatar(service, buffers, url, path.substr(AVATAR_PREFIX.size()), method, ifNoneMatch);
    if (path == "/healthz") return TextReply(200, "ok");
    if (path == "/metrics") {
        return ContentReply("text/plain; version=0.0.4; charset=utf-8",
                            std::make_shared<const std::string>(FormatMetrics(*service.metrics, *service.cache)));
    }
    static const std::shared_ptr<const std::string> page = std::make_shared<const std::string>(FrontPage());
    return ContentReply("text/html; charset=utf-8", page);
}
