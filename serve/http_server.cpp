#include "serve/http_server.h"
#include <errno.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <thread>
#include <systemd/sd-daemon.h>
#include "serve/http_connection.h"
#include "serve/thread_slot.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = boost::asio::ip::tcp;

#define STOP_SECONDS 5          // Longest wait for requests in flight at a stop
#define ACCEPT_BATCH 32         // Connections taken at a time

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
    // The C library reads the time zone file when it first formats a time (the
    // Date header): read now, so that no file is opened once it serves
    tzset();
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
        loop.pumping = false;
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
