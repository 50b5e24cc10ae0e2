// vormikx64-serve's connections as a client on raw sockets sees them: where a
// request ends, what is refused at once, slow clients and clients that do not
// read, connections that follow their client to another core.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include "serve/core_steering.h"
#include "tests/support/batch_program.h"
#include "tests/support/fixture_images.h"
#include "tests/support/http_client.h"
#include "tests/support/serve_fixture.h"

namespace fs = std::filesystem;

struct BadRequest {
    const char *what;
    std::string raw;        // The request as sent (a request line alone is completed with headers)
    int status;
    const char *says;
};

static void PrintTo(const BadRequest &test, std::ostream *out) { *out << test.what; }

class ServeBadInput : public Serve, public ::testing::WithParamInterface<BadRequest> {};

TEST_P(ServeBadInput, GetsAClearAnswerAndTheServerGoesOn)
{
    std::string raw = GetParam().raw;
    if (raw.find("\r\n") == std::string::npos) raw += " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    time_t before = time(NULL);
    HttpAnswer answer = Exchange(server.port, raw);
    EXPECT_EQ(answer.status, GetParam().status) << answer.body;
    ExpectDateWithin(answer, before, time(NULL));
    // One line of text, saying what is wrong
    EXPECT_EQ(std::count(answer.body.begin(), answer.body.end(), '\n'), 1) << answer.body;
    EXPECT_TRUE(Has(answer.body, GetParam().says)) << answer.body;
    if (GetParam().status == 405) {
        EXPECT_EQ(answer.headers["allow"], "GET, HEAD");
    }
    ExpectStillServing();
}

static const std::string LONG_NAME(257, 'n');

INSTANTIATE_TEST_SUITE_P(Cases, ServeBadInput, ::testing::Values(
    BadRequest{ "empty name", "GET /avatar/.png", 400, "the name is empty" },
    BadRequest{ "empty name for picks", "GET /avatar/.json", 400, "the name is empty" },
    BadRequest{ "long name", "GET /avatar/" + LONG_NAME + ".png", 400, "longer than 256 bytes" },
    BadRequest{ "bad escape", "GET /avatar/%zz.png", 400, "percent-encoding" },
    BadRequest{ "cut escape", "GET /avatar/ab%4.png", 400, "percent-encoding" },
    BadRequest{ "not UTF-8", "GET /avatar/%C3%28.png", 400, "not valid UTF-8" },
    BadRequest{ "overlong UTF-8", "GET /avatar/%C0%AF.png", 400, "not valid UTF-8" },
    BadRequest{ "NUL", "GET /avatar/a%00b.png", 400, "NUL" },
    BadRequest{ "size not a number", "GET /avatar/a.png?size=big", 400, "whole number" },
    BadRequest{ "size empty", "GET /avatar/a.png?size=", 400, "whole number" },
    BadRequest{ "size negative", "GET /avatar/a.png?size=-64", 400, "whole number" },
    BadRequest{ "size fraction", "GET /avatar/a.png?size=64.0", 400, "whole number" },
    BadRequest{ "size zero", "GET /avatar/a.png?size=0", 400, "from 1 to 1024" },
    BadRequest{ "size past the maximum", "GET /avatar/a.png?size=1025", 400, "from 1 to 1024" },
    BadRequest{ "short size past the maximum", "GET /avatar/a?s=1088", 400, "from 1 to 1024" },
    BadRequest{ "background not hex", "GET /avatar/a.png?background=blue", 400, "RRGGBB" },
    BadRequest{ "radius past a circle", "GET /avatar/a.webp?radius=75", 400, "0 to 50" },
    BadRequest{ "size too many digits", "GET /avatar/a.png?size=99999999999999999999999", 400, "too many digits" },
    BadRequest{ "unknown path", "GET /etc/passwd", 404, "not found" },
    BadRequest{ "dot segments", "GET /avatar/../../etc/passwd", 404, "not found" },
    BadRequest{ "bare slash in a name", "GET /avatar/a/b.png", 404, "%2F" },
    BadRequest{ "POST", "POST /avatar/a.png", 405, "GET or HEAD" },
    BadRequest{ "DELETE", "DELETE /metrics", 405, "GET or HEAD" },
    BadRequest{ "target too long", "GET /avatar/" + std::string(9000, 'n') + ".png", 414, "too long" },
    BadRequest{ "headers too large", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431, "too large" },
    BadRequest{ "not HTTP", "HELLO\r\n\r\n", 400, "malformed" }),
    [](const ::testing::TestParamInfo<BadRequest> &info) { return CaseName(info.param.what); });

// ---- Where a request ends: a proxy in front must never see two requests where the server saw one ----

struct Framing {
    const char *what;
    std::string raw;            // Every byte sent, at once
    std::vector<int> statuses;  // The answers, in order; then the server closes
};

static void PrintTo(const Framing &test, std::ostream *out) { *out << test.what; }

class ServeFraming : public Serve, public ::testing::WithParamInterface<Framing> {};

TEST_P(ServeFraming, AnswersAsRfc9112SaysAndThenCloses)
{
    time_t before = time(NULL);
    bool closed = false;
    std::vector<HttpAnswer> answers = ExchangeAll(server.port, GetParam().raw, closed);
    time_t after = time(NULL);
    std::vector<int> statuses;
    for (const HttpAnswer &answer : answers) statuses.push_back(answer.status);
    EXPECT_EQ(statuses, GetParam().statuses);
    EXPECT_TRUE(closed) << "the connection stayed open or more bytes followed";
    for (const HttpAnswer &answer : answers) {
        if (answer.status >= 200) ExpectDateWithin(answer, before, after);
    }
    // A refusal says it closes the connection
    if (!answers.empty() && (answers.back().status >= 400)) {
        EXPECT_EQ(answers.back().headers["connection"], "close");
    }
    ExpectStillServing();
}

static const std::string GET = "GET /avatar/a.json HTTP/1.1\r\nHost: t\r\n";
static const std::string SMUGGLED = "GET /avatar/smuggled.json HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
static const std::string LAST = "GET /healthz HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
static const std::string CHUNKED_BODY = "5\r\nhello\r\n0\r\n\r\n";

// A request that closes, whose head (request line to blank line) is bytes long, padded by one header line
static std::string HeadOfSize(size_t bytes, const std::string &more)
{
    std::string head = "GET /healthz HTTP/1.1\r\nHost: t\r\nConnection: close\r\n" + more + "X-Pad: ";
    head += std::string(bytes - head.size() - 4, 'p');
    return head + "\r\n\r\n";
}

// Header lines each far below the limit, together past it
static std::string ThousandLines(void)
{
    std::string head = "GET /healthz HTTP/1.1\r\nHost: t\r\nConnection: close\r\n";
    for (int i = 0; i < 1000; i++) head += "X-H" + std::to_string(i) + ": v\r\n";
    return head + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(Cases, ServeFraming, ::testing::Values(
    // Transfer-Encoding: the last coding must be chunked, the only one known
    Framing{ "te gzip", GET + "Transfer-Encoding: gzip\r\n\r\n" + SMUGGLED, { 400 } },
    Framing{ "te chunked then gzip", GET + "Transfer-Encoding: chunked, gzip\r\n\r\n" + SMUGGLED, { 400 } },
    Framing{ "te xchunked", GET + "Transfer-Encoding: xchunked\r\n\r\n" + SMUGGLED, { 400 } },
    Framing{ "te identity", GET + "Transfer-Encoding: identity\r\n\r\n" + SMUGGLED, { 400 } },
    Framing{ "te chunked twice", GET + "Transfer-Encoding: chunked, chunked\r\n\r\n" + CHUNKED_BODY + SMUGGLED, { 400 } },
    Framing{ "te chunked on two lines", GET + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + CHUNKED_BODY + SMUGGLED, { 400 } },
    Framing{ "te gzip before chunked", GET + "Transfer-Encoding: gzip, chunked\r\n\r\n" + CHUNKED_BODY + SMUGGLED, { 501 } },
    Framing{ "te gzip line before chunked", GET + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + CHUNKED_BODY + SMUGGLED, { 501 } },
    Framing{ "te in HTTP 1 0", "GET /healthz HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n" + CHUNKED_BODY + SMUGGLED, { 400 } },
    // Content-Length and Transfer-Encoding together, in either order
    Framing{ "length then te", GET + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" + CHUNKED_BODY + SMUGGLED, { 400 } },
    Framing{ "te then length", GET + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n" + CHUNKED_BODY + SMUGGLED, { 400 } },
    Framing{ "te gzip then length", GET + "Transfer-Encoding: gzip\r\nContent-Length: 5\r\n\r\nhello" + SMUGGLED, { 400 } },
    // Bodies with a clear end are read and ignored, and the next request is answered
    Framing{ "chunked body", GET + "Transfer-Encoding: chunked\r\n\r\n" + CHUNKED_BODY + LAST, { 200, 200 } },
    Framing{ "length body", GET + "Content-Length: 5\r\n\r\nhello" + LAST, { 200, 200 } },
    // Plain requests sent together are answered in turn; a close in any case ends the connection
    Framing{ "two at once", GET + "\r\n" + LAST, { 200, 200 } },
    Framing{ "close in capitals", GET + "Connection: CLOSE\r\n\r\n" + SMUGGLED, { 200 } },
    // Host: exactly one in HTTP/1.1, at most one in HTTP/1.0, and a host
    Framing{ "no host", "GET /healthz HTTP/1.1\r\n\r\n" + LAST, { 400 } },
    Framing{ "two hosts", "GET /healthz HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n" + LAST, { 400 } },
    Framing{ "two hosts in HTTP 1 0", "GET /healthz HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", { 400 } },
    Framing{ "host with user", "GET /healthz HTTP/1.1\r\nHost: user@a\r\n\r\n" + LAST, { 400 } },
    Framing{ "host with a space", "GET /healthz HTTP/1.1\r\nHost: a b\r\n\r\n" + LAST, { 400 } },
    Framing{ "host with a port", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:8064\r\n\r\n" + LAST, { 200, 200 } },
    Framing{ "empty host", "GET /healthz HTTP/1.1\r\nHost:\r\n\r\n" + LAST, { 200, 200 } },
    Framing{ "no host in HTTP 1 0", "GET /healthz HTTP/1.0\r\n\r\n", { 200 } },
    // Expect: 100-continue gets its 100 at once (HTTP/1.0 has no such thing)
    Framing{ "expect with a body", GET + "Expect: 100-continue\r\nContent-Length: 5\r\n\r\nhello" + LAST, { 100, 200, 200 } },
    Framing{ "expect without a body", GET + "Expect: 100-continue\r\n\r\n" + LAST, { 200, 200 } },
    Framing{ "expect in HTTP 1 0", "GET /healthz HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\nhello", { 200 } },
    Framing{ "expect with a body too large", GET + "Expect: 100-continue\r\nContent-Length: 100000\r\n\r\n", { 413 } },
    // One limit for the head, from the request's first byte, whichever reader takes it and however it arrives
    Framing{ "head of 8192 bytes", HeadOfSize(8192, ""), { 200 } },
    Framing{ "head of 8193 bytes", HeadOfSize(8193, ""), { 431 } },
    Framing{ "head of 8192 bytes after another", GET + "\r\n" + HeadOfSize(8192, ""), { 200, 200 } },
    Framing{ "head of 8193 bytes after another", GET + "\r\n" + HeadOfSize(8193, ""), { 200, 431 } },
    Framing{ "head of 8192 bytes with a body", HeadOfSize(8192, "Content-Length: 5\r\n") + "hello", { 200 } },
    Framing{ "head of 8193 bytes with a body", HeadOfSize(8193, "Content-Length: 5\r\n") + "hello", { 431 } },
    Framing{ "a thousand short header lines", ThousandLines(), { 431 } },
    // No request line, or a line end other than CRLF: 400 at once, never the idle time
    Framing{ "no version", "GET /\r\n", { 400 } },
    Framing{ "a request line of one word", "GET\r\n", { 400 } },
    Framing{ "a control in the target", "GET /a\x01" "b HTTP/1.1\r\n", { 400 } },
    Framing{ "a byte past ASCII in the target", "GET /a\xff" "b HTTP/1.1\r\n", { 400 } },
    Framing{ "a version this server does not speak", "GET / HTTP/0.1\r\n", { 400 } },
    Framing{ "head ending in a bare LF", "GET /healthz HTTP/1.1\r\nHost: t\r\n\n", { 400 } },
    Framing{ "bare LF inside a head", GET + "X: y\nTransfer-Encoding: chunked\r\n\r\n" + CHUNKED_BODY + SMUGGLED, { 400 } },
    Framing{ "bare CR inside a head", GET + "X: y\rTransfer-Encoding: chunked\r\n\r\n" + CHUNKED_BODY + SMUGGLED, { 400 } },
    Framing{ "folded host", "GET /healthz HTTP/1.1\r\nHost: a\r\n b\r\n\r\n" + LAST, { 400 } },
    Framing{ "folded header", GET + "X: a\r\n\tb\r\n\r\n" + LAST, { 400 } },
    // Empty lines before a request are ignored; an absolute-form target is taken
    Framing{ "empty lines before a request", "\r\n\r\n" + LAST, { 200 } },
    Framing{ "an empty line between two requests", GET + "\r\n\r\n" + LAST, { 200, 200 } },
    Framing{ "absolute form", "GET http://t/healthz HTTP/1.1\r\nHost: t\r\n\r\n" + LAST, { 200, 200 } }),
    [](const ::testing::TestParamInfo<Framing> &info) { return CaseName(info.param.what); });

// A client that waits for 100 Continue before it sends the body is not kept waiting
TEST_F(Serve, ExpectContinueIsAnsweredBeforeTheBody)
{
    int fd = ConnectLoopback(server.port);
    ASSERT_GE(fd, 0);
    std::string head = GET + "Expect: 100-continue\r\nContent-Length: 5\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), (long)head.size());
    // Without it the server would wait for the body until the idle time is over, then close
    EXPECT_EQ(ReadAnswer(fd).status, 100);
    ASSERT_EQ(send(fd, "hello", 5, MSG_NOSIGNAL), 5);
    HttpAnswer answer = ReadAnswer(fd);
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(Has(answer.body, "\"name\":\"a\"")) << answer.body;
    close(fd);
}

// Clients that trickle a request a byte a second, or sit on a kept-alive
// connection, hold no thread: everyone else is answered, and the server closes
// both kinds once the idle time is over
TEST_F(Serve, SlowAndIdleClientsDoNotStarveTheOthers)
{
    struct rlimit limit = {};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    ASSERT_GE(limit.rlim_cur, 1200u);

    const std::string request = "GET /avatar/slow.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<int> idle;
    for (int i = 0; i < 500; i++) {
        int fd = ConnectLoopback(server.port);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), (long)request.size());
        ASSERT_EQ(ReadAnswer(fd).status, 200);
        idle.push_back(fd);
    }
    std::vector<int> slow;
    for (int i = 0; i < 500; i++) {
        slow.push_back(ConnectLoopback(server.port));
        ASSERT_GE(slow.back(), 0);
    }
    // A byte a second on every slow connection while the others are served
    std::atomic<bool> trickling(true);
    std::atomic<int> bytesSent(0);
    std::thread trickle([&]() {
        for (size_t at = 0; trickling && (at < request.size()); at++) {
            for (int fd : slow) if (send(fd, &request[at], 1, MSG_NOSIGNAL) == 1) bytesSent++;
            for (int i = 0; trickling && (i < 10); i++) usleep(100000);
        }
    });
    std::vector<double> latencies;
    for (int i = 0; i < 60; i++) {
        auto start = std::chrono::steady_clock::now();
        HttpAnswer answer = Request(server.port, "/avatar/fast-" + std::to_string(i) + ".png");
        latencies.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        EXPECT_EQ(answer.status, 200) << "request " << i;
        usleep(20000);
    }
    std::sort(latencies.begin(), latencies.end());
    printf("normal requests beside 500 slow and 500 idle connections: median %.1f ms, slowest %.1f ms\n",
           latencies[latencies.size()/2]*1000.0, latencies.back()*1000.0);
    EXPECT_GT(bytesSent.load(), 500);
    // Past the idle time (3 s here) the server lets both kinds go
    int closedIdle = 0;
    int closedSlow = 0;
    for (int fd : idle) closedIdle += WaitForClose(fd, 60.0);
    for (int fd : slow) closedSlow += WaitForClose(fd, 60.0);
    trickling = false;
    trickle.join();
    EXPECT_EQ(closedIdle, 500);
    EXPECT_EQ(closedSlow, 500);
    for (int fd : idle) close(fd);
    for (int fd : slow) close(fd);
    ExpectStillServing();
}

// The client's thread goes to another core in the middle of a kept-alive
// connection: the connection follows it to that core's loop between two
// requests, with the bytes already read, and every answer stays whole and in order
TEST_F(Serve, AConnectionFollowsItsClientToAnotherCore)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    }
    if (cpus.size() < 2) GTEST_SKIP() << "one core: nothing to move to";
    std::string first = Request(server.port, "/avatar/mover-0.png?size=64").body;
    std::string second = Request(server.port, "/avatar/mover-1.svg?size=64").body;
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(PinThreadToCpu(pthread_self(), cpus[0]));
    int fd = ConnectLoopback(server.port);
    ASSERT_GE(fd, 0);
    // Two requests a write, so that one is often read before it is answered
    const std::string TWO = "GET /avatar/mover-0.png?size=64 HTTP/1.1\r\nHost: t\r\n\r\n"
                            "GET /avatar/mover-1.svg?size=64 HTTP/1.1\r\nHost: t\r\n\r\n";
    std::string pending;
    for (int round = 0; round < 200; round++) {
        if (round == 100) {
            ASSERT_TRUE(PinThreadToCpu(pthread_self(), cpus[1]));
        }
        ASSERT_EQ(send(fd, TWO.data(), TWO.size(), MSG_NOSIGNAL), (long)TWO.size());
        HttpAnswer one = ReadAnswerFrom(fd, false, pending);
        HttpAnswer two = ReadAnswerFrom(fd, false, pending);
        ASSERT_EQ(one.status, 200) << "round " << round;
        ASSERT_EQ(one.body, first) << "round " << round;
        ASSERT_EQ(two.status, 200) << "round " << round;
        ASSERT_EQ(two.body, second) << "round " << round;
    }
    close(fd);
    sched_setaffinity(0, sizeof(allowed), &allowed);
    HttpAnswer metrics = Request(server.port, "/metrics");
    EXPECT_FALSE(Has(metrics.body, "vormik_connections_moved_total 0\n")) << metrics.body;
    EXPECT_TRUE(Has(metrics.body, "vormik_connections_moved_total ")) << metrics.body;
}

// A proxy's absolute-form target names the same resource as its path
TEST_F(Serve, AnAbsoluteFormTargetIsItsPath)
{
    const struct { const char *absolute; const char *origin; } CASES[] = {
        { "http://t/avatar/a.png?size=64", "/avatar/a.png?size=64" },
        { "HTTP://T:8064/avatar/a.json", "/avatar/a.json" },
        { "https://t/avatar/b%20c?s=40", "/avatar/b%20c?s=40" },
        { "http://t", "/" },
    };
    for (const auto &test : CASES) {
        HttpAnswer absolute = Request(server.port, test.absolute);
        HttpAnswer origin = Request(server.port, test.origin);
        EXPECT_EQ(absolute.status, 200) << test.absolute << ": " << absolute.body;
        EXPECT_EQ(absolute.headers["content-type"], origin.headers["content-type"]) << test.absolute;
        EXPECT_TRUE(absolute.body == origin.body) << test.absolute;
    }
    // Another scheme names nothing here
    EXPECT_EQ(Request(server.port, "ftp://t/healthz").status, 400);
}

// The time zone is read before the server listens: answering requests (whose
// Date header needs it) opens no file
TEST(ServeFiles, AnsweringOpensNoFile)
{
    std::string folder = Workspace("serve-files");
    std::string zone = folder + "/zone";
    std::error_code error;
    fs::copy_file("/usr/share/zoneinfo/Etc/UTC", zone, error);
    if (error) WriteText(zone, "");
    ASSERT_EQ(setenv("TZ", (":" + zone).c_str(), 1), 0);
    ServerProcess server = StartServer(folder);
    unsetenv("TZ");
    ASSERT_GT(server.port, 0) << ReadText(folder + "/stderr.txt");
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, zone.c_str(), IN_OPEN), 0);
    for (const char *target : { "/avatar/a.png", "/avatar/a.json", "/healthz", "/" }) {
        EXPECT_EQ(Request(server.port, target).status, 200) << target;
    }
    // An open is queued before the answer that needed it was sent
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof(events)), 1) << "the server opened " << zone << " while serving";
    close(watch);
    EXPECT_EQ(StopServer(server), 0);
}

static long MovedConnections(int port)
{
    std::string body = Request(port, "/metrics").body;
    const std::string NAME = "\nvormik_connections_moved_total ";
    size_t at = body.find(NAME);
    return (at == std::string::npos)? -1 : atol(body.c_str() + at + NAME.size());
}

// Small requests on fd until the server has moved the connection (its count in
// /metrics goes up): from a thread on another core, it follows to that core's loop
static bool RequestUntilMoved(int port, int fd, std::string &pending)
{
    const std::string SMALL = "GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n";
    long before = MovedConnections(port);
    for (int round = 1; round <= 64; round++) {
        if (send(fd, SMALL.data(), SMALL.size(), MSG_NOSIGNAL) != (long)SMALL.size()) return false;
        if (ReadAnswerFrom(fd, false, pending).status != 200) return false;
        if ((round%16 == 0) && (MovedConnections(port) > before)) return true;
    }
    return false;
}

class ServeLarge : public Serve {
protected:
    ServeLarge() { args = { "--max-size", "2048" }; }
};

// Answers larger than the socket buffers, two a round, the next round asked
// before the last is read: three times the client's thread goes to the other
// core, and the connection follows it while answers wait for the client (the
// rounds go on until it has, within a bound: on a loaded machine the kernel
// may take a while to deliver on the new core). Before each round is read a
// new client on that core is answered (the connection holds its loop up for
// no one), and every answer arrives whole and in order.
TEST_F(ServeLarge, AConnectionMovedWhileItsAnswersWaitHoldsUpNoOne)
{
    std::vector<int> cpus = AllowedCpus();
    if (cpus.size() < 2) GTEST_SKIP() << "one core: nothing to move to";
    const std::string TARGETS[] = { "/avatar/big.png?size=2047", "/avatar/big.webp?size=2047" };
    std::string references[2];
    std::string round;
    for (int i = 0; i < 2; i++) {
        references[i] = Request(server.port, TARGETS[i]).body;
        ASSERT_GT(references[i].size(), 0u);
        round += "GET " + TARGETS[i] + " HTTP/1.1\r\nHost: t\r\n\r\n";
    }
    ASSERT_TRUE(PinThreadToCpu(pthread_self(), cpus[0]));
    // A receive buffer smaller than an answer: the server keeps the rest of each
    int fd = ConnectLoopback(server.port, 32768);
    ASSERT_GE(fd, 0);
    std::string pending;
    // On the first core's loop, wherever it was placed
    RequestUntilMoved(server.port, fd, pending);
    const int MOVES = 3;
    const int LEAST_ROUNDS = 20;        // Rounds on each core before looking for the move
    const int MOST_ROUNDS = 400;        // A move not seen by then is a fault
    int r = 0;
    ASSERT_EQ(send(fd, round.data(), round.size(), MSG_NOSIGNAL), (long)round.size());
    for (int move = 1; move <= MOVES; move++) {
        long movedBefore = MovedConnections(server.port);
        ASSERT_TRUE(PinThreadToCpu(pthread_self(), cpus[move%2]));
        bool moved = false;
        for (int k = 0; (k < MOST_ROUNDS) && !moved; k++, r++) {
            ASSERT_EQ(send(fd, round.data(), round.size(), MSG_NOSIGNAL), (long)round.size());
            ASSERT_EQ(Request(server.port, "/healthz").status, 200) << "beside round " << r;
            for (int i = 0; i < 2; i++) {
                HttpAnswer answer = ReadAnswerFrom(fd, false, pending);
                ASSERT_EQ(answer.status, 200) << "round " << r << ", answer " << i;
                ASSERT_TRUE(answer.body == references[i]) << "round " << r << ", answer " << i << ": " << answer.body.size() << " bytes of "
                                                          << references[i].size();
            }
            moved = (k + 1 >= LEAST_ROUNDS) && (MovedConnections(server.port) > movedBefore);
        }
        EXPECT_TRUE(moved) << "move " << move << ": the connection did not follow its client in " << MOST_ROUNDS << " rounds";
    }
    // The round asked last
    for (int i = 0; i < 2; i++) {
        HttpAnswer answer = ReadAnswerFrom(fd, false, pending);
        ASSERT_EQ(answer.status, 200) << "last round, answer " << i;
        ASSERT_TRUE(answer.body == references[i]) << "last round, answer " << i;
    }
    close(fd);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    for (int cpu : cpus) CPU_SET(cpu, &allowed);
    sched_setaffinity(0, sizeof(allowed), &allowed);
}

static double Percentile(std::vector<double> values, double part)
{
    std::sort(values.begin(), values.end());
    return values.empty()? 0.0 : values[std::min(values.size() - 1, (size_t)(part*(double)values.size()))];
}

// Sequential requests of small pictures, each on a new connection; seconds each
static std::vector<double> Latencies(int port, const std::string &prefix, int count)
{
    std::vector<double> seconds;
    for (int i = 0; i < count; i++) {
        auto start = std::chrono::steady_clock::now();
        HttpAnswer answer = Request(port, "/avatar/" + prefix + std::to_string(i) + ".png?size=64");
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        EXPECT_EQ(answer.status, 200) << prefix << i;
    }
    return seconds;
}

static long AnswersWith200(int port)
{
    std::string body = Request(port, "/metrics").body;
    const std::string NAME = "vormik_http_requests_total{code=\"200\"} ";
    size_t at = body.find(NAME);
    return (at == std::string::npos)? -1 : atol(body.c_str() + at + NAME.size());
}

// Ten clients send requests for 1024-pixel pictures, none cached, as fast as
// they can and never read the answers: each has no more answers made for it than
// its socket buffers hold, and the others are answered meanwhile (the figures,
// against the same requests to the idle server, are printed)
class ServeUncached : public Serve {
protected:
    ServeUncached() { args = { "--cache-mb", "0" }; }
};

TEST_F(ServeUncached, ClientsThatDoNotReadGetTheirShareAndNoMore)
{
    const int PUSHERS = 10;
    const int REQUESTS = 300;
    size_t answerBytes = Request(server.port, "/avatar/pusher-size.png?size=1024").body.size();
    ASSERT_GT(answerBytes, 0u);
    std::vector<double> idle = Latencies(server.port, "idle-", REQUESTS);
    long answeredBefore = AnswersWith200(server.port);

    std::atomic<bool> pushing(true);
    std::atomic<int> receiveBuffer(0);
    std::vector<std::thread> pushers;
    for (int c = 0; c < PUSHERS; c++) {
        pushers.emplace_back([&, c]() {
            int fd = ConnectLoopback(server.port);
            if (fd < 0) return;
            // A hundred requests a write: the clients cost little CPU of their own
            for (int i = 0; pushing; i += 100) {
                std::string raw;
                for (int j = i; j < i + 100; j++) {
                    raw += "GET /avatar/push-" + std::to_string(c) + "-" + std::to_string(j) + ".png?size=1024 HTTP/1.1\r\nHost: t\r\n\r\n";
                }
                for (size_t at = 0; pushing && (at < raw.size());) {
                    long sent = (long)send(fd, raw.data() + at, raw.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (sent > 0) at += (size_t)sent;
                    pollfd writable = { fd, POLLOUT, 0 };
                    if (sent <= 0) poll(&writable, 1, 20);
                }
            }
            int bytes = 0;
            socklen_t length = sizeof(bytes);
            getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, &length);
            receiveBuffer = std::max(receiveBuffer.load(), bytes);
            close(fd);
        });
    }
    std::vector<double> beside = Latencies(server.port, "beside-", REQUESTS);
    long pushersAnswered = AnswersWith200(server.port) - answeredBefore - REQUESTS;
    pushing = false;
    for (std::thread &pusher : pushers) pusher.join();
    printf("%d requests of 64 px: p50 %.1f ms, p99 %.1f ms on the idle server; p50 %.1f ms, p99 %.1f ms beside %d clients that do not read "
           "(%ld answers of about %zu bytes made for them, their receive buffers %d bytes)\n", REQUESTS, Percentile(idle, 0.5)*1000.0,
           Percentile(idle, 0.99)*1000.0, Percentile(beside, 0.5)*1000.0, Percentile(beside, 0.99)*1000.0, PUSHERS, pushersAnswered,
           answerBytes, receiveBuffer.load());
    // What a client that does not read can hold: its receive buffer, what the
    // server's kernel keeps unsent, an answer the server keeps and the one after
    long most = PUSHERS*((long)receiveBuffer.load() + 65536)/(long)answerBytes + PUSHERS*3;
    EXPECT_LE(pushersAnswered, most);
}
