#include "serve/request_head.h"
#include <string.h>
#include <boost/url/parse.hpp>

static bool IsTokenChar(unsigned char c)
{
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
    return host && !host->has_userinfo();
}

// Where the head ends (after its blank line), 0 while it has not come; an odd
// byte (a control, a bare CR or LF, obs-text) makes it Beast's at once
static HeadVerdict FindHeadEnd(const char *data, size_t size, size_t limit, size_t &end)
{
    size_t scan = (size < limit)? size : limit;
    for (size_t i = 0; i < scan; i++) {
        unsigned char c = (unsigned char)data[i];
        if (c == '\n') {
            if ((i == 0) || (data[i - 1] != '\r')) return HEAD_OTHER;
            if ((i >= 3) && (data[i - 2] == '\n')) {
                end = i + 1;
                return HEAD_SIMPLE;
            }
        } else if (c == '\r') {
            if ((i + 1 < size) && (data[i + 1] != '\n')) return HEAD_OTHER;
        } else if (!IsPlainChar(c)) return HEAD_OTHER;
    }
    return (size >= limit)? HEAD_OTHER : HEAD_INCOMPLETE;
}

HeadVerdict ReadRequestHead(const char *data, size_t size, size_t limit, RequestHead &head)
{
    size_t end = 0;
    HeadVerdict verdict = FindHeadEnd(data, size, limit, end);
    if (verdict != HEAD_SIMPLE) return verdict;
    std::string_view all(data, end);
    size_t lineEnd = all.find("\r\n");
    std::string_view line = all.substr(0, lineEnd);
    if (line.substr(0, 4) == "GET ") head.method = line.substr(0, 3);
    else if (line.substr(0, 5) == "HEAD ") head.method = line.substr(0, 4);
    else return HEAD_OTHER;
    line.remove_prefix(head.method.size() + 1);
    size_t space = line.find(' ');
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
            if (SameText(value, "close")) head.close = true;
            else if (!SameText(value, "keep-alive")) return HEAD_OTHER;
        } else if (SameText(name, "content-length") || SameText(name, "transfer-encoding") || SameText(name, "expect") ||
                   SameText(name, "upgrade")) {
            return HEAD_OTHER;
        }
    }
    if (hosts != 1) return HEAD_OTHER;
    head.length = end;
    return HEAD_SIMPLE;
}
