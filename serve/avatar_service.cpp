#include "serve/avatar_service.h"
#include <ctype.h>
#include <stdio.h>
#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <boost/url/decode_view.hpp>
#define XXH_INLINE_ALL
#include <xxhash.h>
#include "avatar/avatar_render.h"
#include "avatar/name_picks.h"
#include "avatar/traits.h"
#include "export/json_text.h"
#include "serve/front_page.h"
#include "serve/request_head.h"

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

AvatarService MakeStyledService(const std::vector<std::string> &names, const std::vector<const ArtPack *> &packs, int maxSize,
                                RenderCache &cache, ServeMetrics &metrics)
{
    AvatarService service = {};
    for (size_t i = 0; i < packs.size(); i++) {
        PickCounts counts = CountPicks(*packs[i]);
        service.styles.push_back(ServedStyle{ names[i], packs[i], counts, CountCombinations(counts), DigestArtPack(*packs[i]) });
    }
    service.defaultStyle = 0;
    service.maxSize = maxSize;
    service.cache = &cache;
    service.metrics = &metrics;
    return service;
}

AvatarService MakeAvatarService(const ArtPack &pack, int maxSize, RenderCache &cache, ServeMetrics &metrics)
{
    return MakeStyledService({ "classic" }, { &pack }, maxSize, cache, metrics);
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

static ServiceReply TextReply(int status, const char *text)
{
    ServiceReply reply = {};
    reply.status = status;
    AddReplyHeader(reply, "Content-Type", "text/plain; charset=utf-8");
    AddReplyHeader(reply, "X-Content-Type-Options", "nosniff");
    reply.body = std::make_shared<const std::string>(std::string(text) + "\n");
    return reply;
}

static ServiceReply ContentReply(const char *contentType, std::shared_ptr<const std::string> body)
{
    ServiceReply reply = {};
    reply.status = 200;
    AddReplyHeader(reply, "Content-Type", contentType);
    AddReplyHeader(reply, "X-Content-Type-Options", "nosniff");
    reply.body = std::move(body);
    return reply;
}

// The first item of a list of items split by separator; list keeps the rest
static std::string_view TakeItem(std::string_view &list, char separator)
{
    size_t at = list.find(separator);
    std::string_view item = list.substr(0, at);
    list = (at == std::string_view::npos)? std::string_view() : list.substr(at + 1);
    return item;
}

// Whether If-None-Match names this ETag (weak comparison, "*" names any)
static bool MatchesEtag(std::string_view header, std::string_view etag)
{
    while (!header.empty()) {
        std::string_view entry = TrimSpace(TakeItem(header, ','));
        if ((entry.size() >= 2) && (entry.substr(0, 2) == "W/")) entry.remove_prefix(2);
        if ((entry == "*") || (entry == etag)) return true;
    }
    return false;
}

// What an /avatar/ request asks for beyond the name
struct AvatarAsk {
    PictureFormat format;           // PICTURE_FORMATS: the picks as JSON
    bool negotiated;                // No extension: the format follows Accept
    PictureLook look;
};

static bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0') && (c <= '9'); });
}

// The query's size= (or s=), background= and radius= into look; NULL, or why the
// request cannot be served. Any other parameter is left alone, as Gravatar-style
// services do (d=, f=, r= and their long names included: every name has an avatar)
static const char *ParseQuery(std::string_view query, int maxSize, PictureLook &look, char (&why)[80])
{
    while (!query.empty()) {
        std::string_view value = TakeItem(query, '&');
        std::string_view key = TakeItem(value, '=');
        if ((key == "size") || (key == "s")) {
            if (!AllDigits(value)) return "size must be a whole number of pixels";
            if (value.size() > MAX_SIZE_DIGITS) return "size has too many digits";
            int size = 0;
            for (char c : value) size = size*10 + (c - '0');
            if ((size < LOOK_MIN_SIZE) || (size > maxSize)) {
                snprintf(why, sizeof(why), "size must be from %d to %d pixels", LOOK_MIN_SIZE, maxSize);
                return why;
            }
            look.size = size;
        }
        else if ((key == "background") && !ParseBackground(value, look)) return "background must be RRGGBB (hex) or transparent";
        else if ((key == "radius") && !ParseRadius(value, look)) return "radius must be a whole number from 0 to 50 (percent)";
    }
    return NULL;
}

const char *CheckAvatarAsk(std::string_view name, std::string_view query, int maxSize, PictureLook &look, char (&why)[80])
{
    const char *problem = CheckAvatarName(name);
    if (problem != NULL) return problem;
    return ParseQuery(query, maxSize, look, why);
}

// The style= of a query; false when it names no style served here
static bool FindStyle(const AvatarService &service, std::string_view query, int &style)
{
    while (!query.empty()) {
        std::string_view value = TakeItem(query, '&');
        if (TakeItem(value, '=') != "style") continue;
        for (size_t i = 0; i < service.styles.size(); i++) {
            if (service.styles[i].name == value) {
                style = (int)i;
                return true;
            }
        }
        return false;
    }
    return true;
}

bool AcceptsWebp(std::string_view accept)
{
    while (!accept.empty()) {
        std::string_view params = TakeItem(accept, ',');
        std::string_view range = TrimSpace(TakeItem(params, ';'));
        if (!SameText(range, "image/webp")) continue;
        // q=0 (0.0, 0.000) refuses it (RFC 9110, 12.4.2)
        size_t q = params.find("q=");
        if (q == std::string_view::npos) q = params.find("Q=");
        if (q == std::string_view::npos) return true;
        std::string_view weight = params.substr(q + 2);
        bool zero = !weight.empty() && (weight[0] == '0');
        for (size_t i = 1; zero && (i < weight.size()) && (weight[i] != ';') && (weight[i] != ' '); i++) zero = (weight[i] == '.') || (weight[i] == '0');
        return !zero;
    }
    return false;
}

uint64_t AvatarVariantKey(uint64_t combination, uint64_t combinations, PictureFormat format, const PictureLook &look, bool negotiated,
                          int style)
{
    uint64_t variant = (uint64_t)(look.size - 1);
    variant = variant*PICTURE_FORMATS + (uint64_t)format;
    variant = variant*2 + (negotiated? 1 : 0);
    variant = variant*(LOOK_MAX_RADIUS + 1) + (uint64_t)look.radius;
    uint64_t background = look.filled? ((1u << 24) | ((uint32_t)look.background.r << 16) | ((uint32_t)look.background.g << 8) | look.background.b) : 0;
    variant = (variant << 25) | background;
    const uint64_t VARIANTS = ((uint64_t)LOOK_MAX_SIZE*PICTURE_FORMATS*2*(LOOK_MAX_RADIUS + 1)) << 25;
    // The combination in the low digits: neighbouring keys are other avatars, which the cache spreads out
    if ((style == 0) && (combinations <= UINT64_MAX/VARIANTS)) return variant*combinations + combination;
    uint64_t parts[3] = { combination, variant, (uint64_t)style };
    return XXH3_64bits(parts, sizeof(parts));
}

// A file's trait name, as the batch's manifests and metadata give it
static std::string TraitOf(const std::vector<std::string> &names, int pick)
{
    return (pick >= 0)? TraitName(names[pick]) : "";
}

// The picks by choice name in the pack's order: body, eyes, nose, palette for the classic pack
static std::string PicksJson(const ServedStyle &style, const std::string &name, AvatarPicks picks)
{
    std::string json = "{\"name\":" + JsonString(name) + ",\"mappingVersion\":" + std::to_string(NAME_MAPPING_VERSION);
    const ArtPack &pack = *style.pack;
    for (size_t c = 0; c < pack.choices.size(); c++) {
        json += "," + JsonString(pack.choices[c].name) + ":" + JsonString(TraitOf(pack.choices[c].files, picks.pick[c]));
    }
    return json + ",\"style\":" + JsonString(style.name) + ",\"artPack\":\"" + style.digest + "\"}\n";
}

static std::shared_ptr<const std::string> RenderPicture(const ServedStyle &style, RenderBuffers &buffers, AvatarPicks picks,
                                                        PictureFormat format, const PictureLook &look)
{
    RenderAvatarPixels(*style.pack, picks, buffers.square.data());
    if (!EncodeLookedPicture(buffers.encoder, format, buffers.square.data(), AVATAR_SIZE, look, buffers.sized)) return nullptr;
    return std::make_shared<const std::string>((const char *)buffers.encoder.data, buffers.encoder.size);
}

// What the file name asks for: a picture format, or JSON (format PICTURE_FORMATS);
// the name's part is left in file. False without one of these endings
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

// Gravatar-style settings send an MD5 or SHA-256 in hex, in either case: one
// avatar for both spellings
static void LowerHashName(char *name, size_t length)
{
    if ((length != 32) && (length != 64)) return;
    for (size_t i = 0; i < length; i++) {
        if (!isxdigit((unsigned char)name[i])) return;
    }
    for (size_t i = 0; i < length; i++) name[i] = (char)tolower((unsigned char)name[i]);
}

// Every answer under /avatar/ may be read by a page of any origin (a canvas, a fetch)
static void AddAvatarHeaders(ServiceReply &reply, PictureFormat format, bool negotiated)
{
    AddReplyHeader(reply, "Access-Control-Allow-Origin", "*");
    if (negotiated) AddReplyHeader(reply, "Vary", "Accept");
    // An SVG opened by itself is a document: it must run nothing
    if (format == PICTURE_SVG) AddReplyHeader(reply, "Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
}

static ServiceReply AnswerAvatar(const AvatarService &service, RenderBuffers &buffers, const boost::urls::url_view &url,
                                 std::string_view file, std::string_view method, std::string_view ifNoneMatch, std::string_view accept)
{
    AvatarAsk ask = {};
    std::string_view encoded = file;
    ask.negotiated = !SplitExtension(encoded, ask.format);
    if (ask.negotiated) ask.format = (AcceptsWebp(accept) && PictureFormatAvailable(PICTURE_WEBP))? PICTURE_WEBP : PICTURE_PNG;
    bool json = (ask.format == PICTURE_FORMATS);
    // A "/" inside a name comes percent-encoded; a bare one is another path
    if (encoded.find('/') != std::string_view::npos) return TextReply(404, "not found: a name's \"/\" must be sent as %2F");
    boost::system::result<boost::urls::pct_string_view> checked = boost::urls::make_pct_string_view(encoded);
    if (!checked) return TextReply(400, "the name's percent-encoding is invalid");
    // Decoded on the stack: past MAX_NAME_BYTES it is refused anyway
    char decoded[MAX_NAME_BYTES + 1] = "";
    size_t length = checked->decoded_size();
    if (length > MAX_NAME_BYTES) return TextReply(400, "the name is longer than 256 bytes");
    boost::urls::decode_view chars = **checked;
    std::copy(chars.begin(), chars.end(), decoded);
    if (ask.negotiated) LowerHashName(decoded, length);
    std::string_view name(decoded, length);
    ask.look = PlainLook(std::min(ask.negotiated? DEFAULT_BARE_PIXELS : DEFAULT_AVATAR_PIXELS, service.maxSize));
    char invalid[80] = "";
    const char *why = CheckAvatarAsk(name, json? std::string_view() : std::string_view(url.encoded_query()), service.maxSize, ask.look, invalid);
    if (why != NULL) return TextReply(400, why);
    int styleIndex = service.defaultStyle;
    if (!FindStyle(service, url.encoded_query(), styleIndex)) {
        std::string why = "unknown style; the styles served here:";
        for (const ServedStyle &served : service.styles) why += " " + served.name;
        return TextReply(400, why.c_str());
    }
    const ServedStyle &style = service.styles[styleIndex];
    uint64_t combination = NamedAvatarCombination(name, style.counts, &style.pack->rules);
    AvatarPicks picks = PicksOfCombination(combination, style.counts);
    // Each format's and look's bytes differ, so each has its own strong ETag
    char etag[128] = "";
    if (json) snprintf(etag, sizeof(etag), "\"%d-%s-%llx-json\"", NAME_MAPPING_VERSION, style.digest.c_str(), (unsigned long long)combination);
    else {
        char background[12] = "";
        FormatBackground(ask.look, background);
        snprintf(etag, sizeof(etag), "\"%d-%s-%llx-%d-%s-%s-%d\"", NAME_MAPPING_VERSION, style.digest.c_str(), (unsigned long long)combination,
                 ask.look.size, PictureFormatName(ask.format), background, ask.look.radius);
    }

    ServiceReply reply = {};
    if (MatchesEtag(ifNoneMatch, etag)) reply.status = 304;
    else if (json) reply = ContentReply("application/json", std::make_shared<const std::string>(PicksJson(style, std::string(name), picks)));
    else {
        // The connection keeps the whole answer (headers and picture) under key; a hit is that answer
        uint64_t key = AvatarVariantKey(combination, style.combinations, ask.format, ask.look, ask.negotiated, styleIndex);
        size_t bytes = 0;
        if (FindCached(*service.cache, key, buffers.answer)) {
            reply.status = 200;
            reply.cached = true;
            bytes = buffers.answer.bytes.size() - buffers.answer.headLength;
        } else {
            std::shared_ptr<const std::string> picture = RenderPicture(style, buffers, picks, ask.format, ask.look);
            if (picture == nullptr) return TextReply(503, "the picture could not be encoded");
            reply = ContentReply(PictureContentType(ask.format), picture);
            bytes = picture->size();
        }
        reply.cacheKey = key;
        if (method == "GET") RecordPictureBytes(*service.metrics, (int)ask.format, bytes);
    }
    AddReplyHeader(reply, "ETag", etag);
    AddReplyHeader(reply, "Cache-Control", AVATAR_CACHE_CONTROL);
    if (reply.status == 304) AddReplyHeader(reply, "X-Content-Type-Options", "nosniff");
    AddAvatarHeaders(reply, ask.format, ask.negotiated);
    return reply;
}

ServiceReply AnswerRequest(const AvatarService &service, RenderBuffers &buffers, std::string_view method,
                           std::string_view target, std::string_view ifNoneMatch, std::string_view accept)
{
    boost::system::result<boost::urls::url_view> parsed = boost::urls::parse_origin_form(target);
    if (!parsed) return TextReply(400, "the request target is not a valid path (check its percent-encoding)");
    const boost::urls::url_view &url = *parsed;
    std::string_view path = url.encoded_path();

    static const std::string_view AVATAR_PREFIX = "/avatar/";
    bool avatar = (path.size() > AVATAR_PREFIX.size()) && (path.substr(0, AVATAR_PREFIX.size()) == AVATAR_PREFIX);
    const PageFile *page = FindPageFile(path);
    bool known = avatar || (page != NULL) || (path == "/healthz") || (path == "/metrics") || (path == "/styles.json");
    if (!known) return TextReply(404, "not found");
    if ((method != "GET") && (method != "HEAD")) {
        ServiceReply reply = TextReply(405, "method not allowed: use GET or HEAD");
        AddReplyHeader(reply, "Allow", "GET, HEAD");
        return reply;
    }
    if (avatar) return AnswerAvatar(service, buffers, url, path.substr(AVATAR_PREFIX.size()), method, ifNoneMatch, accept);
    if (path == "/healthz") return TextReply(200, "ok");
    if (path == "/styles.json") {
        std::string json = "{\"default\":" + JsonString(service.styles[service.defaultStyle].name) + ",\"styles\":[";
        for (size_t i = 0; i < service.styles.size(); i++) json += ((i > 0)? "," : "") + JsonString(service.styles[i].name);
        return ContentReply("application/json", std::make_shared<const std::string>(json + "]}\n"));
    }
    if (path == "/metrics") {
        ServiceReply reply = ContentReply("text/plain; version=0.0.4; charset=utf-8",
                                          std::make_shared<const std::string>(FormatMetrics(*service.metrics, *service.cache)));
        return reply;
    }
    ServiceReply reply = ContentReply(page->contentType, page->body);
    // The page and its script and style come from here and nowhere else
    AddReplyHeader(reply, "Content-Security-Policy", PAGE_SECURITY_POLICY);
    return reply;
}
