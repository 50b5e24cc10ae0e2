/*
 * Reads an HTTP request head straight from the received bytes for the quick path, and holds small
 * helpers the other reader shares. ScanHead finds where the head ends across repeated calls,
 * keeping its progress in HeadScan, and refuses what no reader may take: bare CR or LF, folded
 * lines, a malformed request line, a head past the limit. ReadRequestHead then keeps only a plain
 * GET or HEAD over HTTP/1.1 with an origin-form target and a small set of known headers, filling
 * RequestHead with views into the caller's bytes. Any other head comes back as HEAD_OTHER, for
 * Beast's parser.
 */
#include "serve/request_head.h"
#include <ctype.h>
#include <string.h>
#include <boost/url/parse.hpp>
#include <boost/url/scheme.hpp>

static bool IsTokenChar(unsigned char c)
{
    // The c != 0 test matters because strchr also finds the string's terminating NUL, which would
    // otherwise pass as a token character.
    return ((c >= '0') && (c <= '9')) || ((c >= 'a') && (c <= 'z')) || ((c >= 'A') && (c <= 'Z')) || ((c != 0) && (strchr("!#$%&'*+-.^_`|~", c) != NULL));
}

// What a header line may hold here: printable ASCII and tabs (no obs-text, no controls)
static bool IsPlainChar(unsigned char c)
{
    return (c == '\t') || ((c >= 0x20) && (c < 0x7f));
}

bool SameText(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        // Only text is lowered, so lower must already be all lower case: "Host" matches "host",
        // but nothing matches "Host" as lower.
        if ((c >= 'A') && (c <= 'Z')) c = (char)(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

std::string_view TrimSpace(std::string_view value)
{
    while (!value.empty() && ((value.front() == ' ') || (value.front() == '\t'))) value.remove_prefix(1);
    while (!value.empty() && ((value.back() == ' ') || (value.back() == '\t'))) value.remove_suffix(1);
    return value;
}

bool IsValidHost(std::string_view value)
{
    boost::system::result<boost::urls::authority_view> host = boost::urls::parse_authority(value);
    // parse_authority accepts host with an optional port; an authority with userinfo, such as
    // "a@b", is refused.
    return host && !host->has_userinfo();
}

// method SP target SP HTTP/1.x (RFC 9112, 3), the target visible ASCII:
// anything else is no request at all, whatever follows
static bool IsRequestLine(std::string_view line)
{
    size_t space = line.find(' ');
    // A space at 0 means an empty method; no space at all means no target.
    if ((space == 0) || (space == std::string_view::npos)) return false;
    for (size_t i = 0; i < space; i++) if (!IsTokenChar((unsigned char)line[i])) return false;
    size_t second = line.find(' ', space + 1);
    // Two spaces in a row mean an empty target and are refused, like a missing version.
    if ((second == space + 1) || (second == std::string_view::npos)) return false;
    // Target bytes must be visible ASCII: controls, space, DEL and bytes above 0x7f are refused.
    for (size_t i = space + 1; i < second; i++) if (((unsigned char)line[i] <= 0x20) || ((unsigned char)line[i] >= 0x7f)) return false;
    std::string_view version = line.substr(second + 1);
    // The versions this server speaks; a request in any other is refused as it arrives
    return (version == "HTTP/1.1") || (version == "HTTP/1.0");
}

static HeadVerdict Malformed(RequestHead &head, const char *why)
{
    head.why = why;
    return HEAD_MALFORMED;
}

// Where the head ends (after its blank line), counted from the request's first
// byte; what no reader may take is refused here, for both readers alike. An
// odd byte (a control, obs-text) makes the head Beast's.
static HeadVerdict ScanHead(const char *data, size_t size, size_t limit, RequestHead &head, HeadScan &scan)
{
    size_t end = (size < limit)? size : limit;
    for (size_t i = scan.at; i < end; i++) {
        unsigned char c = (unsigned char)data[i];
        if (c == '\r') {
            // A CR that is the last byte received cannot be judged yet; it is left for the next
            // call, through scan.at.
            if ((i + 1 < size) && (data[i + 1] != '\n')) return Malformed(head, "malformed request: a CR without LF");
        } else if (c == '\n') {
            // A line end a proxy may read otherwise: refused, not guessed
            if ((i == 0) || (data[i - 1] != '\r')) return Malformed(head, "malformed request: a line ends without CR");
            // i - 1 is the line's CR, so the line is taken without its CRLF.
            std::string_view line(data + scan.lineStart, i - 1 - scan.lineStart);
            if ((scan.lineStart == 0) && !IsRequestLine(line)) return Malformed(head, "malformed request line");
            // "GET / HTTP/1.1\r\nHost: a\r\n\r\n" ends at its final LF, giving a length of 16 + 9
            // + 2 = 27.
            if ((scan.lineStart > 0) && line.empty()) {
                head.length = i + 1;
                return scan.odd? HEAD_OTHER : HEAD_SIMPLE;
            }
            scan.lineStart = i + 1;
        } else if ((i == scan.lineStart) && (scan.lineStart > 0) && ((c == ' ') || (c == '\t'))) {
            // A header line that starts with a space or tab continues the previous line, and is
            // refused instead of joined.
            return Malformed(head, "malformed request: a folded header line");
        } else if (!IsPlainChar(c)) {
            // An odd byte is not refused here; it only makes the head go to Beast's reader once it
            // is complete.
            scan.odd = true;
        }
    }
    if (size < limit) {
        // A CR at the very end is judged again once its next byte is in
        scan.at = ((end > 0) && (data[end - 1] == '\r'))? end - 1 : end;
        return HEAD_INCOMPLETE;
    }
    // The limit was reached without a blank line: still on the first line means the target is too
    // long, otherwise the whole head is too large.
    return (scan.lineStart == 0)? HEAD_TARGET_TOO_LONG : HEAD_TOO_LARGE;
}

size_t EmptyLinesBefore(const char *data, size_t size)
{
    size_t at = 0;
    while ((at + 1 < size) && (data[at] == '\r') && (data[at + 1] == '\n')) at += 2;
    return at;
}

std::string OriginFormOf(std::string_view target)
{
    boost::system::result<boost::urls::url_view> parsed = boost::urls::parse_absolute_uri(target);
    if (!parsed) return "";
    boost::urls::scheme scheme = parsed->scheme_id();
    if (((scheme != boost::urls::scheme::http) && (scheme != boost::urls::scheme::https)) || !parsed->has_authority()) return "";
    std::string origin(parsed->encoded_path());
    if (origin.empty()) origin = "/";
    if (parsed->has_query()) origin += "?" + std::string(parsed->encoded_query());
    return origin;
}

HeadVerdict ReadRequestHead(const char *data, size_t size, size_t limit, RequestHead &head, HeadScan &scan)
{
    HeadVerdict verdict = ScanHead(data, size, limit, head, scan);
    // Once a verdict is reached the scan starts over, so the next request on the same connection
    // is scanned from its own first byte.
    if (verdict != HEAD_INCOMPLETE) scan = HeadScan{};
    if (verdict != HEAD_SIMPLE) return verdict;
    // method, target, ifNoneMatch and accept are views into data, valid only while the caller
    // keeps those bytes in place.
    std::string_view all(data, head.length);
    size_t lineEnd = all.find("\r\n");
    std::string_view line = all.substr(0, lineEnd);
    // The method is matched case-sensitively, so "get" is left to Beast.
    if (line.substr(0, 4) == "GET ") head.method = line.substr(0, 3);
    else if (line.substr(0, 5) == "HEAD ") head.method = line.substr(0, 4);
    else return HEAD_OTHER;
    line.remove_prefix(head.method.size() + 1);
    size_t space = line.find(' ');
    // HTTP/1.0 and absolute-form targets below are left to Beast.
    if ((space == std::string_view::npos) || (line.substr(space + 1) != "HTTP/1.1")) return HEAD_OTHER;
    head.target = line.substr(0, space);
    if (head.target.empty() || (head.target.front() != '/')) return HEAD_OTHER;
    for (char c : head.target) if ((unsigned char)c <= ' ') return HEAD_OTHER;

    int hosts = 0;
    bool conditional = false;
    bool accepting = false;
    head.ifNoneMatch = std::string_view();
    head.accept = std::string_view();
    head.close = false;
    size_t at = lineEnd + 2;
    for (;;) {
        // ScanHead has checked that every LF follows a CR and that the head ends in a blank line,
        // so this search finds a CRLF before the empty field ends the loop.
        size_t stop = all.find("\r\n", at);
        std::string_view field = all.substr(at, stop - at);
        at = stop + 2;
        if (field.empty()) break;
        size_t colon = field.find(':');
        if ((colon == std::string_view::npos) || (colon == 0)) return HEAD_OTHER;
        std::string_view name = field.substr(0, colon);
        for (char c : name) if (!IsTokenChar((unsigned char)c)) return HEAD_OTHER;
        std::string_view value = TrimSpace(field.substr(colon + 1));
        if (SameText(name, "host")) {
            // A second or invalid Host goes to Beast, whose head check refuses it.
            if ((++hosts > 1) || !IsValidHost(value)) return HEAD_OTHER;
        } else if (SameText(name, "if-none-match")) {
            // Several lines are one list: Beast's reading of them decides
            if (conditional) return HEAD_OTHER;
            conditional = true;
            head.ifNoneMatch = value;
        } else if (SameText(name, "accept")) {
            if (accepting) return HEAD_OTHER;
            accepting = true;
            head.accept = value;
        } else if (SameText(name, "connection")) {
            // The value is taken as a whole, so a list such as "keep-alive, Upgrade" goes to
            // Beast.
            if (SameText(value, "close")) head.close = true;
            else if (!SameText(value, "keep-alive")) return HEAD_OTHER;
        } else if (SameText(name, "content-length") || SameText(name, "transfer-encoding") || SameText(name, "expect") ||
                   SameText(name, "upgrade")) {
            // These headers mean a body, an interim answer or a protocol switch, none of which the
            // quick path handles.
            return HEAD_OTHER;
        }
    }
    // A head with no Host goes to Beast, which refuses it for HTTP/1.1.
    return (hosts == 1)? HEAD_SIMPLE : HEAD_OTHER;
}
