// The avatar path allocates nothing per avatar: every allocation a run makes
// happens when a worker starts, so memory is not churned (and handed back to the
// kernel and faulted in again) for each file. This binary counts every call to
// the C library's allocator, from any thread, operator new included.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <thread>
#include "avatar/avatar_render.h"
#include "avatar/name_picks.h"
#include "export/picture_format.h"
#include "export/safe_file.h"
#include "headless/headless_batch.h"
#include "serve/core_steering.h"
#include "serve/http_server.h"
#include "tests/support/app_driver.h"
#include "tests/support/layered_pack.h"
#include "tests/support/http_client.h"

namespace fs = std::filesystem;

static std::atomic<long> allocations(0);

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *pointer);

void *malloc(size_t size) { allocations++; return __libc_malloc(size); }
void *calloc(size_t count, size_t size) { allocations++; return __libc_calloc(count, size); }
void *realloc(void *pointer, size_t size) { allocations++; return __libc_realloc(pointer, size); }
void *memalign(size_t alignment, size_t size) { allocations++; return __libc_memalign(alignment, size); }
void *aligned_alloc(size_t alignment, size_t size) { allocations++; return __libc_memalign(alignment, size); }
int posix_memalign(void **out, size_t alignment, size_t size)
{
    allocations++;
    *out = __libc_memalign(alignment, size);
    return (*out != NULL)? 0 : ENOMEM;
}
void free(void *pointer) { __libc_free(pointer); }
}

class Allocations : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeTempFolder("allocations");
        SetTraceLogLevel(LOG_WARNING);
        pack = LoadArtPack(RepoResources() + "/");
        ASSERT_GT(CountPicks(pack).body, 0);
    }
    void TearDown() override { UnloadArtPack(pack); }
    std::string folder;
    ArtPack pack = {};
};

// Render, encode and write, as a worker and the server do: after the first
// avatar, hundreds more at several sizes, in both PNG forms, make no allocation at all
static void ExpectNoAllocationsAfterTheFirst(const ArtPack &pack, const std::string &folder)
{
    PickCounts counts = CountPicks(pack);
    std::vector<Color> square(AVATAR_PIXELS);
    PictureEncoder encoder = {};
    ASSERT_TRUE(LoadPictureEncoder(encoder, AVATAR_SIZE, 4));
    std::string path;
    path.reserve(folder.size() + 32);
    std::string reason;
    reason.reserve(256);
    long before = 0;
    for (int i = 0; i < 400; i++) {
        if (i == 1) before = allocations;
        // Seeded and named picks (a name's rules skipped without allocating)
        AvatarPicks picks = (i%2 == 0)? PickSeededAvatar(11, (uint64_t)i, counts) : PickNamedAvatar("name", counts, &pack.rules);
        RenderAvatarPixels(pack, picks, square.data());
        ASSERT_TRUE(EncodePicture(encoder, (i%7 == 0)? PICTURE_PNG_RGBA : PICTURE_PNG, square.data(), AVATAR_SIZE, AVATAR_SIZE, 1 + i%4));
        char name[32] = "";
        snprintf(name, sizeof(name), "/avatar-%04d.png", i);
        path.assign(folder);
        path.append(name);
        ASSERT_TRUE(SaveFileSafely(path, encoder.data, (int)encoder.size, &reason)) << reason;
    }
    long made = allocations - before;
    UnloadPictureEncoder(encoder);
    EXPECT_EQ(made, 0);
}

TEST_F(Allocations, NoneForRenderingEncodingAndWritingAfterTheFirstAvatar)
{
    ExpectNoAllocationsAfterTheFirst(pack, folder);
}

TEST_F(Allocations, NoneAfterTheFirstAvatarOfAPackOfManyLayers)
{
    ArtPack layered = LoadArtPack(MakeLayeredPack(folder + "/layered"));
    ASSERT_TRUE(layered.problems.empty());
    ExpectNoAllocationsAfterTheFirst(layered, folder);
    UnloadArtPack(layered);
}

// The whole batch run, two workers, with and without a manifest and metadata
// (rows and JSON made in each worker's buffers and ordered in a fixed ring), for
// random and named avatars: a run of 600 avatars allocates exactly as often as
// one of 150 (threads, encoders and buffers, once each)
struct RunCase {
    const char *name;
    bool listed;                // --manifest and --metadata
    bool named;                 // --names instead of --count
};

static void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

class AllocationRuns : public Allocations, public ::testing::WithParamInterface<RunCase> {};

TEST_P(AllocationRuns, ABatchRunAllocatesTheSameWhateverItsLength)
{
    const RunCase &c = GetParam();
    BatchOptions options = {};
    options.jobs = 2;
    options.seeded = true;
    options.seed = 5;
    options.shards = 1;
    options.quiet = true;
    options.scale = 1;
    options.look = PlainLook(AVATAR_SIZE);
    options.collectionName = "An allocation test collection with a long name";
    options.format = PICTURE_PNG;
    Collection collection = {};
    std::string error;
    ASSERT_TRUE(LoadCollection(options, pack, collection, error)) << error;
    long counted[3] = { 0, 0, 0 };
    const long long lengths[3] = { 150, 150, 600 };
    for (int run = 0; run < 3; run++) {
        options.count = lengths[run];
        options.names.clear();
        // Names longer than a short string's own room, some to be quoted
        for (long long i = 0; c.named && (i < lengths[run]); i++) options.names.push_back("a named avatar, \"number\" " + std::to_string(run*1000 + i));
        std::string out = folder + "/run" + std::to_string(run);
        options.out = out + "/images";
        options.manifest = c.listed? out + "/manifest.csv" : "";
        options.metadata = c.listed? out + "/meta" : "";
        fs::create_directories(options.out);
        if (c.listed) fs::create_directories(options.metadata);
        long before = allocations;
        BatchOutcome outcome = RunHeadlessBatch(options, pack, collection);
        counted[run] = allocations - before;
        ASSERT_EQ(outcome.written, lengths[run]) << outcome.failure;
        if (c.listed) {
            EXPECT_EQ(EntryNames(options.metadata).size(), (size_t)lengths[run]);
        }
    }
    // The first run may set up what a process needs once
    EXPECT_EQ(counted[2], counted[1]);
    // A run's own set-up (workers, their encoders and row buffers) stays small
    EXPECT_LT(counted[2], 200);
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocationRuns, ::testing::Values(
    RunCase{ "random avatars", false, false },
    RunCase{ "random avatars with manifest and metadata", true, false },
    RunCase{ "named avatars with manifest and metadata", true, true }
));

// Reads one answer on a kept-alive connection into room (no allocation): its
// status, or 0 when the connection broke (head: no body follows)
static int ReadWholeAnswer(int fd, char *room, size_t size, bool head)
{
    size_t have = 0;
    const char *end = NULL;
    size_t total = 0;
    while ((end == NULL) || (have < total)) {
        if (have == size) return 0;
        ssize_t got = recv(fd, room + have, size - have, 0);
        if (got <= 0) return 0;
        have += (size_t)got;
        if (end == NULL) {
            room[have < size? have : size - 1] = 0;
            end = strstr(room, "\r\n\r\n");
            if (end == NULL) continue;
            const char *length = strcasestr(room, "\r\nContent-Length: ");
            total = (size_t)(end + 4 - room) + ((head || (length == NULL))? 0 : strtoul(length + 18, NULL, 10));
        }
    }
    return atoi(room + 9);
}

// The server, in this process so that its allocations are counted: a warm
// request (its answer in the cache) on a kept-alive connection is read, looked
// up, copied out and sent without a single allocation, GET and HEAD alike
TEST_F(Allocations, NoneForAWarmRequestToTheServer)
{
    RenderCache cache;
    InitRenderCache(cache, 16*1024*1024);
    ServeMetrics metrics;
    InitServeMetrics(metrics);
    AvatarService service = MakeAvatarService(pack, 1024, cache, metrics);
    ServerSettings settings = { "127.0.0.1", FreeLoopbackPort(), 2, 10, 1024, false };
    std::thread server([&]() { EXPECT_EQ(ServeAvatars(settings, service), 0); });
    // The client stays on one core: a connection whose client the scheduler
    // moves follows it to another loop once (an allocation, not one a request)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    ASSERT_TRUE(PinThreadToCpu(pthread_self(), sched_getcpu()));
    int fd = -1;
    for (int i = 0; (fd < 0) && (i < 3000); i++) {
        fd = ConnectLoopback(settings.port);
        if (fd < 0) usleep(10000);
    }
    ASSERT_GE(fd, 0);

    // Names as the benchmark's, two sizes and formats; every request made before counting
    const int NAMES = 40;
    std::vector<std::string> requests;
    for (int i = 0; i < NAMES; i++) {
        const char *method = (i%5 == 4)? "HEAD" : "GET";
        const char *ending = (i%3 == 2)? ".svg?size=128" : ".png?size=256";
        requests.push_back(std::string(method) + " /avatar/user-" + std::to_string(i*7919) + ending + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    static char room[1 << 16];
    long before = 0;
    const int WARM = 2*NAMES;
    const int COUNTED = 3000;
    for (int i = 0; i < WARM + COUNTED; i++) {
        if (i == WARM) before = allocations;
        const std::string &request = requests[i%NAMES];
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), (long)request.size());
        ASSERT_EQ(ReadWholeAnswer(fd, room, sizeof(room), request[0] == 'H'), 200) << "request " << i;
    }
    long made = allocations - before;
    sched_setaffinity(0, sizeof(allowed), &allowed);
    close(fd);
    kill(getpid(), SIGTERM);
    server.join();
    EXPECT_EQ(made, 0) << "allocations over " << COUNTED << " warm requests";
}
