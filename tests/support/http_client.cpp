/*
 * Speaks raw HTTP/1.1 to the server under test over loopback and manages the server process.
 * ConnectLoopback gives sockets whose reads time out. ReadAnswerFrom feeds received bytes to
 * Beast's response parser and keeps any leftover bytes in pending, which ExchangeAll carries
 * across the answers on one connection. StartServer spawns vormikx64-serve on port 0, and
 * WaitForServer learns the real port from its stderr.txt. StopServer sends SIGTERM, then SIGKILL
 * once its deadline passes.
 */
#include "tests/support/http_client.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include "tests/support/batch_program.h"

namespace beast = boost::beast;
namespace http = boost::beast::http;

#define READ_DEADLINE_SECONDS 60    // An answer that takes longer counts as none

int ConnectLoopback(int port, int receiveBuffer)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    // This is set before connect, because on Linux the buffer size shapes the window negotiated
    // during the handshake.
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (sockaddr *)&address, sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    // SO_RCVTIMEO bounds each recv on its own. A recv that waits this long returns -1, and
    // ReadAnswerFrom treats that as the end of input.
    timeval deadline = { READ_DEADLINE_SECONDS, 0 };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof(deadline));
    return fd;
}

// Beast's parser fed from a plain descriptor; pending holds bytes read past the
// answer (the start of the next one)
HttpAnswer ReadAnswerFrom(int fd, bool head, std::string &pending)
{
    HttpAnswer answer = {};
    http::response_parser<http::string_body> parser;
    // For a HEAD answer the parser must not wait for the body that Content-Length announces.
    parser.skip(head);
    // The limit is 64 MiB. A larger body makes put report an error, so the answer comes back with
    // status 0.
    parser.body_limit(64*1024*1024);
    char chunk[16384];
    beast::error_code error;
    while (!parser.is_done()) {
        // Bytes already buffered are parsed first. put returns how many it used, and erasing them
        // leaves pending with only unparsed bytes, including the start of any following answer.
        while (!pending.empty() && !parser.is_done()) {
            size_t used = parser.put(boost::asio::buffer(pending), error);
            pending.erase(0, used);
            // need_more means the buffered bytes ran out before the answer did. Clearing the error
            // lets the outer loop read from the socket instead of stopping.
            if (error == http::error::need_more) {
                error = {};
                break;
            }
            if (error || (used == 0)) break;
        }
        if (error || parser.is_done()) break;
        long got = (long)recv(fd, chunk, sizeof(chunk), 0);
        if (got <= 0) {
            // closed is set only when the connection ended before any byte of an answer. A
            // connection cut partway through an answer gives status 0 with closed false.
            if ((got == 0) && !parser.got_some()) answer.closed = true;
            break;
        }
        pending.append(chunk, (size_t)got);
    }
    if (!parser.is_done()) return answer;
    const http::response<http::string_body> &response = parser.get();
    answer.status = response.result_int();
    for (const auto &field : response) {
        std::string name(field.name_string());
        // Names are lowered so that lookups such as headers["content-type"] match any case the
        // server used. A repeated header keeps only its last value.
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        answer.headers[name] = std::string(field.value());
    }
    answer.body = response.body();
    // Here closed comes from the answer's keep-alive semantics, for example Connection: close, not
    // from whether the socket has ended yet.
    answer.closed = !response.keep_alive();
    return answer;
}

HttpAnswer ReadAnswer(int fd, bool head)
{
    std::string pending;
    return ReadAnswerFrom(fd, head, pending);
}

std::vector<HttpAnswer> ExchangeAll(int port, const std::string &raw, bool &closed)
{
    std::vector<HttpAnswer> answers;
    closed = false;
    int fd = ConnectLoopback(port);
    if (fd < 0) return answers;
    std::string pending;
    if (send(fd, raw.data(), raw.size(), MSG_NOSIGNAL) == (long)raw.size()) {
        for (;;) {
            HttpAnswer answer = ReadAnswerFrom(fd, false, pending);
            if (answer.status == 0) {
                // Nothing but the end of the connection may follow the last answer
                closed = answer.closed && pending.empty();
                break;
            }
            answers.push_back(answer);
        }
    }
    close(fd);
    return answers;
}

HttpAnswer Exchange(int port, const std::string &raw, bool head)
{
    int fd = ConnectLoopback(port);
    if (fd < 0) return HttpAnswer{};
    HttpAnswer answer = {};
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE in
    // the test process.
    if (send(fd, raw.data(), raw.size(), MSG_NOSIGNAL) == (long)raw.size()) answer = ReadAnswer(fd, head);
    close(fd);
    return answer;
}

HttpAnswer Request(int port, const std::string &target, const std::string &method, const std::string &headers)
{
    // Only the final blank line is added here, so each line in headers must end with \r\n, for
    // example "Range: bytes=0-9\r\n".
    return Exchange(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n", method == "HEAD");
}

int FreeLoopbackPort(void)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    int port = 0;
    // Binding to port 0 lets the kernel choose a port, which getsockname reads back. The function
    // returns 0 if either call fails.
    if ((bind(fd, (sockaddr *)&address, sizeof(address)) == 0) && (getsockname(fd, (sockaddr *)&address, &size) == 0)) port = ntohs(address.sin_port);
    close(fd);
    return port;
}

bool WaitForClose(int fd, double seconds)
{
    pollfd waiting = { fd, POLLIN, 0 };
    if (poll(&waiting, 1, (int)(seconds*1000)) <= 0) return false;
    char byte = 0;
    // Readable plus a recv of zero or less means end of file or an error. If a byte arrives
    // instead, it is consumed and the result is false.
    return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

ServerProcess WaitForServer(pid_t pid, const std::string &folder)
{
    ServerProcess server = { pid, 0, folder };
    // It logs its address once it accepts; give up only if it ends
    for (;;) {
        int port = 0;
        std::string out = ReadText(folder + "/stderr.txt");
        size_t at = out.find("listening on http://127.0.0.1:");
        if ((at != std::string::npos) && (sscanf(out.c_str() + at, "listening on http://127.0.0.1:%d/", &port) == 1)) {
            server.port = port;
            return server;
        }
        int status = 0;
        // A pid of 0 or less, or a child that has already exited and been reaped here, gives pid
        // -1 and port 0. Callers check the port.
        if ((server.pid <= 0) || (waitpid(server.pid, &status, WNOHANG) == server.pid)) {
            server.pid = -1;
            return server;
        }
        usleep(20000);
    }
}

std::string PercentEncoded(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        char escaped[4] = "";
        snprintf(escaped, sizeof(escaped), "%%%02X", c);
        out += (isalnum(c) || (c == '-') || (c == '.') || (c == '_'))? std::string(1, (char)c) : std::string(escaped);
    }
    return out;
}

ServerProcess StartServer(const std::string &folder, const std::vector<std::string> &args)
{
    std::vector<std::string> all = { "--listen", "127.0.0.1:0" };
    all.insert(all.end(), args.begin(), args.end());
    return WaitForServer(SpawnIn(BuiltProgram("vormikx64-serve"), all, folder), folder);
}

int StopServer(ServerProcess &server, double seconds)
{
    if (server.pid <= 0) return -1;
    kill(server.pid, SIGTERM);
    int status = 0;
    // Each loop waits 20 ms, so seconds*50 loops last about seconds; the default 30 gives 1500
    // checks.
    for (int i = 0; i < (int)(seconds*50); i++) {
        if (waitpid(server.pid, &status, WNOHANG) == server.pid) {
            server.pid = -1;
            return WIFEXITED(status)? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(20000);
    }
    // After the deadline the process is killed and reaped so that no zombie remains. The -1 result
    // tells the caller that SIGTERM alone did not stop it.
    kill(server.pid, SIGKILL);
    waitpid(server.pid, &status, 0);
    server.pid = -1;
    return -1;
}
