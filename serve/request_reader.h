// What the server makes of a request that the quick reader (request_head)
// leaves to Boost.Beast's parser, apart from the socket: the parser's limits,
// the checks once its headers are in and the answer to a read that failed.
// The connection code and the HTTP fuzz target both go through these.
#pragma once
#include <optional>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include "serve/avatar_service.h"
#include "serve/request_head.h"

#define HEADER_LIMIT 8192       // Request line and headers, from the request's first byte; past this: 431
#define BODY_LIMIT 16384        // No route takes a body; a small one is read and ignored
#define READ_ROOM 4096          // Bytes asked of the socket at a time

typedef boost::beast::http::request_parser<boost::beast::http::string_body> RequestParser;

struct Refusal {
    boost::beast::http::status status;
    const char *text;           // NULL: the request may go on
};

// A new parser with the server's limits, in place of the last one. It is given
// only whole heads, already held to HEADER_LIMIT, so its own limit never bites.
void StartRequestParser(std::optional<RequestParser> &parser);

// What the bytes a connection has read so far ask of it
enum ReadStep {
    READ_MORE,          // No whole head yet: read more
    READ_REFUSED,       // Answer the refusal (none when its text is NULL) and close
    READ_SIMPLE,        // head holds a common request: answer it
    READ_PARSED,        // The parser took the head (used bytes): its body, if any, comes next
};

struct RequestRead {
    ReadStep step;
    RequestHead head;           // READ_SIMPLE
    Refusal refusal;            // READ_REFUSED
    size_t used;                // READ_PARSED
};

// The next request at the start of data (size bytes, empty lines before it
// already dropped): the quick reader takes the common ones, Beast's parser
// (started afresh in parser) the rest. scan carries the quick reader's place
// from one read of the same request to the next.
RequestRead ReadBufferedRequest(const char *data, size_t size, HeadScan &scan, std::optional<RequestParser> &parser);

// What RFC 9112 has a server refuse once the headers are in, before any body is read.
Refusal CheckRequestHead(const RequestParser &parser);

// Expect: 100-continue, which HTTP/1.0 requests do not have (RFC 9110, 10.1.1)
bool ExpectsContinue(const boost::beast::http::request<boost::beast::http::string_body> &request);

// The answer to a read that failed with error, or a NULL text when the
// connection just closes (the client closed, timed out or the server stops).
Refusal RefusalOfReadError(boost::beast::error_code error);

// The one-line plain-text answer of a refusal.
ServiceReply RefusalReply(const Refusal &refusal);
