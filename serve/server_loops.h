// The server's event loops and their connections, shared by the acceptor
// (http_server) and the connections' own code (http_connection).
#pragma once
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include "serve/avatar_service.h"
#include "serve/core_steering.h"
#include "serve/request_head.h"

struct Session;

// One thread's event loop and connections: nothing here is shared with the
// other threads, so a request takes no lock and touches no other core's memory
struct Loop {
    Session *sessions;              // Linked through Session::next, for the sweep
    RenderBuffers buffers;
    alignas(64) std::atomic<int> inFlight;  // Written by this thread only
    std::atomic<int> connections;   // Counted up by the thread that hands one over, down by this one
    int index;
    boost::asio::io_context io{ 1 };
    std::optional<boost::asio::steady_timer> sweep;
    // Connections with more requests read than answered, served one a turn
    std::deque<std::shared_ptr<Session>> waiting;
    bool pumping;                   // A turn for them is posted
};

struct Server {
    std::vector<std::unique_ptr<Loop>> loops;
    boost::asio::ip::tcp::acceptor *acceptor;   // On the first loop, which hands connections to the others
    boost::asio::ip::tcp protocol{ boost::asio::ip::tcp::v4() };   // The listening socket's, so its connections'
    CoreSteering steering;
    const AvatarService *service;
    std::atomic<bool> stopping;
    std::atomic<int> moving;        // Connections on their way to another loop, with a request read
    int idleSeconds;
    bool accessLog;
};

struct Session {
    boost::asio::ip::tcp::socket socket;
    boost::beast::flat_buffer buffer;
    // Only for requests the quick reader leaves to Beast
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser;
    HeadScan scan;                  // The quick reader's place in a head still coming in
    boost::beast::http::response<boost::beast::http::empty_body> interim;     // 100 Continue
    std::string unsent;             // What a slow reader has not taken yet
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point deadline;     // Past this the sweep cancels what the connection waits for
    unsigned reads;
    Server *server;
    Loop *loop;
    Session *previous;
    Session *next;
    Session(boost::asio::ip::tcp::socket &&socket, Server *server, Loop *loop)
        : socket(std::move(socket)), scan(), deadline(std::chrono::steady_clock::time_point::max()), reads(0), server(server), loop(loop),
          previous(NULL), next(loop->sessions)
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

// Only the loop's own thread changes its count; the stop reads it from another
inline void CountInFlight(Loop &loop, int change)
{
    loop.inFlight.store(loop.inFlight.load(std::memory_order_relaxed) + change, std::memory_order_relaxed);
}

// How many connections each loop holds; returns the number of loops
int CountConnections(const Server &server, int *connections);

// A descriptor taken into Asio for a loop that has counted it already; when
// Asio cannot take it, it is closed and uncounted
bool TakeSocket(Loop &loop, boost::asio::ip::tcp protocol, int socket, boost::asio::ip::tcp::socket &connection);
