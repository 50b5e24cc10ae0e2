// What RFC 9112 has a server refuse in a request Beast's parser read, once its
// headers are in and before any body is read: where the request ends must be
// clear, or a proxy in front could see two requests where the server saw one.
#pragma once
#include <boost/beast/http.hpp>

struct Refusal {
    boost::beast::http::status status;
    const char *text;               // NULL: the request may go on
};

typedef boost::beast::http::request_parser<boost::beast::http::string_body> RequestParser;

Refusal CheckRequestHead(const RequestParser &parser);

// Expect: 100-continue, which HTTP/1.0 requests do not have (RFC 9110, 10.1.1)
bool ExpectsContinue(const boost::beast::http::request<boost::beast::http::string_body> &request);
