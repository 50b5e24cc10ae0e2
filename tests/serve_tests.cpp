// vormikx64-serve: avatars by name over HTTP, as a client sees them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include "avatar/avatar_size.h"
#include "avatar/name_picks.h"
#include "tests/support/app_driver.h"
#include "tests/support/batch_program.h"
#include "tests/support/browser.h"
#include "tests/support/http_client.h"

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

struct BadRequest {
    const char *what;
    std::string raw;        // The request as sent (a request line alone is completed with headers)
    int status;
    const char *says;
};

class ServeBadInput : public Serve, public ::testing::WithParamInterface<BadRequest> {};

TEST_P(ServeBadInput, GetsAClearAnswerAndTheServerGoesOn)
{
    std::string raw = GetParam().raw;
    if (raw.find("\r\n") == std::string::npos) raw += " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    HttpAnswer answer = Exchange(server.port, raw);
    EXPECT_EQ(answer.status, GetParam().status) << answer.body;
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
    BadRequest{ "empty name", "GET /avatar/.png", 404, "not found" },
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
    BadRequest{ "size zero", "GET /avatar/a.png?size=0", 400, "multiple of 64" },
    BadRequest{ "size not a multiple", "GET /avatar/a.png?size=100", 400, "multiple of 64" },
    BadRequest{ "size past the maximum", "GET /avatar/a.png?size=1088", 400, "multiple of 64 from 64 to 1024" },
    BadRequest{ "size too many digits", "GET /avatar/a.png?size=99999999999999999999999", 400, "too many digits" },
    BadRequest{ "unknown path", "GET /etc/passwd", 404, "not found" },
    BadRequest{ "dot segments", "GET /avatar/../../etc/passwd", 404, "not found" },
    BadRequest{ "bare slash in a name", "GET /avatar/a/b.png", 404, "%2F" },
    BadRequest{ "other format", "GET /avatar/a.gif", 404, "not found" },
    BadRequest{ "POST", "POST /avatar/a.png", 405, "GET or HEAD" },
    BadRequest{ "DELETE", "DELETE /metrics", 405, "GET or HEAD" },
    BadRequest{ "headers too large", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431, "too large" },
    BadRequest{ "not HTTP", "HELLO\r\n\r\n", 400, "malformed" }),
    [](const ::testing::TestParamInfo<BadRequest> &info) {
        std::string name;
        for (const char *c = info.param.what; *c != 0; c++) if (isalnum((unsigned char)*c)) name += *c;
        return name;
    });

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

// A short load from several connections at once, every answer checked (also
// what the sanitizer build runs the server under)
TEST_F(Serve, ManyConcurrentRequestsAllComeBackWhole)
{
    std::atomic<int> good(0);
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; c++) {
        clients.emplace_back([&, c]() {
            for (int i = 0; i < 150; i++) {
                int size = 64*(1 + (i%4));
                HttpAnswer answer = Request(server.port, "/avatar/load-" + std::to_string(c) + "-" + std::to_string(i%40) + ".png?size=" + std::to_string(size));
                Image image = DecodePng(answer.body);
                good += (answer.status == 200) && (image.width == size);
                UnloadImage(image);
            }
        });
    }
    for (std::thread &client : clients) client.join();
    EXPECT_EQ(good.load(), 8*150);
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
    EXPECT_TRUE(Has(ReadText(folder + "/stdout.txt"), "vormikx64-serve: stopped"));
}

TEST_F(Serve, APortInUseOrAnEmptyArtPackEndsWithOneLineBeforeServing)
{
    std::string second = Workspace("serve-second");
    ProgramRun inUse = Finish(SpawnIn(BuiltProgram("vormikx64-serve"), { "--listen", "127.0.0.1:" + std::to_string(server.port) }, second), second);
    EXPECT_EQ(inUse.status, 1);
    EXPECT_TRUE(Has(inUse.err, "cannot listen on 127.0.0.1:" + std::to_string(server.port) + ": Address already in use")) << inUse.err;
    EXPECT_FALSE(Has(inUse.out, "listening"));

    std::string empty = MakeTempFolder("serve-empty");
    for (const char *part : { "body", "eyes", "nose", "palletes" }) fs::create_directories(empty + "/resources/" + part);
    ProgramRun noLayers = Finish(SpawnIn(BuiltProgram("vormikx64-serve"), { "--listen", "127.0.0.1:0" }, empty), empty);
    EXPECT_EQ(noLayers.status, 2);
    EXPECT_TRUE(Has(noLayers.err, "no layer image could be read")) << noLayers.err;
    EXPECT_FALSE(Has(noLayers.out, "listening"));
    ExpectStillServing();
}

// ---- The page, in a real browser ----

// The page shows the avatar of the name in its query string, at 256 pixels
// exactly as the PNG endpoint gives it (transparent pixels over the page's white)
TEST_F(Serve, PageShowsTheNamesAvatarAsTheEndpointDrawsIt)
{
    const std::string name = "Ada Lovelace";
    std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/?name=" + Encoded(name);
    ASSERT_EQ(RunChromium(folder, "--screenshot='" + folder + "/page.png'", url, folder + "/screenshot.txt"), 0)
        << ReadText(folder + "/chromium.log");
    Image page = LoadImage((folder + "/page.png").c_str());
    ImageFormat(&page, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    Image avatar = DecodePng(Request(server.port, "/avatar/" + Encoded(name) + ".png?size=256").body);
    ASSERT_EQ(avatar.width, 256);
    ASSERT_GE(page.width, 240 + 256);
    // The 256-pixel picture sits at (240, 16): after the 64 and 128 ones, 16 pixels apart
    int compared = 0;
    int differing = 0;
    for (int y = 0; y < 256; y++) {
        for (int x = 0; x < 256; x++) {
            Color want = ((Color *)avatar.data)[y*256 + x];
            Color shown = ((Color *)page.data)[(16 + y)*page.width + 240 + x];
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
