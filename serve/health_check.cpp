/*
 * Runs the container's health probe with a plain blocking socket. It resolves the host, connects,
 * sends one GET /healthz with Connection: close, and reads only until the end of the status line.
 * It returns 0 only for a status line that starts with "HTTP/1.1 200 ". Any other outcome prints
 * either the line the server sent or the saved system error, then returns 1.
 */
#include "serve/health_check.h"
#include <errno.h>
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <string>

int CheckHealth(const std::string &host, int port, int timeoutSeconds)
{
    // A server on every address answers on the loopback one
    std::string target = host;
    // An empty host means the server listens on every address too.
    if ((target == "0.0.0.0") || target.empty()) target = "127.0.0.1";
    else if (target == "::") target = "::1";
    struct addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    // The port is passed as digits, so no service name is looked up.
    hints.ai_flags = AI_NUMERICSERV;
    struct addrinfo *found = NULL;
    std::string service = std::to_string(port);
    int error = getaddrinfo(target.c_str(), service.c_str(), &hints, &found);
    if (error != 0) {
        fprintf(stderr, "vormikx64-serve: %s: %s\n", target.c_str(), gai_strerror(error));
        return 1;
    }
    // Only the first address getaddrinfo returns is tried.
    int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    // The timeout bounds each send and each recv on its own, not the whole check, so a server that
    // trickles bytes can take longer than timeoutSeconds in total.
    struct timeval timeout = { timeoutSeconds, 0 };
    bool sent = false;
    if (fd >= 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        std::string request = "GET /healthz HTTP/1.1\r\nHost: " + target + "\r\nConnection: close\r\n\r\n";
        sent = (connect(fd, found->ai_addr, found->ai_addrlen) == 0) &&
               (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t)request.size());
    }
    freeaddrinfo(found);
    // The status line is all that is read: "HTTP/1.1 200 OK"
    std::string answer;
    char buffer[256];
    // Reading stops at the first CRLF, at end of stream, at an error or at a timeout.
    while (sent && (answer.find("\r\n") == std::string::npos)) {
        ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0) break;
        answer.append(buffer, (size_t)got);
    }
    // errno is saved before close can change it, and it is shown only when no status line came
    // back.
    int why = errno;
    if (fd >= 0) close(fd);
    // The prefix is exactly 13 characters, so an answer of "HTTP/1.0 200 OK" counts as a failure.
    if (answer.compare(0, 13, "HTTP/1.1 200 ") == 0) return 0;
    std::string line = answer.substr(0, answer.find("\r\n"));
    std::string address = (target.find(':') == std::string::npos)? target : "[" + target + "]";
    fprintf(stderr, "vormikx64-serve: http://%s:%d/healthz: %s\n", address.c_str(), port, line.empty()? strerror(why) : line.c_str());
    return 1;
}
