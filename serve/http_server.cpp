#include "serve/http_server.h"
#include <errno.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <systemd/sd-daemon.h>
#include "serve/core_steering.h"
#include "serve/request_head.h"
#include "serve/request_reader.h"
#include "serve/thread_slot.h"
#include "serve/wire_answer.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

#define WRITE_SECONDS 30        // A client that does not read its answer is dropped
#define STOP_SECONDS 5          // Longest wait for requests in flight at a stop
#define LINGER_SECONDS 2        // Longest wait for a client to close once the server has closed its side
#define SWEEP_MILLISECONDS 250  // How often a thread looks for connections past their time
#define ACCEPT_BATCH 32         // Connections taken at a time
#define STEER_CHECK_READS 16    // A connection looks where its packets arrive once in this many reads

struct Session;

// One thread's event loop and connections: nothing here is shared with the
// other threads, so a request takes no lock and touches no other core's memory
struct Loop {
    Session *sessions;              // Linked through Session::next, for the sweep
    RenderBuffers buffers;
    alignas(64) std::atomic<int> inFlight;  // Written by this thread only
    std::atomic<int> connections;   // Counted up by the thread that hands one over, down by this one
    int index;
    asio::io_context io{ 1 };
    std::optional<asio::steady_timer> sweep;
};

struct Server {
    std::vector<std::unique_ptr<Loop>> loops;
    tcp::acceptor *acceptor;        // On the first loop, which hands connections to the others
    tcp protocol{ tcp::v4() };      // The listening socket's, so its connections'
    CoreSteering steering;
    const AvatarService *service;
    std::atomic<bool> stopping;
    std::atomic<int> moving;        // Connections on their way to another loop, with a request read
    int idleSeconds;
    bool accessLog;
};

struct Session {
    tcp::socket socket;
    beast::flat_buffer buffer;
    // Only for requests the quick reader leaves to Beast
    std::optional<RequestParser> parser;
    http::response<http::empty_body> interim;       // 100 Continue
    std::string unsent;             // What a slow reader has not taken yet
    Clock::time_point started;
    Clock::time_point deadline;     // Past this the sweep cancels what the connection waits for
    unsigned reads;
    Server *server;
    Loop *loop;
    Session *previous;
    Session *next;
    Session(tcp::socket &&socket, Server *server, Loop *loop)
        : socket(std::move(socket)), deadline(Clock::time_point::max()), reads(0), server(server), loop(loop), previous(NULL), next(loop->sessions)
    {
        if (next != NULL) next->previous = this;
        loop->sessions = this;
    }
    ~Session()
    {
        if (previous != NULL) previous->next = next;
        else loop->sessions = next;
        if (next != NULL) next->previous = previous;
        loop->connections.fetch_sub(1, std::memory_order_relaxed);
    }
};

typedef std::shared_ptr<Session> SessionRef;

static void StartRequest(SessionRef session);

// Only the loop's own thread changes its count; the stop reads it from another
static void CountInFlight(Loop &loop, int change)
{
    loop.inFlight.store(loop.inFlight.load(std::memory_order_relaxed) + change, std::memory_order_relaxed);
}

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

// Each loop cancels what its connections wait for once their time is over:
// one timer a thread instead of one a connection
static void Sweep(Loop &loop)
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
    StartRequest(session);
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
    PrepareAnswer(*server.service, reply, answer);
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
    ServiceReply reply = RefusalReply(Refusal{ status, text });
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
    ServiceReply reply = AnswerRequest(*server.service, session->loop->buffers, exchange.method, exchange.target,
                                       std::string_view(request[http::field::if_none_match]), std::string_view(request[http::field::accept]));
    if (SendAnswer(session, reply, exchange)) StartRequest(session);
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

static void OnHeader(SessionRef session, beast::error_code error)
{
    if (error) return OnReadError(session, error);
    Refusal refusal = CheckRequestHead(*session->parser);
    if (refusal.text != NULL) return RefuseRequest(session, refusal.status, refusal.text);
    if (session->parser->is_done()) return AnswerParsed(session);
    if (!ExpectsContinue(session->parser->get())) return ReadBody(session);
    // The client waits for this before it sends the body
    session->interim = http::response<http::empty_body>(http::status::continue_, 11);
    http::async_write(session->socket, session->interim, [session](beast::error_code error, size_t) {
        if (error) return Close(session);
        ReadBody(session);
    });
}

// The request in the buffer is not a common one: Beast's parser reads it (from
// the bytes already read on), and decides what RFC 9112 asks of it
static void ReadWithBeast(SessionRef session)
{
    StartRequestParser(session->parser);
    http::async_read_header(session->socket, session->buffer, *session->parser, [session](beast::error_code error, size_t) {
        OnHeader(session, error);
    });
}

// How many connections each loop holds; returns the number of loops
static int CountConnections(const Server &server, int *connections)
{
    int loops = (int)server.loops.size();
    for (int loop = 0; loop < loops; loop++) connections[loop] = server.loops[loop]->connections.load(std::memory_order_relaxed);
    return loops;
}

// A descriptor taken into Asio for a loop that has counted it already; when
// Asio cannot take it, it is closed and uncounted
static bool TakeSocket(Loop &loop, tcp protocol, int socket, tcp::socket &connection)
{
    beast::error_code failed;
    connection.assign(protocol, socket, failed);
    if (!failed) return true;
    close(socket);
    loop.connections.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

static void ServeBuffered(SessionRef session);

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
            SessionRef moved = std::make_shared<Session>(std::move(connection), &server, &loop);
            moved->buffer = std::move(buffer);
            moved->deadline = deadline;
            ServeBuffered(moved);
        }
        server.moving.fetch_sub(1, std::memory_order_relaxed);
    });
    return true;
}

// Answers every request already read (clients may send several at once), then
// waits for more bytes of the next one
static void ServeBuffered(SessionRef session)
{
    for (;;) {
        RequestHead head = {};
        HeadVerdict verdict = ReadRequestHead((const char *)session->buffer.data().data(), session->buffer.size(), HEADER_LIMIT, head);
        if (verdict == HEAD_OTHER) return ReadWithBeast(session);
        if (verdict == HEAD_INCOMPLETE) break;
        if (!AnswerSimple(session, head)) return;
        session->deadline = Clock::now() + std::chrono::seconds(session->server->idleSeconds);
    }
    session->socket.async_read_some(session->buffer.prepare(READ_ROOM), [session](beast::error_code error, size_t bytes) {
        if (error) return OnReadError(session, error);
        session->buffer.commit(bytes);
        if (MoveToItsCore(session)) return;
        ServeBuffered(session);
    });
}

static void StartRequest(SessionRef session)
{
    // The whole request must come within the idle time, however it trickles in
    session->deadline = Clock::now() + std::chrono::seconds(session->server->idleSeconds);
    ServeBuffered(session);
}

static void StartSession(Server &server, Loop &loop, tcp::socket socket)
{
    beast::error_code ignored;
    // Answers go out with one non-blocking send; what does not fit waits for the client
    socket.non_blocking(true, ignored);
    socket.set_option(tcp::no_delay(true), ignored);
    StartRequest(std::make_shared<Session>(std::move(socket), &server, &loop));
}

static void Accept(Server &server);

// The loop for a new connection, counted as that loop's from here on
static Loop &PlaceConnection(Server &server, int socket)
{
    int connections[SERVE_THREADS_MAX] = {};
    int loops = CountConnections(server, connections);
    // Unbound loops go round: where packets arrive says nothing then
    int cpu = server.steering.cpuOfLoop.empty()? -1 : IncomingCpu(socket);
    Loop &loop = *server.loops[ChooseLoop(server.steering, cpu, connections, loops)];
    loop.connections.fetch_add(1, std::memory_order_relaxed);
    return loop;
}

// A connection that failed between its handshake and its accept: the next may be fine
static bool FailedBeforeTaken(int code)
{
    return (code == EINTR) || (code == ECONNABORTED) || (code == EPROTO) || (code == ENETDOWN) || (code == ENETUNREACH) ||
           (code == EHOSTDOWN) || (code == EHOSTUNREACH) || (code == ENONET) || (code == ENOPROTOOPT) || (code == EOPNOTSUPP);
}

// Takes the connections waiting (a few at a time, so that the first loop's own
// connections are not kept waiting by a flood), each to its loop
static void OnListenerReady(Server &server, beast::error_code error)
{
    if ((error == asio::error::operation_aborted) || server.stopping) return;
    for (int taken = 0; taken < ACCEPT_BATCH; taken++) {
        int socket = accept4(server.acceptor->native_handle(), NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            if (FailedBeforeTaken(errno)) continue;
            if ((errno == EAGAIN) || (errno == EWOULDBLOCK)) break;
            // Out of descriptors, say: try again shortly rather than spin
            std::shared_ptr<asio::steady_timer> pause = std::make_shared<asio::steady_timer>(server.loops[0]->io, std::chrono::milliseconds(50));
            pause->async_wait([&server, pause](beast::error_code) { if (!server.stopping) Accept(server); });
            return;
        }
        Loop &loop = PlaceConnection(server, socket);
        tcp::socket connection(loop.io);
        if (!TakeSocket(loop, server.protocol, socket, connection)) continue;
        // From here on the connection lives on its loop's thread
        asio::post(loop.io, [&server, &loop, connection = std::move(connection)]() mutable { StartSession(server, loop, std::move(connection)); });
    }
    Accept(server);
}

// One listening socket for all loops (a second server on the same port is
// refused, as SO_REUSEPORT would not)
static void Accept(Server &server)
{
    server.acceptor->async_wait(tcp::acceptor::wait_read, [&server](beast::error_code error) { OnListenerReady(server, error); });
}

// At a stop: accept nothing more, and end once the requests in flight are answered
static void WaitForRequestsInFlight(Server &server, std::shared_ptr<asio::steady_timer> timer, int polls)
{
    int inFlight = 0;
    for (const std::unique_ptr<Loop> &loop : server.loops) inFlight += loop->inFlight.load(std::memory_order_relaxed);
    inFlight += server.moving.load(std::memory_order_relaxed);
    if ((inFlight == 0) || (polls*20 > STOP_SECONDS*1000)) {
        for (const std::unique_ptr<Loop> &loop : server.loops) loop->io.stop();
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
    Server server;
    server.service = &service;
    int threads = std::max(1, std::min(settings.threads, SERVE_THREADS_MAX));
    server.steering = PlanCoreSteering(threads);
    server.stopping = false;
    server.moving = 0;
    server.idleSeconds = settings.idleSeconds;
    server.accessLog = settings.accessLog;
    for (int i = 0; i < threads; i++) {
        server.loops.push_back(std::make_unique<Loop>());
        Loop &loop = *server.loops.back();
        loop.sessions = NULL;
        loop.inFlight = 0;
        loop.connections = 0;
        loop.index = i;
        LoadRenderBuffers(loop.buffers, settings.maxSize);
        loop.sweep.emplace(loop.io);
        Sweep(loop);
    }
    asio::io_context &io = server.loops[0]->io;
    tcp::acceptor acceptor(io);
    beast::error_code error;
    tcp::endpoint endpoint(asio::ip::make_address(settings.host, error), (unsigned short)settings.port);
    if (!error) acceptor.open(endpoint.protocol(), error);
    server.protocol = endpoint.protocol();
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (!error) acceptor.native_non_blocking(true, error);
    int code = 0;
    if (error) {
        fprintf(stderr, "vormikx64-serve: cannot listen on %s:%d: %s\n", settings.host.c_str(), settings.port, error.message().c_str());
        code = 1;
    } else {
        server.acceptor = &acceptor;
        asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&server](beast::error_code, int) {
            sd_notify(0, "STOPPING=1");
            server.stopping = true;
            beast::error_code ignored;
            server.acceptor->close(ignored);
            WaitForRequestsInFlight(server, std::make_shared<asio::steady_timer>(server.loops[0]->io), 0);
        });
        Accept(server);
        tcp::endpoint bound = acceptor.local_endpoint();
        std::string host = bound.address().is_v6()? "[" + bound.address().to_string() + "]" : bound.address().to_string();
        fprintf(stderr, "vormikx64-serve: listening on http://%s:%d/\n", host.c_str(), (int)bound.port());
        // systemctl start returns once it accepts (Type=notify); a no-op otherwise
        sd_notifyf(0, "READY=1\nSTATUS=listening on http://%s:%d/", host.c_str(), (int)bound.port());

        std::vector<std::thread> running;
        for (int i = 1; i < threads; i++) {
            running.emplace_back([&server, i]() {
                threadSlot = i;
                server.loops[i]->io.run();
            });
        }
        threadSlot = 0;
        // Bound before the first connection is taken (on this thread, in run);
        // where binding is refused (a system call filter), connections go round
        bool pinned = !server.steering.cpuOfLoop.empty();
        for (int i = 0; pinned && (i < threads); i++) {
            pinned = PinThreadToCpu((i == 0)? pthread_self() : running[i - 1].native_handle(), server.steering.cpuOfLoop[i]);
        }
        if (!pinned) server.steering = CoreSteering{};
        io.run();
        for (std::thread &thread : running) thread.join();
        // Stopped: another SIGTERM or Ctrl-C while the program winds down must not
        // turn the clean stop into a kill (the signal set's end restores the default)
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, NULL);
    }
    // Connections still open (idle ones at a stop) go with their loops
    for (std::unique_ptr<Loop> &loop : server.loops) {
        loop->sweep.reset();
        UnloadRenderBuffers(loop->buffers);
    }
    acceptor.close(error);
    return code;
}
