/*
 * Checks a request head that Beast's parser has read for what must be refused before any body is
 * read, and tells whether the client waits for an interim 100 Continue. Each Refusal carries the
 * status to answer with, and a NULL text when the request may go on.
 */
#include "serve/parsed_request.h"
#include "serve/request_head.h"

namespace beast = boost::beast;
namespace http = boost::beast::http;

Refusal CheckRequestHead(const RequestParser &parser)
{
    const http::request<http::string_body> &request = parser.get();
    size_t hosts = request.count(http::field::host);
    // More than one Host is always refused; a missing Host is refused only from HTTP/1.1 on, so an
    // HTTP/1.0 request without one passes.
    if ((hosts > 1) || ((hosts == 0) && (request.version() >= 11))) return { http::status::bad_request, "a request needs exactly one Host header" };
    if ((hosts == 1) && !IsValidHost(request[http::field::host])) return { http::status::bad_request, "the Host header is not a valid host" };
    // Without Transfer-Encoding the body, if any, is framed by Content-Length, which the parser
    // handles.
    if (request.count(http::field::transfer_encoding) == 0) return { http::status::ok, NULL };
    if (request.version() < 11) return { http::status::bad_request, "Transfer-Encoding in an HTTP/1.0 request" };
    // Beast takes a body as chunked only when chunked is the last coding; anything else has no known end
    if (!parser.chunked()) return { http::status::bad_request, "the last transfer coding must be chunked" };
    // Every coding in every Transfer-Encoding line must be chunked: "gzip, chunked" passes the
    // parser's chunked test above but is answered 501 here.
    auto codings = request.equal_range(http::field::transfer_encoding);
    for (auto field = codings.first; field != codings.second; field++) {
        for (auto coding : http::token_list(field->value())) {
            if (!beast::iequals(coding, "chunked")) return { http::status::not_implemented, "only the chunked transfer coding is supported" };
        }
    }
    return { http::status::ok, NULL };
}

bool ExpectsContinue(const http::request<http::string_body> &request)
{
    if (request.version() < 11) return false;
    auto expectations = request.equal_range(http::field::expect);
    for (auto field = expectations.first; field != expectations.second; field++) {
        // token_list splits comma lists, and the comparison ignores case, so "foo, 100-Continue"
        // counts.
        for (auto expectation : http::token_list(field->value())) {
            if (beast::iequals(expectation, "100-continue")) return true;
        }
    }
    return false;
}
