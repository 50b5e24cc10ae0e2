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

#define HEADER_LIMIT 8192       // Request line and headers, from the request's first byte; past this: 431
#define BODY_LIMIT 16384        // No route takes a body; a small one is read and ignored
#define READ_ROOM 4096          // Bytes asked of the socket at a time

typedef boost::beast::http::request_parser<boost::beast::http::string_body> RequestParser;

struct Refusal {
    boost::beast::http::status status;
    const char *text;           // NULL: the request may go on
};

// A new parser with the server's limits, in place of the last one.
void StartRequestParser(std::optional<RequestParser> &parser);

// What RFC 9112 has a server refuse once the headers are in, before any body is read.
Refusal CheckRequestHead(const RequestParser &parser);

// Expect: 100-continue, which HTTP/1.0 requests do not have (RFC 9110, 10.1.1)
bool ExpectsContinue(const boost::beast::http::request<boost::beast::http::string_body> &request);

// The answer to a read that failed with error, or a NULL text when the
// connection just closes (the client closed, timed out or the server stops).
Refusal RefusalOfReadError(boost::beast::error_code error);

// The one-line plain-text answer of a refusal.
ServiceReply RefusalReply(const Refusal &refusal);
