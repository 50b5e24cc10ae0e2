// A plain HTTP/1.1 client for the server tests: raw requests over loopback,
// answers read with Beast's parser, every read bounded by a deadline.
#pragma once
#include <map>
#include <string>
#include <vector>

struct HttpAnswer {
    int status;                                 // 0 when no answer came
    std::map<std::string, std::string> headers; // Names in lower case
    std::string body;
    bool closed;                                // The server closed the connection after it
};

// Sends raw bytes on a new connection to 127.0.0.1:port and reads one answer
// (head: the request was HEAD, so no body follows).
HttpAnswer Exchange(int port, const std::string &raw, bool head = false);

// GET (or another method) of target with Connection: close and extra header lines.
HttpAnswer Request(int port, const std::string &target, const std::string &method = "GET", const std::string &headers = "");

// A loopback port nobody listens on now (for programs that take no port 0).
int FreeLoopbackPort(void);

// A connected socket to 127.0.0.1:port, or -1; with receiveBuffer, a receive
// buffer of that many bytes that does not grow.
int ConnectLoopback(int port, int receiveBuffer = 0);

// Reads one answer from a connected socket (see Exchange).
HttpAnswer ReadAnswer(int fd, bool head = false);

// The same for answers that come back to back: pending holds what was read past
// the one before, and keeps what was read past this one.
HttpAnswer ReadAnswerFrom(int fd, bool head, std::string &pending);

// Sends raw bytes on a new connection and reads every answer until the server
// closes it; closed tells whether it did (with nothing after the last answer)
// before the read deadline.
std::vector<HttpAnswer> ExchangeAll(int port, const std::string &raw, bool &closed);

// Whether the server has closed the socket (a read gives end of file or an error), waiting up to seconds.
bool WaitForClose(int fd, double seconds);

// Every byte but letters, digits, '-', '.' and '_' as %XX: a name for a URL.
std::string PercentEncoded(const std::string &text);

// vormikx64-serve started in folder (resources/ linked there) on a free port,
// waited for until it listens.
struct ServerProcess {
    int pid;
    int port;
    std::string folder;
};

ServerProcess StartServer(const std::string &folder, const std::vector<std::string> &args = {});

// A server already started (by SpawnIn, in folder), waited for until it listens.
ServerProcess WaitForServer(int pid, const std::string &folder);

// SIGTERM and wait; returns the exit status (128 + signal when killed, -1 after the deadline).
int StopServer(ServerProcess &server, double seconds = 30.0);
