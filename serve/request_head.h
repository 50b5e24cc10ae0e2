// The common request read without Beast's parser: GET or HEAD, HTTP/1.1, one
// valid Host, plain header lines and no body. Anything else, or anything odd, is
// left to Beast's parser, which refuses what it must (RFC 9112): a head is only
// taken here when Beast would take it as it stands.
#pragma once
#include <stddef.h>
#include <string_view>

enum HeadVerdict {
    HEAD_INCOMPLETE,    // No blank line yet: read more
    HEAD_SIMPLE,        // Read: head holds it
    HEAD_OTHER,         // For Beast's parser
};

struct RequestHead {
    std::string_view method;        // "GET" or "HEAD"
    std::string_view target;
    std::string_view ifNoneMatch;   // "" when absent
    std::string_view accept;        // "" when absent
    size_t length;                  // Bytes of the head, blank line included
    bool close;                     // Connection: close
};

// Reads the head at the start of data (size bytes); past limit bytes without
// its end it is Beast's (which answers 431). The views point into data.
HeadVerdict ReadRequestHead(const char *data, size_t size, size_t limit, RequestHead &head);

// Whether a Host header's value is a host (with an optional port), as RFC 9112 asks.
bool IsValidHost(std::string_view value);

// Whether text equals lower (written in lower case) ignoring ASCII case, as header names and tokens compare.
bool SameText(std::string_view text, std::string_view lower);
// value without the spaces and tabs around it
std::string_view TrimSpace(std::string_view value);
