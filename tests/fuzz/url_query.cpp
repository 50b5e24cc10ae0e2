// A request target (and its Accept and If-None-Match) through the service's
// routes: percent-decoding, names, the query, the extension-less form and the
// lower-casing of hashes. A name is served only when it is valid UTF-8 without
// NUL of 1 to 256 bytes, and every answer is one docs/server.md lists.
//
// Input: the target, then on the following lines Accept and If-None-Match.
#include <stdint.h>
#include <string>
#include <string_view>
#include <boost/json/value.hpp>
#include "avatar/name_picks.h"
#include "tests/fuzz/support/fuzz_service.h"
#include "tests/fuzz/support/text_checks.h"

static std::string_view TakeLine(std::string_view &text)
{
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = (end == std::string_view::npos)? std::string_view() : text.substr(end + 1);
    return line;
}

static bool EndsWith(std::string_view text, std::string_view end)
{
    return (text.size() >= end.size()) && (text.substr(text.size() - end.size()) == end);
}

// The header's value of a reply, "" when it has none
static std::string_view ReplyHeaderValue(const ServiceReply &reply, std::string_view name)
{
    for (int i = 0; i < reply.headerCount; i++) {
        if (name == reply.headers[i].name) return std::string_view(reply.text + reply.headers[i].at, reply.headers[i].length);
    }
    return "";
}

static bool IsHashName(std::string_view name)
{
    if ((name.size() != 32) && (name.size() != 64)) return false;
    for (char c : name) if (!isxdigit((unsigned char)c)) return false;
    return true;
}

// What a served name must be, read from the target here rather than by the service
static void CheckServedName(FuzzService &fuzz, std::string_view target, std::string_view accept, const ServiceReply &reply)
{
    std::string_view path = target.substr(0, target.find('?'));
    std::string_view file = path.substr(8);
    bool json = EndsWith(file, ".json");
    bool extension = json || EndsWith(file, ".png") || EndsWith(file, ".webp") || EndsWith(file, ".svg");
    if (extension) file = file.substr(0, file.rfind('.'));
    std::string name;
    FUZZ_CHECK(file.find('/') == std::string_view::npos);
    FUZZ_CHECK(PercentDecode(file, name));
    FUZZ_CHECK(!name.empty() && (name.size() <= MAX_NAME_BYTES));
    FUZZ_CHECK(IsUtf8(name) && (name.find('\0') == std::string::npos));
    if (json && (reply.status == 200)) {
        boost::json::value picks;
        FUZZ_CHECK(ParseJson(*reply.body, picks));
        FUZZ_CHECK(picks.is_object() && picks.as_object().contains("name"));
        FUZZ_CHECK(picks.as_object().at("name") == boost::json::value(name));
    }
    // A hash in capitals is the same avatar as in small letters, in the same format
    if (!extension && IsHashName(name) && (reply.status == 200)) {
        std::string lower = "/avatar/";
        for (char c : name) lower += (char)tolower((unsigned char)c);
        lower.append(target.substr(path.size()));
        ServiceReply again = AnswerRequest(fuzz.service, fuzz.buffers, "GET", lower, "", accept);
        FUZZ_CHECK(again.status == 200);
        FUZZ_CHECK(ReplyHeaderValue(again, "ETag") == ReplyHeaderValue(reply, "ETag"));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzService &fuzz = SharedFuzzService();
    std::string_view input((const char *)data, size);
    std::string target(TakeLine(input));
    std::string accept(TakeLine(input));
    std::string ifNoneMatch(TakeLine(input));
    ServiceReply reply = AnswerRequest(fuzz.service, fuzz.buffers, "GET", target, ifNoneMatch, accept);
    int status = reply.status;
    FUZZ_CHECK((status == 200) || (status == 304) || (status == 400) || (status == 404));
    bool served = (status == 200) || (status == 304);
    if (served && (target.compare(0, 8, "/avatar/") == 0)) CheckServedName(fuzz, target, accept, reply);
    std::string wire = WireAnswer(fuzz, reply, false, 11, true);
    FUZZ_CHECK(IsWholeAnswer(wire, status, false, true));
    return 0;
}
