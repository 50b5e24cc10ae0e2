// The HTTP side of the avatar server: asynchronous connections on one Asio event
// loop per thread, so that slow or idle clients hold a socket, never a thread.
// With a loop for each core, each is bound to its core and connections go to
// the loop on their client's core (core_steering).
// Plain requests are read by request_head, the rest by Boost.Beast's parser.
#pragma once
#include <string>
#include "serve/avatar_service.h"

struct ServerSettings {
    std::string host;           // Address to listen on
    int port;                   // 0: any free port
    int threads;                // Threads answering requests
    int idleSeconds;            // A request must arrive whole within this, and a kept-alive connection idles no longer
    int maxSize;                // Largest picture, for the render buffers
    bool accessLog;             // One line on stderr per answer
};

// Listens and serves until SIGINT or SIGTERM; then accepts no more, lets the
// requests in flight finish (a few seconds at most) and returns 0. Logs to
// stderr: "listening on http://HOST:PORT/" once it accepts (and tells systemd
// it is ready when started as a notify service), the stop, and with accessLog
// every answer. Returns 1 after one line on stderr when it cannot listen.
int ServeAvatars(const ServerSettings &settings, const AvatarService &service);
