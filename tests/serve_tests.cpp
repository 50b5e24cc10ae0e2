// vormikx64-serve: avatars by name over HTTP, as a client sees them.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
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
#include "tests/support/serve_fixture.h"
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
