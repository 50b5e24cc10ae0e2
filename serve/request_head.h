// The common request read without Beast's parser: GET or HEAD, HTTP/1.1, one
// valid Host, plain header lines and no body. Anything else, or anything odd, is
// left to Beast's parser, which refuses what it must (RFC 9112): a head is only
// taken here when Beast would take it as it stands.
#pragma once
#include <stddef.h>
#include <string>
#include <string_view>

enum HeadVerdict {
    HEAD_INCOMPLETE,    // No blank line yet: read more
    HEAD_SIMPLE,        // Read: head holds it
    HEAD_OTHER,         // Whole (head.length bytes), for Beast's parser
    HEAD_MALFORMED,     // Not a request whatever follows: 400 at once, head.why says why
    HEAD_TOO_LARGE,     // No end within the limit: 431
    HEAD_TARGET_TOO_LONG,   // Not even the request line within the limit: 414
};

struct RequestHead {
    std::string_view method;        // "GET" or "HEAD"
    std::string_view target;
    std::string_view ifNoneMatch;   // "" when absent
    std::string_view accept;        // "" when absent
    size_t length;                  // Bytes of the head, blank line included
    const char *why;                // For HEAD_MALFORMED
    bool close;                     // Connection: close
};

// How far a head still without its end has been read, so that the next read
// goes on from there: a head trickled in a byte at a time is not scanned again
// from its first byte at every read. Zeroed: nothing read yet.
struct HeadScan {
    size_t at;                      // Bytes judged
    size_t lineStart;               // Where the line being read starts
    bool odd;                       // An odd byte seen: the head is Beast's
};

// Reads the head at the start of data (size bytes), which may hold at most
// limit bytes, however they arrive. Lines must end in CRLF and no field line
// may be folded; the request line is checked as soon as it is whole. The views
// point into data. scan is where the last call on the same bytes stopped; it is
// zeroed again once the verdict is other than HEAD_INCOMPLETE.
HeadVerdict ReadRequestHead(const char *data, size_t size, size_t limit, RequestHead &head, HeadScan &scan);

// Bytes of the empty lines (CRLF) before a request, which a server ignores (RFC 9112, 2.2)
size_t EmptyLinesBefore(const char *data, size_t size);

// The origin form (path and query) of an absolute-form target of an http or
// https URI ("http://host/a?b" gives "/a?b"); "" when target is not one.
std::string OriginFormOf(std::string_view target);

// Whether a Host header's value is a host (with an optional port), as RFC 9112 asks.
bool IsValidHost(std::string_view value);

// Whether text equals lower (written in lower case) ignoring ASCII case, as header names and tokens compare.
bool SameText(std::string_view text, std::string_view lower);
// value without the spaces and tabs around it
std::string_view TrimSpace(std::string_view value);
