/*
 * Builds the bytes of an HTTP answer in two parts. ComposeAnswer makes the part no request
 * changes: Server, the reply's headers, Content-Length, the blank line and the body. PrepareAnswer
 * composes that part only for replies that did not come from the cache, and stores 200s that carry
 * a key. FormatStatusLines writes the per-request front (status line, Date, Connection) into a
 * buffer of at most STATUS_LINES_MAX bytes, with the Date text formatted at most once a second on
 * each thread.
 */
#include "serve/wire_answer.h"
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <ostream>
#include <boost/beast/http/status.hpp>

static void AppendHeader(std::string &bytes, std::string_view name, std::string_view value)
{
    bytes.append(name);
    bytes.append(": ");
    bytes.append(value);
    bytes.append("\r\n");
}

void ComposeAnswer(const ServiceReply &reply, WholeAnswer &answer)
{
    std::string &bytes = answer.bytes;
    bytes.clear();
    AppendHeader(bytes, "Server", "vormikx64-serve");
    for (int i = 0; i < reply.headerCount; i++) {
        const ReplyHeader &header = reply.headers[i];
        // Each header's value is a slice of the shared reply.text, taken from its at and length,
        // so no header text is copied before it is appended.
        AppendHeader(bytes, header.name, std::string_view(reply.text + header.at, header.length));
    }
    // A reply without a body counts as length 0, so a non-304 answer still says Content-Length: 0.
    size_t length = (reply.body != nullptr)? reply.body->size() : 0;
    // A 304 has no body, and says nothing of the length of the one it stands for
    if (reply.status != 304) {
        char digits[24] = "";
        snprintf(digits, sizeof(digits), "%zu", length);
        AppendHeader(bytes, "Content-Length", digits);
    }
    bytes.append("\r\n");
    // headLength is the offset just past the blank line, where the body's first byte will go.
    answer.headLength = bytes.size();
    if ((reply.status != 304) && (length > 0)) bytes.append(*reply.body);
}

void PrepareAnswer(const AvatarService &service, const ServiceReply &reply, WholeAnswer &answer)
{
    // A cached reply's answer is already filled as the service left it, so nothing is composed or
    // stored again.
    if (reply.cached) return;
    ComposeAnswer(reply, answer);
    // Only 200 answers with a nonzero key are kept; errors and 304s are composed for this one
    // request.
    if ((reply.cacheKey != 0) && (reply.status == 200)) StoreCached(*service.cache, reply.cacheKey, answer);
}

// "Date: <IMF-fixdate>\r\n" of now (RFC 9110, 5.6.7)
static const char *DateLine(size_t &length)
{
    static const char *DAYS[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char *MONTHS[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    // These statics are per thread, so each thread reformats only when time() reaches a new
    // second, and no thread ever reads text another thread is writing.
    static thread_local time_t formatted = -1;
    static thread_local char text[48] = "";
    static thread_local size_t textLength = 0;
    time_t now = time(NULL);
    if (now != formatted) {
        struct tm utc = {};
        gmtime_r(&now, &utc);
        int written = snprintf(text, sizeof(text), "Date: %s, %02d %s %04d %02d:%02d:%02d GMT\r\n", DAYS[utc.tm_wday], utc.tm_mday,
                               MONTHS[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
        // A failed snprintf leaves the length at 0, so the Date line is then simply left out.
        textLength = (written > 0)? (size_t)written : 0;
        formatted = now;
    }
    length = textLength;
    return text;
}

static size_t Put(char *out, size_t at, std::string_view text)
{
    // Each copy is cut to what is left of STATUS_LINES_MAX. Once at reaches the limit, every later
    // Put copies nothing and returns at unchanged, so the output is cut short rather than overrun.
    size_t room = (at < STATUS_LINES_MAX)? STATUS_LINES_MAX - at : 0;
    size_t length = (text.size() < room)? text.size() : room;
    memcpy(out + at, text.data(), length);
    return at + length;
}

size_t FormatStatusLines(char *out, int status, int version, bool keepAlive)
{
    // Any code that is not three digits becomes 500, so the digits below are always valid; for
    // example, 404 gives '4', '0', '4' and a space.
    if ((status < 100) || (status > 999)) status = 500;
    char code[4] = { (char)('0' + status/100), (char)('0' + status/10%10), (char)('0' + status%10), ' ' };
    size_t at = Put(out, 0, "HTTP/1.1 ");
    at = Put(out, at, std::string_view(code, 4));
    boost::beast::string_view reason = boost::beast::http::obsolete_reason((boost::beast::http::status)status);
    at = Put(out, at, std::string_view(reason.data(), reason.size()));
    at = Put(out, at, "\r\n");
    size_t dateLength = 0;
    const char *date = DateLine(dateLength);
    at = Put(out, at, std::string_view(date, dateLength));
    // HTTP/1.1 keeps a connection unless told; HTTP/1.0 closes it unless told
    if (!keepAlive) at = Put(out, at, "Connection: close\r\n");
    else if (version < 11) at = Put(out, at, "Connection: keep-alive\r\n");
    return at;
}
