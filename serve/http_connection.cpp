#include "serve/http_connection.h"
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>
#include <array>
#include "serve/request_reader.h"
#include "serve/request_head.h"
#include "serve/thread_slot.h"
#include "serve/wire_answer.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

#define WRITE_SECONDS 30        // A client that does not read its answer is dropped
#define LINGER_SECONDS 2        // Longest wait for a client to close once the server has closed its side
#define SWEEP_MILLISECONDS 250  // How often a thread looks for connections past their time
#define STEER_CHECK_READS 16    // A connection looks where its packets arrive once in this many reads
#define UNSENT_LIMIT 16384      // Bytes the kernel keeps unsent for a connection before a send takes no more

typedef std::shared_ptr<Session> SessionRef;

static void NextRequest(SessionRef session);
static void ServeBuffered(SessionRef session);

// Reads and drops what the client still sends until it closes too (or the linger time is over)
static void Drain(SessionRef session)
{
    session->socket.async_read_some(session->buffer.prepare(READ_ROOM), [session](beast::error_code error, size_t) {
        if (error) {
            beast::error_code ignored;
            session->socket.close(ignored);
            return;
        }
        Drain(session);
    });
}

// Half-closes first: closing with unread bytes from the client would reset the
// connection, and the client could lose the answer just sent (RFC 9112, 9.6)
static void Close(SessionRef session)
{
    beast::error_code ignored;
    session->socket.shutdown(tcp::socket::shutdown_send, ignored);
    session->buffer.clear();
    session->deadline = Clock::now() + std::chrono::seconds(LINGER_SECONDS);
    Drain(session);
}

void Sweep(Loop &loop)
{
    loop.sweep->expires_after(std::chrono::milliseconds(SWEEP_MILLISECONDS));
    loop.sweep->async_wait([&loop](beast::error_code error) {
        if (error) return;
        Clock::time_point now = Clock::now();
        for (Session *session = loop.sessions; session != NULL; session = session->next) {
            if (session->deadline >= now) continue;
            session->deadline = Clock::time_point::max();
            beast::error_code ignored;
            session->socket.cancel(ignored);
        }
        Sweep(loop);
    });
}

static void OnWritten(SessionRef session, bool keepAlive, beast::error_code error)
{
    CountInFlight(*session->loop, -1);
    if (error || !keepAlive) return Close(session);
    NextRequest(session);
}

// One line an answer: client, request line, status, body bytes, time taken.
// The target is the client's text: bytes that could forge a line are escaped.
static void LogAccess(Session &session, std::string_view method, std::string_view target, int status, size_t bytes, double seconds)
{
    beast::error_code error;
    tcp::endpoint peer = session.socket.remote_endpoint(error);
    std::string line = method.empty()? "" : std::string(method) + " " + std::string(target);
    std::string shown;
    for (unsigned char c : line) {
        char escaped[8] = "";
        snprintf(escaped, sizeof(escaped), "\\x%02x", c);
        shown += ((c < 0x20) || (c >= 0x7f) || (c == '"') || (c == '\\'))? std::string(escaped) : std::string(1, (char)c);
    }
    fprintf(stderr, "vormikx64-serve: %s \"%s\" %d %zu %.1fms\n", error? "-" : peer.address().to_string().c_str(), shown.c_str(),
            status, bytes, seconds*1000.0);
}

struct Exchange {
    std::string_view method;        // "" when the request could not be read
    std::string_view target;
    int version;                    // 10 or 11
    bool head;                      // HEAD: the headers alone
    bool keepAlive;
};

// Sends the answer with one system call when the socket takes it all (the
// common case); the rest of a large answer to a slow reader is kept by the
// connection and sent as the client reads. True when it went out whole and the
// connection reads its next request: the caller goes on with it.
static bool SendAnswer(SessionRef &session, const ServiceReply &reply, const Exchange &exchange)
{
    Server &server = *session->server;
    Loop &loop = *session->loop;
    WholeAnswer &answer = loop.buffers.answer;
    if (!reply.cached) {
        ComposeAnswer(reply, answer);
        if ((reply.cacheKey != 0) && (reply.status == 200)) StoreCached(*server.service->cache, reply.cacheKey, answer);
    }
    // Counted before it is sent: a client that reads /metrics next sees it
    double seconds = std::chrono::duration<double>(Clock::now() - session->started).count();
    RecordRequest(*server.service->metrics, reply.status, seconds);
    size_t answerLength = exchange.head? answer.headLength : answer.bytes.size();
    if (server.accessLog) LogAccess(*session, exchange.method, exchange.target, reply.status, answerLength - answer.headLength, seconds);

    char lines[STATUS_LINES_MAX];
    size_t linesLength = FormatStatusLines(lines, reply.status, exchange.version, exchange.keepAlive);
    std::array<asio::const_buffer, 2> pieces = { asio::buffer(lines, linesLength), asio::buffer(answer.bytes.data(), answerLength) };
    beast::error_code error;
    size_t sent = session->socket.send(pieces, MSG_NOSIGNAL, error);
    if (error == asio::error::would_block) error = {};
    if (error) {
        CountInFlight(loop, -1);
        Close(session);
        return false;
    }
    if (sent == linesLength + answerLength) {
        CountInFlight(loop, -1);
        if (exchange.keepAlive) return true;
        Close(session);
        return false;
    }
    session->unsent.clear();
    if (sent < linesLength) session->unsent.append(lines + sent, linesLength - sent);
    size_t from = (sent > linesLength)? sent - linesLength : 0;
    session->unsent.append(answer.bytes.data() + from, answerLength - from);
    session->deadline = Clock::now() + std::chrono::seconds(WRITE_SECONDS);
    bool keepAlive = exchange.keepAlive;
    asio::async_write(session->socket, asio::buffer(session->unsent), [session, keepAlive](beast::error_code error, size_t) {
        OnWritten(session, keepAlive, error);
    });
    return false;
}

// A one-line answer to a request that could not be read, then the connection closes
static void RefuseRequest(SessionRef session, http::status status, const char *text)
{
    CountInFlight(*session->loop, 1);
    session->started = Clock::now();
    ServiceReply reply = {};
    reply.status = (int)status;
    AddReplyHeader(reply, "Content-Type", "text/plain; charset=utf-8");
    AddReplyHeader(reply, "X-Content-Type-Options", "nosniff");
    reply.body = std::make_shared<const std::string>(std::string(text) + "\n");
    Exchange exchange = { "", "", 11, false, false };
    if (session->parser.has_value() && session->parser->is_header_done()) {
        const http::request<http::string_body> &request = session->parser->get();
        exchange.method = std::string_view(request.method_string());
        exchange.target = std::string_view(request.target());
    }
    SendAnswer(session, reply, exchange);
}

// A request Beast read (all but the common ones)
static void AnswerParsed(SessionRef session)
{
    Server &server = *session->server;
    const http::request<http::string_body> &request = session->parser->get();
    CountInFlight(*session->loop, 1);
    session->started = Clock::now();
    Exchange exchange = { std::string_view(request.method_string()), std::string_view(request.target()), (int)request.version(),
                          request.method() == http::verb::head, request.keep_alive() && !server.stopping };
    // A proxy's absolute form names the same resource as its path (RFC 9112, 3.2.2)
    std::string origin = OriginFormOf(exchange.target);
    ServiceReply reply = AnswerRequest(*server.service, session->loop->buffers, exchange.method, origin.empty()? exchange.target : origin,
                                       std::string_view(request[http::field::if_none_match]), std::string_view(request[http::field::accept]));
    if (SendAnswer(session, reply, exchange)) NextRequest(session);
}

// A common request, read by ReadRequestHead: answered without Beast's parser and
// without an allocation when the answer is cached. True when the connection goes on.
static bool AnswerSimple(SessionRef &session, const RequestHead &head)
{
    Server &server = *session->server;
    CountInFlight(*session->loop, 1);
    session->started = Clock::now();
    ServiceReply reply = AnswerRequest(*server.service, session->loop->buffers, head.method, head.target, head.ifNoneMatch, head.accept);
    Exchange exchange = { head.method, head.target, 11, head.method == "HEAD", !head.close && !server.stopping };
    // Consuming moves no bytes: the views stay good until the buffer is read into again
    session->buffer.consume(head.length);
    return SendAnswer(session, reply, exchange);
}

// A request that could not be read: refused, or the connection closed when there is no one to answer
static void OnReadError(SessionRef session, beast::error_code error)
{
    Refusal refusal = RefusalOfReadError(error);
    if (refusal.text == NULL) return Close(session);
    RefuseRequest(session, refusal.status, refusal.text);
}

static void ReadBody(SessionRef session)
{
    http::async_read(session->socket, session->buffer, *session->parser, [session](beast::error_code error, size_t) {
        if (error) return OnReadError(session, error);
        AnswerParsed(session);
    });
}

// A request Beast's parser has the head of: answered, or its body read first
static void GoOnParsed(SessionRef session)
{
    if (session->parser->is_done()) return AnswerParsed(session);
    if (!ExpectsContinue(session->parser->get())) return ReadBody(session);
    // The client waits for this before it sends the body
    session->interim = http::response<http::empty_body>(http::status::continue_, 11);
    http::async_write(session->socket, session->interim, [session](beast::error_code error, size_t) {
        if (error) return Close(session);
        ReadBody(session);
    });
}

int CountConnections(const Server &server, int *connections)
{
    int loops = (int)server.loops.size();
    for (int loop = 0; loop < loops; loop++) connections[loop] = server.loops[loop]->connections.load(std::memory_order_relaxed);
    return loops;
}

bool TakeSocket(Loop &loop, tcp protocol, int socket, tcp::socket &connection)
{
    beast::error_code failed;
    connection.assign(protocol, socket, failed);
    if (!failed) return true;
    close(socket);
    loop.connections.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

// New and moved connections alike: sends that never wait (what does not fit
// waits for the client, kept by the connection), no Nagle delay, and little
// left unsent in the kernel, so that a client that does not read has its next
// request wait instead of having answers rendered into ever larger buffers
static SessionRef OpenSession(Server &server, Loop &loop, tcp::socket &&socket)
{
    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.set_option(tcp::no_delay(true), ignored);
    int unsent = UNSENT_LIMIT;
    setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent, sizeof(unsent));
    return std::make_shared<Session>(std::move(socket), &server, &loop);
}

// A connection whose packets now arrive on another loop's core (the scheduler
// moved its client's thread) moves to that loop, with what it has read, between
// two requests. True when it went: this loop is done with it.
static bool MoveToItsCore(const SessionRef &session)
{
    Server &server = *session->server;
    if (server.steering.cpuOfLoop.empty() || server.stopping || ((++session->reads)%STEER_CHECK_READS != 0)) return false;
    int connections[SERVE_THREADS_MAX] = {};
    int loops = CountConnections(server, connections);
    int target = LoopToMoveTo(server.steering, IncomingCpu(session->socket.native_handle()), connections, loops, session->loop->index);
    if (target < 0) return false;
    beast::error_code error;
    int socket = session->socket.release(error);
    if (error || (socket < 0)) return false;
    Loop &loop = *server.loops[target];
    loop.connections.fetch_add(1, std::memory_order_relaxed);
    RecordConnectionMoved(*server.service->metrics);
    // Counted until the other loop has it, so that a stop waits for its request
    server.moving.fetch_add(1, std::memory_order_relaxed);
    asio::post(loop.io, [&server, &loop, socket, buffer = std::move(session->buffer), deadline = session->deadline]() mutable {
        tcp::socket connection(loop.io);
        if (TakeSocket(loop, server.protocol, socket, connection)) {
            SessionRef moved = OpenSession(server, loop, std::move(connection));
            moved->buffer = std::move(buffer);
            moved->deadline = deadline;
            ServeBuffered(moved);
        }
        server.moving.fetch_sub(1, std::memory_order_relaxed);
    });
    return true;
}

static void ReadMore(SessionRef session)
{
    session->socket.async_read_some(session->buffer.prepare(READ_ROOM), [session](beast::error_code error, size_t bytes) {
        if (error) return OnReadError(session, error);
        session->buffer.commit(bytes);
        if (MoveToItsCore(session)) return;
        ServeBuffered(session);
    });
}

// Answers the request read, or reads more of it
static void ServeBuffered(SessionRef session)
{
    beast::flat_buffer &buffer = session->buffer;
    buffer.consume(EmptyLinesBefore((const char *)buffer.data().data(), buffer.size()));
    RequestRead read = ReadBufferedRequest((const char *)buffer.data().data(), buffer.size(), session->scan, session->parser);
    if (read.step == READ_MORE) return ReadMore(session);
    if (read.step == READ_REFUSED) {
        if (read.refusal.text == NULL) return Close(session);
        return RefuseRequest(session, read.refusal.status, read.refusal.text);
    }
    if (read.step == READ_PARSED) {
        buffer.consume(read.used);
        return GoOnParsed(session);
    }
    if (AnswerSimple(session, read.head)) NextRequest(session);
}

// One request of the connections waiting, then the loop looks for new
// requests before the next: the loop's other clients come first, and all the
// clients that send many at once share one turn
static void TakeWaitingTurn(Loop &loop)
{
    SessionRef session = std::move(loop.waiting.front());
    loop.waiting.pop_front();
    CountInFlight(loop, -1);
    ServeBuffered(session);
    if (loop.waiting.empty()) {
        loop.pumping = false;
        return;
    }
    // Two hops: the first lets the loop poll its sockets, the second comes after what that found
    asio::post(loop.io, [&loop]() { asio::post(loop.io, [&loop]() { TakeWaitingTurn(loop); }); });
}

// The whole request must come within the idle time, however it trickles in.
// A request read together with the one just answered waits its turn.
static void NextRequest(SessionRef session)
{
    session->deadline = Clock::now() + std::chrono::seconds(session->server->idleSeconds);
    if (session->buffer.size() == 0) return ReadMore(session);
    Loop &loop = *session->loop;
    // In flight until answered: a stop waits for a request already read
    CountInFlight(loop, 1);
    loop.waiting.push_back(std::move(session));
    if (loop.pumping) return;
    loop.pumping = true;
    asio::post(loop.io, [&loop]() { TakeWaitingTurn(loop); });
}

void StartSession(Server &server, Loop &loop, tcp::socket socket)
{
    NextRequest(OpenSession(server, loop, std::move(socket)));
}
