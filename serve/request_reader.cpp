/*
 * Turns the bytes a connection has buffered into its next step. The quick reader in request_head
 * is tried first, and only a head it hands over whole goes to a fresh Beast parser, after which
 * CheckRequestHead applies the Host and Transfer-Encoding rules. Read errors and refusals are
 * mapped to status codes and a one-line plain-text reply. The parser is reset on a quick-reader
 * refusal and built anew for each head it takes, so it never carries state from an earlier
 * request.
 */
#include "serve/request_reader.h"
#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include "serve/request_head.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

void StartRequestParser(std::optional<RequestParser> &parser)
{
    parser.emplace();
    parser->header_limit(2*HEADER_LIMIT);
    parser->body_limit(BODY_LIMIT);
}

// Where the request ends must be clear, or a proxy in front could see two
// requests where the server saw one
Refusal CheckRequestHead(const RequestParser &parser)
{
    const http::request<http::string_body> &request = parser.get();
    size_t hosts = request.count(http::field::host);
    // Beast gives version() as major times ten plus minor, so 11 is HTTP/1.1. An HTTP/1.0 request
    // may leave Host out, but two Host headers are refused in any version.
    if ((hosts > 1) || ((hosts == 0) && (request.version() >= 11))) return { http::status::bad_request, "a request needs exactly one Host header" };
    if ((hosts == 1) && !IsValidHost(request[http::field::host])) return { http::status::bad_request, "the Host header is not a valid host" };
    // Without Transfer-Encoding the body's end is given by Content-Length or there is no body, so
    // nothing is left to check.
    if (request.count(http::field::transfer_encoding) == 0) return { http::status::ok, NULL };
    if (request.version() < 11) return { http::status::bad_request, "Transfer-Encoding in an HTTP/1.0 request" };
    // Beast takes a body as chunked only when chunked is the last coding; anything else has no known end
    if (!parser.chunked()) return { http::status::bad_request, "the last transfer coding must be chunked" };
    // Every coding on every Transfer-Encoding line must be chunked. For example, "gzip, chunked"
    // passes the check above but is answered 501 here.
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
        // token_list splits the comma-separated list, and iequals ignores case, so "100-Continue"
        // also counts.
        for (auto expectation : http::token_list(field->value())) {
            if (beast::iequals(expectation, "100-continue")) return true;
        }
    }
    return false;
}

Refusal RefusalOfReadError(beast::error_code error)
{
    if (error == http::error::header_limit) return { http::status::request_header_fields_too_large, "request headers too large" };
    if (error == http::error::body_limit) return { http::status::payload_too_large, "request body too large" };
    // Closed, timed out (idle or too slow: the sweep cancels) or stopped: nothing to answer
    if ((error == http::error::end_of_stream) || (error == asio::error::operation_aborted) ||
        (error == asio::error::connection_reset) || (error == asio::error::eof)) return { http::status::ok, NULL };
    // Any other parser error, including the partial_message set by ReadBufferedRequest, is
    // answered 400.
    return { http::status::bad_request, "malformed request" };
}

ServiceReply RefusalReply(const Refusal &refusal)
{
    ServiceReply reply = {};
    reply.status = (int)refusal.status;
    AddReplyHeader(reply, "Content-Type", "text/plain; charset=utf-8");
    AddReplyHeader(reply, "X-Content-Type-Options", "nosniff");
    // refusal.text must not be NULL here: a refusal with no text is meant to close the connection
    // without an answer.
    reply.body = std::make_shared<const std::string>(std::string(refusal.text) + "\n");
    return reply;
}

RequestRead ReadBufferedRequest(const char *data, size_t size, HeadScan &scan, std::optional<RequestParser> &parser)
{
    RequestRead read = {};
    // scan lets a head that arrives over several reads be judged from where the last call stopped.
    HeadVerdict verdict = ReadRequestHead(data, size, HEADER_LIMIT, read.head, scan);
    read.step = READ_REFUSED;
    // A refusal names no earlier request
    if ((verdict == HEAD_MALFORMED) || (verdict == HEAD_TOO_LARGE) || (verdict == HEAD_TARGET_TOO_LONG)) parser.reset();
    if (verdict == HEAD_MALFORMED) read.refusal = { http::status::bad_request, read.head.why };
    else if (verdict == HEAD_TOO_LARGE) read.refusal = { http::status::request_header_fields_too_large, "request headers too large" };
    else if (verdict == HEAD_TARGET_TOO_LONG) read.refusal = { http::status::uri_too_long, "request target too long" };
    else if (verdict == HEAD_INCOMPLETE) read.step = READ_MORE;
    else if (verdict == HEAD_SIMPLE) read.step = READ_SIMPLE;
    // HEAD_INCOMPLETE and HEAD_SIMPLE leave with their own step, and every refusal leaves with
    // READ_REFUSED. Only HEAD_OTHER goes on to the parser.
    if (verdict != HEAD_OTHER) return read;

    // The head (all of it read) is not a common one: Beast's parser decides what RFC 9112 asks of it
    StartRequestParser(parser);
    beast::error_code error;
    // Only the head's bytes are given, so any body stays in the caller's buffer. used reports how
    // many bytes the parser consumed.
    read.used = parser->put(asio::const_buffer(data, read.head.length), error);
    // If put consumed the head without the parser seeing its end, the read counts as partial and
    // is refused as malformed.
    if (!error && !parser->is_header_done()) error = http::error::partial_message;
    if (error) {
        read.refusal = RefusalOfReadError(error);
        return read;
    }
    read.refusal = CheckRequestHead(*parser);
    if (read.refusal.text == NULL) read.step = READ_PARSED;
    return read;
}
