// vormikx64-serve: avatars by name over HTTP, as a client sees them.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include "avatar/avatar_size.h"
#include "avatar/name_picks.h"
#include "serve/core_steering.h"
#include "serve/render_cache.h"
#include "tests/support/app_driver.h"
#include "tests/support/batch_program.h"
#include "tests/support/browser.h"
#include "tests/support/fixture_images.h"
#include "tests/support/http_client.h"
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace fs = std::filesystem;

static Image DecodePng(const std::string &bytes)
{
    return LoadImageFromMemory(".png", (const unsigned char *)bytes.data(), (int)bytes.size());
}

// The name as a path segment: every byte but letters and digits percent-encoded
static std::string Encoded(const std::string &name)
{
    std::string text;
    for (unsigned char c : name) {
        char escaped[4] = "";
        snprintf(escaped, sizeof(escaped), "%%%02X", c);
        text += isalnum(c)? std::string(1, (char)c) : std::string(escaped);
    }
    return text;
}

// The Date header: an IMF-fixdate (RFC 9110, 5.6.7) of a second from before to after
static void ExpectDateWithin(const HttpAnswer &answer, time_t before, time_t after)
{
    auto date = answer.headers.find("date");
    ASSERT_TRUE(date != answer.headers.end()) << "no Date header in a " << answer.status << " answer";
    struct tm utc = {};
    const char *end = strptime(date->second.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &utc);
    ASSERT_TRUE((end != NULL) && (*end == 0)) << date->second;
    char exact[40] = "";
    strftime(exact, sizeof(exact), "%a, %d %b %Y %H:%M:%S GMT", &utc);
    EXPECT_EQ(date->second, exact);
    EXPECT_GE(timegm(&utc), before) << date->second;
    EXPECT_LE(timegm(&utc), after) << date->second;
}

class Serve : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetTraceLogLevel(LOG_WARNING);
        folder = Workspace("serve");
        server = StartServer(folder, { "--idle-timeout", "3" });
        ASSERT_GT(server.port, 0) << ReadText(folder + "/stderr.txt");
    }
    void TearDown() override
    {
        if (server.pid > 0) {
            EXPECT_EQ(StopServer(server), 0);
        }
    }
    // After anything a test sent, the server still answers as usual
    void ExpectStillServing()
    {
        HttpAnswer answer = Request(server.port, "/avatar/still-here.png?size=64");
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.headers["content-type"], "image/png");
    }
    std::string folder;
    ServerProcess server = {};
};

// The same pixels as vormikx64-batch --name at that scale, whatever the name holds
TEST_F(Serve, PicturesAreTheBatchProgramsPixelsAtEverySize)
{
    const std::vector<std::string> names = { "alice", "Zoë Ωmega", "a/b?c#d%e", "🦊", std::string(256, 'z') };
    for (int size : { 64, 256, 1024 }) {
        std::string out = "batch" + std::to_string(size);
        std::vector<std::string> args = { "--out", out, "--scale", std::to_string(size/AVATAR_SIZE), "--quiet" };
        for (const std::string &name : names) { args.push_back("--name"); args.push_back(name); }
        ProgramRun run = RunBatch(args, folder);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string &name : names) {
            HttpAnswer answer = Request(server.port, "/avatar/" + Encoded(name) + ".png?size=" + std::to_string(size));
            ASSERT_EQ(answer.status, 200) << name << ": " << answer.body;
            char file[NAMED_FILE_LENGTH + 1] = "";
            WriteNamedAvatarFile(name, file);
            Image served = DecodePng(answer.body);
            Image written = LoadImage((folder + "/" + out + "/" + file).c_str());
            ASSERT_EQ(served.width, size);
            ASSERT_EQ(served.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
            ASSERT_EQ(written.width, size);
            EXPECT_EQ(0, memcmp(served.data, written.data, (size_t)size*size*4)) << name << " at " << size;
            UnloadImage(served);
            UnloadImage(written);
        }
    }
    // Without ?size= a picture is 256 pixels
    Image standard = DecodePng(Request(server.port, "/avatar/alice.png").body);
    EXPECT_EQ(standard.width, 256);
    UnloadImage(standard);
}

TEST_F(Serve, PicksComeAsJsonByTraitName)
{
    HttpAnswer answer = Request(server.port, "/avatar/alice.json");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers["content-type"], "application/json");
    // Frozen in the name tests: alice is body_09, eyes_04, nose_03, palette_15
    EXPECT_TRUE(Has(answer.body, "\"name\":\"alice\",\"mappingVersion\":1,\"body\":\"body_09\",\"eyes\":\"eyes_04\",\"nose\":\"nose_03\",\"palette\":\"palette_15\"")) << answer.body;
    // A name that holds quotes, backslashes and control characters stays one JSON string
    HttpAnswer odd = Request(server.port, "/avatar/" + Encoded("say \"hi\"\\\n") + ".json");
    ASSERT_EQ(odd.status, 200);
    EXPECT_TRUE(Has(odd.body, "{\"name\":\"say \\\"hi\\\"\\\\\\u000a\",")) << odd.body;
}

TEST_F(Serve, EtagsAnswer304AndHeadGivesTheHeadersAlone)
{
    HttpAnswer get = Request(server.port, "/avatar/bob.png?size=128");
    ASSERT_EQ(get.status, 200);
    std::string etag = get.headers["etag"];
    ASSERT_FALSE(etag.empty());
    EXPECT_EQ(etag.front(), '"');
    EXPECT_TRUE(Has(get.headers["cache-control"], "max-age="));
    // Another size or name is another picture
    EXPECT_NE(Request(server.port, "/avatar/bob.png?size=64").headers["etag"], etag);
    EXPECT_NE(Request(server.port, "/avatar/bobby.png?size=128").headers["etag"], etag);

    const struct { std::string ifNoneMatch; int status; } CASES[] = {
        { etag, 304 }, { "W/" + etag, 304 }, { "\"other\", " + etag, 304 }, { "*", 304 }, { "\"other\"", 200 },
    };
    for (const auto &test : CASES) {
        HttpAnswer answer = Request(server.port, "/avatar/bob.png?size=128", "GET", "If-None-Match: " + test.ifNoneMatch + "\r\n");
        EXPECT_EQ(answer.status, test.status) << test.ifNoneMatch;
        if (test.status == 304) {
            EXPECT_TRUE(answer.body.empty());
            EXPECT_EQ(answer.headers["etag"], etag);
        }
    }
    for (const char *target : { "/avatar/bob.png?size=128", "/avatar/bob.json" }) {
        HttpAnswer head = Request(server.port, target, "HEAD");
        HttpAnswer full = Request(server.port, target);
        EXPECT_EQ(head.status, 200) << target;
        EXPECT_TRUE(head.body.empty()) << target;
        EXPECT_EQ(head.headers["content-length"], std::to_string(full.body.size())) << target;
        EXPECT_EQ(head.headers["etag"], full.headers["etag"]) << target;
    }
}

// The cache past its limit: an answer asked for again and again stays while
// thousands of others come and go, and the bytes kept never pass the limit
TEST(RenderCacheBound, KeepsWhatIsAskedForAndDropsTheRest)
{
    RenderCache cache;
    InitRenderCache(cache, CACHE_SHARDS*8*1024);
    WholeAnswer answer = { std::string(1000, 'x'), 100 };
    WholeAnswer found = {};
    const uint64_t HOT = RenderCacheKey(1, 0, 256);
    StoreCached(cache, HOT, answer);
    int hotLost = 0;
    for (uint64_t i = 2; i < 5000; i++) {
        StoreCached(cache, RenderCacheKey(i, 0, 256), answer);
        hotLost += !FindCached(cache, HOT, found);
        EXPECT_LE(cache.bytes.load(), cache.limitBytes);
    }
    EXPECT_EQ(hotLost, 0);
    EXPECT_EQ(found.bytes, answer.bytes);
    EXPECT_EQ(found.headLength, 100u);
    // The first of the others are long gone, the last are there
    EXPECT_FALSE(FindCached(cache, RenderCacheKey(2, 0, 256), found));
    EXPECT_TRUE(FindCached(cache, RenderCacheKey(4999, 0, 256), found));
}

// Connections go to the loop on the core their packets arrive on, unless that
// would pile them onto one loop; unknown cores and unpinned loops go round
TEST(CoreSteering, SendsConnectionsToTheirCoresLoopWithoutPilingThemUp)
{
    struct Case {
        const char *what;
        std::vector<int> cpuOfLoop;     // Empty: not pinned
        std::vector<int> arrivals;      // Incoming CPU of each new connection in turn
        std::vector<int> expected;      // Connections each loop ends with
    };
    const Case CASES[] = {
        { "each core's own", { 0, 1 }, { 1, 1, 0, 1 }, { 1, 3 } },
        { "the process's cores are 2 and 3", { 2, 3 }, { 3, 3, 2 }, { 1, 2 } },
        { "unknown cores go round", { 0, 1 }, { -1, -1, 7, 7 }, { 2, 2 } },
        { "unpinned loops go round", {}, { 0, 0, 0, 0, 0, 0 }, { 3, 3 } },
        { "one core sends them all: a few more there, then turns", { 0, 1 }, std::vector<int>(64, 0), { 34, 30 } },
        { "three loops, one busy core", { 0, 1, 2 }, std::vector<int>(30, 1), { 9, 12, 9 } },
    };
    for (const Case &test : CASES) {
        SCOPED_TRACE(test.what);
        CoreSteering steering = {};
        steering.cpuOfLoop = test.cpuOfLoop;
        for (size_t loop = 0; loop < test.cpuOfLoop.size(); loop++) {
            if ((int)steering.loopOfCpu.size() <= test.cpuOfLoop[loop]) steering.loopOfCpu.resize(test.cpuOfLoop[loop] + 1, -1);
            steering.loopOfCpu[test.cpuOfLoop[loop]] = (int)loop;
        }
        int loops = (int)test.expected.size();
        std::vector<int> connections(loops, 0);
        for (int cpu : test.arrivals) {
            int loop = ChooseLoop(steering, cpu, connections.data(), loops);
            ASSERT_GE(loop, 0);
            ASSERT_LT(loop, loops);
            connections[loop]++;
        }
        EXPECT_EQ(connections, test.expected);
    }
}

// A kept connection whose client now runs on another core moves to that core's
// loop, on the terms of a new connection; one already there, or of a core with
// no loop, stays
TEST(CoreSteering, MovesAConnectionToItsClientsNewCoreOnTheSameTerms)
{
    struct Case {
        const char *what;
        std::vector<int> connections;
        int current;
        int incomingCpu;
        int expected;                   // -1: stays
    };
    const Case CASES[] = {
        { "to the client's new core", { 10, 10 }, 0, 1, 1 },
        { "already there", { 10, 10 }, 1, 1, -1 },
        { "unknown core", { 10, 10 }, 0, -1, -1 },
        { "core with no loop", { 10, 10 }, 0, 5, -1 },
        { "a few more there is fine", { 10, 12 }, 0, 1, 1 },
        { "not onto a crowded loop", { 10, 14 }, 0, 1, -1 },
        { "off the crowded loop", { 14, 10 }, 0, 1, 1 },
    };
    CoreSteering steering = {};
    steering.cpuOfLoop = { 0, 1 };
    steering.loopOfCpu = { 0, 1 };
    for (const Case &test : CASES) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(LoopToMoveTo(steering, test.incomingCpu, test.connections.data(), 2, test.current), test.expected);
    }
}

// Loops are pinned only when there is one for each core the process may use
TEST(CoreSteering, PinsOneLoopACoreOrNone)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    int cores = CPU_COUNT(&allowed);
    for (int loops : { 1, cores, cores + 1 }) {
        SCOPED_TRACE(loops);
        CoreSteering steering = PlanCoreSteering(loops);
        if ((loops < 2) || (loops != cores)) {
            EXPECT_TRUE(steering.cpuOfLoop.empty());
            continue;
        }
        ASSERT_EQ((int)steering.cpuOfLoop.size(), loops);
        for (int loop = 0; loop < loops; loop++) {
            EXPECT_TRUE(CPU_ISSET(steering.cpuOfLoop[loop], &allowed));
            EXPECT_EQ(steering.loopOfCpu[steering.cpuOfLoop[loop]], loop);
        }
    }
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

TEST_F(Serve, HealthAndMetricsCountRequestsAndTheCache)
{
    HttpAnswer health = Request(server.port, "/healthz");
    EXPECT_EQ(health.status, 200);
    for (int i = 0; i < 3; i++) Request(server.port, "/avatar/counted.png");
    Request(server.port, "/avatar/%zz.png");
    HttpAnswer metrics = Request(server.port, "/metrics");
    ASSERT_EQ(metrics.status, 200);
    EXPECT_TRUE(Has(metrics.headers["content-type"], "text/plain; version=0.0.4")) << metrics.headers["content-type"];
    EXPECT_TRUE(Has(metrics.body, "# TYPE vormik_http_requests_total counter\n"));
    EXPECT_TRUE(Has(metrics.body, "vormik_http_requests_total{code=\"400\"} 1\n")) << metrics.body;
    EXPECT_TRUE(Has(metrics.body, "# TYPE vormik_http_request_duration_seconds histogram\n"));
    EXPECT_TRUE(Has(metrics.body, "vormik_http_request_duration_seconds_bucket{le=\"+Inf\"} 5\n")) << metrics.body;
    // The first of the three was rendered, the other two came from the cache
    EXPECT_TRUE(Has(metrics.body, "vormik_cache_hits_total 2\n")) << metrics.body;
    EXPECT_TRUE(Has(metrics.body, "vormik_cache_misses_total 1\n")) << metrics.body;
}

// A test case's name from its description: letters and digits only
static std::string CaseName(const char *what)
{
    std::string name;
    for (const char *c = what; *c != 0; c++) if (isalnum((unsigned char)*c)) name += *c;
    return name;
}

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
    Framing{ "expect with a body too large", GET + "Expect: 100-continue\r\nContent-Length: 100000\r\n\r\n", { 413 } }),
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

// The pixels of a decoded picture, hashed: how answers are compared with files
static uint64_t PixelDigest(const Image &image)
{
    if ((image.data == NULL) || (image.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8)) return 0;
    return (uint64_t)XXH64(image.data, (size_t)image.width*image.height*4, 0);
}

// Many clients at once, many names at several sizes, against a server of many
// threads with its render cache and one rendering every request: every answer
// must hold the pixels vormikx64-batch writes for that name (also what the
// sanitizer build runs the server under)
TEST_F(Serve, ConcurrentAnswersHoldTheBatchProgramsPixels)
{
    const int SIZES[] = { 64, 128, 256, 512 };
    const int NAMES = 48;
    std::string list;
    for (int i = 0; i < NAMES; i++) list += "crowd-" + std::to_string(i) + "\n";
    WriteText(folder + "/names.txt", list);
    // The files the batch program writes, as pixel digests by size and name
    std::map<int, std::vector<uint64_t>> expected;
    for (int size : SIZES) {
        std::string out = "batch" + std::to_string(size);
        ProgramRun run = RunBatch({ "--names", "names.txt", "--out", out, "--scale", std::to_string(size/AVATAR_SIZE), "--quiet" }, folder);
        ASSERT_EQ(run.status, 0) << run.err;
        for (int i = 0; i < NAMES; i++) {
            char file[NAMED_FILE_LENGTH + 1] = "";
            WriteNamedAvatarFile("crowd-" + std::to_string(i), file);
            Image written = LoadImage((folder + "/" + out + "/" + file).c_str());
            ASSERT_EQ(written.width, size);
            expected[size].push_back(PixelDigest(written));
            UnloadImage(written);
        }
    }
    std::string uncachedFolder = Workspace("serve-uncached");
    ServerProcess uncached = StartServer(uncachedFolder, { "--threads", "8", "--cache-mb", "0" });
    ASSERT_GT(uncached.port, 0) << ReadText(uncachedFolder + "/stderr.txt");
    for (int port : { server.port, uncached.port }) {
        std::atomic<int> right(0);
        std::atomic<int> wrong(0);
        std::vector<std::thread> clients;
        for (int c = 0; c < 8; c++) {
            clients.emplace_back([&, c]() {
                for (int i = 0; i < 120; i++) {
                    // Every client walks the names and sizes in its own order
                    int name = (i*7 + c*13)%NAMES;
                    int size = SIZES[(i + c)%4];
                    HttpAnswer answer = Request(port, "/avatar/crowd-" + std::to_string(name) + ".png?size=" + std::to_string(size));
                    Image image = DecodePng(answer.body);
                    bool same = (answer.status == 200) && (image.width == size) && (PixelDigest(image) == expected.at(size)[name]);
                    (same? right : wrong)++;
                    UnloadImage(image);
                }
            });
        }
        for (std::thread &client : clients) client.join();
        EXPECT_EQ(wrong.load(), 0) << "pictures unlike the batch program's, port " << port;
        EXPECT_EQ(right.load(), 8*120);
    }
    EXPECT_EQ(StopServer(uncached), 0);
}

// SIGTERM while clients are busy: it stops accepting, answers what it has
// read, and exits 0; no client gets half an answer
TEST_F(Serve, SigtermDuringLoadFinishesTheRequestsInFlight)
{
    std::atomic<bool> running(true);
    std::atomic<int> answered(0);
    std::atomic<int> broken(0);
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; c++) {
        clients.emplace_back([&, c]() {
            for (int i = 0; running; i++) {
                int fd = ConnectLoopback(server.port);
                if (fd < 0) continue;
                std::string raw = "GET /avatar/term-" + std::to_string(c) + "-" + std::to_string(i) + ".png?size=512 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
                if (send(fd, raw.data(), raw.size(), MSG_NOSIGNAL) == (long)raw.size()) {
                    HttpAnswer answer = ReadAnswer(fd);
                    // A request the server never read gets a closed connection, not a broken answer
                    if (answer.status == 200) {
                        Image image = DecodePng(answer.body);
                        if (image.width == 512) answered++;
                        else broken++;
                        UnloadImage(image);
                    } else if (answer.status != 0) broken++;
                }
                close(fd);
            }
        });
    }
    while (answered < 50) usleep(10000);
    int status = StopServer(server, 60.0);
    running = false;
    for (std::thread &client : clients) client.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(broken.load(), 0);
    EXPECT_TRUE(Has(ReadText(folder + "/stderr.txt"), "vormikx64-serve: stopped"));
}

TEST_F(Serve, APortInUseOrAnEmptyArtPackEndsWithOneLineBeforeServing)
{
    std::string second = Workspace("serve-second");
    ProgramRun inUse = Finish(SpawnIn(BuiltProgram("vormikx64-serve"), { "--listen", "127.0.0.1:" + std::to_string(server.port) }, second), second);
    EXPECT_EQ(inUse.status, 1);
    EXPECT_TRUE(Has(inUse.err, "cannot listen on 127.0.0.1:" + std::to_string(server.port) + ": Address already in use")) << inUse.err;
    EXPECT_FALSE(Has(inUse.out, "listening"));

    // An art pack that cannot be served: its one line, not the library's warnings before it
    std::string empty = MakeTempFolder("serve-empty");
    for (const char *part : { "body", "eyes", "nose", "palletes" }) fs::create_directories(empty + "/resources/" + part);
    const struct { const char *resources; std::string says; } PACKS[] = {
        { "resources", "vormikx64-serve: no layer image could be read under resources/ (body/, eyes/, nose/)\n" },
        { "missing", "vormikx64-serve: the art pack folder missing/ does not exist\n" },
    };
    for (const auto &pack : PACKS) {
        ProgramRun run = Finish(SpawnIn(BuiltProgram("vormikx64-serve"), { "--listen", "127.0.0.1:0", "--resources", pack.resources }, empty), empty);
        EXPECT_EQ(run.status, 2) << pack.resources;
        EXPECT_EQ(run.err, pack.says);
        EXPECT_FALSE(Has(run.out, "listening"));
    }
    ExpectStillServing();
}

// With --max-size below 256, a picture asked without a size is --max-size pixels
TEST_F(Serve, AMaximumBelowTheDefaultSizeBoundsItToo)
{
    std::string small = Workspace("serve-small");
    ServerProcess bounded = StartServer(small, { "--max-size", "128" });
    ASSERT_GT(bounded.port, 0) << ReadText(small + "/stderr.txt");
    HttpAnswer standard = Request(bounded.port, "/avatar/alice.png");
    ASSERT_EQ(standard.status, 200) << standard.body;
    Image image = DecodePng(standard.body);
    EXPECT_EQ(image.width, 128);
    UnloadImage(image);
    EXPECT_EQ(Request(bounded.port, "/avatar/alice.png?size=256").status, 400);
    EXPECT_EQ(StopServer(bounded), 0);
}

// ---- The page, in a real browser ----

// The page shows the avatar of the name in its query string, at the size asked
// exactly as the PNG endpoint gives it (transparent pixels over the page's white)
TEST_F(Serve, PageShowsTheNamesAvatarAsTheEndpointDrawsIt)
{
    const std::string name = "Ada Lovelace";
    std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/?name=" + Encoded(name) + "&size=256";
    ASSERT_EQ(RunChromium(folder, "--screenshot='" + folder + "/page.png'", url, folder + "/screenshot.txt"), 0)
        << ReadText(folder + "/chromium.log");
    Image page = LoadImage((folder + "/page.png").c_str());
    ImageFormat(&page, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    Image avatar = DecodePng(Request(server.port, "/avatar/" + Encoded(name) + ".png?size=256").body);
    ASSERT_EQ(avatar.width, 256);
    ASSERT_GE(page.width, 16 + 256);
    // The picture sits at (16, 16), the page's margin
    int compared = 0;
    int differing = 0;
    for (int y = 0; y < 256; y++) {
        for (int x = 0; x < 256; x++) {
            Color want = ((Color *)avatar.data)[y*256 + x];
            Color shown = ((Color *)page.data)[(16 + y)*page.width + 16 + x];
            if ((want.a != 0) && (want.a != 255)) continue;
            Color expected = (want.a == 0)? WHITE : want;
            compared++;
            differing += (expected.r != shown.r) || (expected.g != shown.g) || (expected.b != shown.b);
        }
    }
    EXPECT_GT(compared, 256*200);
    EXPECT_EQ(differing, 0);
    UnloadImage(page);
    UnloadImage(avatar);
}

// A name is the page's text, never its markup
TEST_F(Serve, PageShowsAMarkupNameAsText)
{
    const std::string name = "<img src=x onerror=alert(1)>";
    std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/?name=" + Encoded(name);
    ASSERT_EQ(RunChromium(folder, "--dump-dom", url, folder + "/dom.html"), 0) << ReadText(folder + "/chromium.log");
    std::string dom = ReadText(folder + "/dom.html");
    EXPECT_TRUE(Has(dom, "<strong id=\"shown\">&lt;img src=x onerror=alert(1)&gt;</strong>")) << dom;
    EXPECT_FALSE(Has(dom, "<img src=\"x\"")) << dom;
    EXPECT_FALSE(Has(dom, "<img src=x")) << dom;
    // Its picks were fetched and shown
    EXPECT_TRUE(Has(dom, "<span id=\"picks\">body body_03, eyes eyes_00, nose nose_08, palette palette_14</span>")) << dom;
}
