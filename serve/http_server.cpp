#include "serve/http_server.h"
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <time.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <systemd/sd-daemon.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

#define HEADER_LIMIT 8192       // Request line and headers; past this: 431
#define BODY_LIMIT 16384        // No route takes a body; a small one is read and ignored
#define WRITE_SECONDS 30        // A client that does not read its answer is dropped
#define STOP_SECONDS 5          // Longest wait for requests in flight at a stop
#define LINGER_SECONDS 2        // Longest wait for a client to close once the server has closed its side

struct Server {
    asio::io_context *io;
    tcp::acceptor *acceptor;
    const AvatarService *service;
    std::vector<RenderBuffers> buffers;     // One per thread
    std::atomic<int> inFlight;
    std::atomic<bool> stopping;
    int idleSeconds;
    bool accessLog;
};

struct Session {
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    // The body is sent from the reply's own bytes (often the cache's), not copied
    http::response<http::span_body<const char>> response;
    http::response<http::empty_body> interim;      // 100 Continue
    std::shared_ptr<const std::string> body;
    std::chrono::steady_clock::time_point started;
    Server *server;
    explicit Session(tcp::socket &&socket) : stream(std::move(socket)), server(NULL) {}
};

typedef std::shared_ptr<Session> SessionRef;

// Which of the server's render buffers this thread uses
static thread_local int threadIndex = 0;

static void ReadRequest(SessionRef session);

// Reads and drops what the client still sends until it closes too (or the linger time is over)
static void Drain(SessionRef session)
{
    session->stream.async_read_some(session->buffer.prepare(4096), [session](beast::error_code error, size_t) {
        if (error) return session->stream.close();
        Drain(session);
    });
}

// Half-closes first: closing with unread bytes from the client would reset the
// connection, and the client could lose the answer just sent (RFC 9112, 9.6)
static void Close(SessionRef session)
{
    beast::error_code ignored;
    session->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    session->buffer.clear();
    session->stream.expires_after(std::chrono::seconds(LINGER_SECONDS));
    Drain(session);
}

// IMF-fixdate of now (RFC 9110, 5.6.7): formatted at most once a second by each thread
static const char *HttpDateNow(void)
{
    static const char *DAYS[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char *MONTHS[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    static thread_local time_t formatted = -1;
    static thread_local char text[40] = "";
    time_t now = time(NULL);
    if (now != formatted) {
        struct tm utc = {};
        gmtime_r(&now, &utc);
        snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[utc.tm_wday], utc.tm_mday, MONTHS[utc.tm_mon],
                 utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
        formatted = now;
    }
    return text;
}

static void OnWritten(SessionRef session, bool keepAlive, beast::error_code error)
{
    session->server->inFlight--;
    if (error || !keepAlive) return Close(session);
    ReadRequest(session);
}

// One line an answer: client, request line, status, body bytes, time taken.
// The target is the client's text: bytes that could forge a line are escaped.
static void LogAccess(SessionRef session, double seconds)
{
    beast::error_code error;
    tcp::endpoint peer = session->stream.socket().remote_endpoint(error);
    std::string line;
    if (session->parser.has_value() && session->parser->is_header_done()) {
        const http::request<http::string_body> &request = session->parser->get();
        line = std::string(request.method_string()) + " " + std::string(request.target());
    }
    std::string shown;
    for (unsigned char c : line) {
        char escaped[8] = "";
        snprintf(escaped, sizeof(escaped), "\\x%02x", c);
        shown += ((c < 0x20) || (c >= 0x7f) || (c == '"') || (c == '\\'))? std::string(escaped) : std::string(1, (char)c);
    }
    fprintf(stderr, "vormikx64-serve: %s \"%s\" %d %zu %.1fms\n", error? "-" : peer.address().to_string().c_str(), shown.c_str(),
            session->response.result_int(), session->response.body().size(), seconds*1000.0);
}

static void SendResponse(SessionRef session, bool keepAlive)
{
    // Counted before it is sent: a client that reads /metrics next sees it
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - session->started).count();
    RecordRequest(*session->server->service->metrics, session->response.result_int(), seconds);
    if (session->server->accessLog) LogAccess(session, seconds);
    session->response.keep_alive(keepAlive);
    session->response.set(http::field::date, HttpDateNow());
    session->stream.expires_after(std::chrono::seconds(WRITE_SECONDS));
    http::async_write(session->stream, session->response, [session, keepAlive](beast::error_code error, size_t) {
        OnWritten(session, keepAlive, error);
    });
}

// A one-line answer to a request that could not be read, then the connection closes
static void RefuseRequest(SessionRef session, http::status status, const char *text)
{
    session->server->inFlight++;
    session->started = std::chrono::steady_clock::now();
    session->body = std::make_shared<const std::string>(std::string(text) + "\n");
    session->response = http::response<http::span_body<const char>>(status, 11);
    session->response.set(http::field::content_type, "text/plain; charset=utf-8");
    session->response.set("X-Content-Type-Options", "nosniff");
    session->response.body() = boost::beast::span<const char>(session->body->data(), session->body->size());
    session->response.prepare_payload();
    SendResponse(session, false);
}

static void AnswerSession(SessionRef session)
{
    Server &server = *session->server;
    const http::request<http::string_body> &request = session->parser->get();
    server.inFlight++;
    session->started = std::chrono::steady_clock::now();
    ServiceReply reply = AnswerRequest(*server.service, server.buffers[threadIndex], std::string_view(request.method_string()),
                                       std::string_view(request.target()), std::string_view(request[http::field::if_none_match]),
                                       std::string_view(request[http::field::accept]));

    http::response<http::span_body<const char>> &response = session->response;
    response = http::response<http::span_body<const char>>((http::status)reply.status, request.version());
    response.set(http::field::server, "vormikx64-serve");
    if (reply.contentType != NULL) response.set(http::field::content_type, reply.contentType);
    if (!reply.etag.empty()) response.set(http::field::etag, reply.etag);
    if (reply.cacheControl != NULL) response.set(http::field::cache_control, reply.cacheControl);
    if (reply.allow != NULL) response.set(http::field::allow, reply.allow);
    if (reply.vary != NULL) response.set(http::field::vary, reply.vary);
    if (reply.allowOrigin != NULL) response.set(http::field::access_control_allow_origin, reply.allowOrigin);
    if (reply.securityPolicy != NULL) response.set("Content-Security-Policy", reply.securityPolicy);
    if (reply.contentTypeOptions != NULL) response.set("X-Content-Type-Options", reply.contentTypeOptions);
    size_t length = (reply.body != nullptr)? reply.body->size() : 0;
    // HEAD gives the length a GET would have, with no body
    session->body = reply.body;
    if ((request.method() != http::verb::head) && (reply.status != 304) && (reply.body != nullptr)) {
        response.body() = boost::beast::span<const char>(reply.body->data(), reply.body->size());
    }
    if (reply.status != 304) response.content_length(length);
    bool keepAlive = request.keep_alive() && !server.stopping;
    SendResponse(session, keepAlive);
}

// A request that could not be read: refused, or the connection closed when there is no one to answer
static void OnReadError(SessionRef session, beast::error_code error)
{
    if (error == http::error::header_limit) return RefuseRequest(session, http::status::request_header_fields_too_large, "request headers too large");
    if (error == http::error::body_limit) return RefuseRequest(session, http::status::payload_too_large, "request body too large");
    // Closed, timed out (idle or too slow) or stopped: nothing to answer
    if ((error == http::error::end_of_stream) || (error == beast::error::timeout) || (error == asio::error::operation_aborted) ||
        (error == asio::error::connection_reset) || (error == asio::error::eof)) return Close(session);
    RefuseRequest(session, http::status::bad_request, "malformed request");
}

struct Refusal {
    http::status status;
    const char *text;               // NULL: the request may go on
};

// What RFC 9112 has a server refuse once the headers are in, before any body is
// read: where the request ends must be clear, or a proxy in front could see two
// requests where the server saw one
static Refusal CheckRequestHead(const http::request_parser<http::string_body> &parser)
{
    const http::request<http::string_body> &request = parser.get();
    size_t hosts = request.count(http::field::host);
    if ((hosts > 1) || ((hosts == 0) && (request.version() >= 11))) return { http::status::bad_request, "a request needs exactly one Host header" };
    if (hosts == 1) {
        boost::system::result<boost::urls::authority_view> host = boost::urls::parse_authority(request[http::field::host]);
        if (!host || host->has_userinfo()) return { http::status::bad_request, "the Host header is not a valid host" };
    }
    if (request.count(http::field::transfer_encoding) == 0) return { http::status::ok, NULL };
    if (request.version() < 11) return { http::status::bad_request, "Transfer-Encoding in an HTTP/1.0 request" };
    // Beast takes a body as chunked only when chunked is the last coding; anything else has no known end
    if (!parser.chunked()) return { http::status::bad_request, "the last transfer coding must be chunked" };
    auto codings = request.equal_range(http::field::transfer_encoding);
    for (auto field = codings.first; field != codings.second; field++) {
        for (auto coding : http::token_list(field->value())) {
            if (!beast::iequals(coding, "chunked")) return { http::status::not_implemented, "only the chunked transfer coding is supported" };
        }
    }
    return { http::status::ok, NULL };
}

// Expect: 100-continue, which HTTP/1.0 requests do not have (RFC 9110, 10.1.1)
static bool ExpectsContinue(const http::request<http::string_body> &request)
{
    if (request.version() < 11) return false;
    auto expectations = request.equal_range(http::field::expect);
    for (auto field = expectations.first; field != expectations.second; field++) {
        for (auto expectation : http::token_list(field->value())) {
            if (beast::iequals(expectation, "100-continue")) return true;
        }
    }
    return false;
}

static void ReadBody(SessionRef session)
{
    http::async_read(session->stream, session->buffer, *session->parser, [session](beast::error_code error, size_t) {
        if (error) return OnReadError(session, error);
        AnswerSession(session);
    });
}

static void OnHeader(SessionRef session, beast::error_code error)
{
    if (error) return OnReadError(session, error);
    Refusal refusal = CheckRequestHead(*session->parser);
    if (refusal.text != NULL) return RefuseRequest(session, refusal.status, refusal.text);
    if (session->parser->is_done()) return AnswerSession(session);
    if (!ExpectsContinue(session->parser->get())) return ReadBody(session);
    // The client waits for this before it sends the body
    session->interim = http::response<http::empty_body>(http::status::continue_, 11);
    http::async_write(session->stream, session->interim, [session](beast::error_code error, size_t) {
        if (error) return Close(session);
        ReadBody(session);
    });
}

static void ReadRequest(SessionRef session)
{
    session->parser.emplace();
    session->parser->header_limit(HEADER_LIMIT);
    session->parser->body_limit(BODY_LIMIT);
    // The whole request must come within the idle time, however it trickles in
    session->stream.expires_after(std::chrono::seconds(session->server->idleSeconds));
    http::async_read_header(session->stream, session->buffer, *session->parser, [session](beast::error_code error, size_t) {
        OnHeader(session, error);
    });
}

static void Accept(Server &server);

static void OnAccepted(Server &server, beast::error_code error, tcp::socket socket)
{
    if (error == asio::error::operation_aborted) return;
    if (!error) {
        SessionRef session = std::make_shared<Session>(std::move(socket));
        session->server = &server;
        ReadRequest(session);
        return Accept(server);
    }
    // Out of descriptors, say: try again shortly rather than spin
    std::shared_ptr<asio::steady_timer> pause = std::make_shared<asio::steady_timer>(*server.io, std::chrono::milliseconds(50));
    pause->async_wait([&server, pause](beast::error_code) { if (!server.stopping) Accept(server); });
}

static void Accept(Server &server)
{
    server.acceptor->async_accept(asio::make_strand(*server.io), [&server](beast::error_code error, tcp::socket socket) {
        OnAccepted(server, error, std::move(socket));
    });
}

// At a stop: accept nothing more, and end once the requests in flight are answered
static void WaitForRequestsInFlight(Server &server, std::shared_ptr<asio::steady_timer> timer, int polls)
{
    if ((server.inFlight == 0) || (polls*20 > STOP_SECONDS*1000)) {
        server.io->stop();
        return;
    }
    timer->expires_after(std::chrono::milliseconds(20));
    timer->async_wait([&server, timer, polls](beast::error_code) { WaitForRequestsInFlight(server, timer, polls + 1); });
}

// Many connections are the point: take as many descriptors as the system allows
static void RaiseDescriptorLimit(void)
{
    struct rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

int ServeAvatars(const ServerSettings &settings, const AvatarService &service)
{
    RaiseDescriptorLimit();
    asio::io_context io(settings.threads);
    tcp::acceptor acceptor(io);
    beast::error_code error;
    tcp::endpoint endpoint(asio::ip::make_address(settings.host, error), (unsigned short)settings.port);
    if (!error) acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        fprintf(stderr, "vormikx64-serve: cannot listen on %s:%d: %s\n", settings.host.c_str(), settings.port, error.message().c_str());
        return 1;
    }

    Server server;
    server.io = &io;
    server.acceptor = &acceptor;
    server.service = &service;
    server.buffers.resize(settings.threads);
    for (RenderBuffers &buffers : server.buffers) LoadRenderBuffers(buffers, settings.maxSize);
    server.inFlight = 0;
    server.stopping = false;
    server.idleSeconds = settings.idleSeconds;
    server.accessLog = settings.accessLog;

    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&server](beast::error_code, int) {
        sd_notify(0, "STOPPING=1");
        server.stopping = true;
        beast::error_code ignored;
        server.acceptor->close(ignored);
        WaitForRequestsInFlight(server, std::make_shared<asio::steady_timer>(*server.io), 0);
    });
    Accept(server);
    tcp::endpoint bound = acceptor.local_endpoint();
    std::string host = bound.address().is_v6()? "[" + bound.address().to_string() + "]" : bound.address().to_string();
    fprintf(stderr, "vormikx64-serve: listening on http://%s:%d/\n", host.c_str(), (int)bound.port());
    // systemctl start returns once it accepts (Type=notify); a no-op otherwise
    sd_notifyf(0, "READY=1\nSTATUS=listening on http://%s:%d/", host.c_str(), (int)bound.port());

    std::vector<std::thread> threads;
    for (int i = 1; i < settings.threads; i++) {
        threads.emplace_back([&io, i]() {
            threadIndex = i;
            io.run();
        });
    }
    threadIndex = 0;
    io.run();
    for (std::thread &thread : threads) thread.join();
    for (RenderBuffers &buffers : server.buffers) UnloadRenderBuffers(buffers);
    return 0;
}
