#include "headless/headless_batch.h"
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <stdio.h>
#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include "avatar/avatar_render.h"
#include "avatar/name_picks.h"
#include "export/avatar_id.h"
#include "export/png_encoder.h"
#include "export/safe_file.h"

//-----------------------------------------------------------------------------
// Stopping on a signal
//-----------------------------------------------------------------------------

static volatile sig_atomic_t stopSignal = 0;

static void OnStopSignal(int number)
{
    stopSignal = number;
}

static void CatchStopSignals(void)
{
#if defined(_WIN32)
    signal(SIGINT, OnStopSignal);
    signal(SIGTERM, OnStopSignal);
#else
    // Without SA_RESTART a worker's write is not cut short by the signal
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
#endif
}

//-----------------------------------------------------------------------------
// The manifest, in avatar order whatever order the workers finish in
//-----------------------------------------------------------------------------

static std::string CsvField(const std::string &text)
{
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += (c == '"')? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

static std::string NameOf(const std::vector<std::string> &names, int index)
{
    return (index >= 0)? names[index] : "";
}

struct Manifest {
    FILE *file;
    long long next;                             // Step whose row is due
    std::map<long long, std::string> pending;   // Rows finished out of order ("" for no file)
    bool failed;
};

static std::string ManifestRow(const ArtPack &resources, const std::string &file, AvatarPicks picks, const std::string &name)
{
    return CsvField(file) + "," + CsvField(NameOf(resources.layerNames.body, picks.body)) + "," +
           CsvField(NameOf(resources.layerNames.eyes, picks.eyes)) + "," + CsvField(NameOf(resources.layerNames.nose, picks.nose)) +
           "," + CsvField(NameOf(resources.paletteNames, picks.palette)) + "," + CsvField(name) + "\n";
}

static void WriteDueRows(Manifest &manifest, bool all)
{
    while (!manifest.pending.empty() && (all || (manifest.pending.begin()->first == manifest.next))) {
        const std::string &row = manifest.pending.begin()->second;
        if ((manifest.file != NULL) && !row.empty() && (fputs(row.c_str(), manifest.file) < 0)) manifest.failed = true;
        manifest.next = manifest.pending.begin()->first + 1;
        manifest.pending.erase(manifest.pending.begin());
    }
}

//-----------------------------------------------------------------------------
// The run
//-----------------------------------------------------------------------------

struct SharedRun {
    const BatchOptions *options;
    const ArtPack *resources;
    PickCounts counts;
    long long steps;                    // This shard's avatars
    std::atomic<long long> nextStep;
    std::atomic<long long> written;
    std::atomic<bool> stop;
    std::mutex lock;                    // Guards manifest and failure
    Manifest manifest;
    std::string failure;
};

// What a worker renders and encodes into, made before its first avatar and kept
// for the whole run: the loop itself allocates nothing
struct WorkerBuffers {
    std::vector<Color> square;
    PngEncoder encoder;
    std::string path;
    std::string reason;
};

static bool LoadWorkerBuffers(WorkerBuffers &buffers, const std::string &folder, int scale)
{
    buffers.square.assign(AVATAR_PIXELS, BLANK);
    buffers.path.reserve(folder.size() + AVATAR_ID_LENGTH + 8);
    buffers.reason.reserve(256);
    return LoadPngEncoder(buffers.encoder, AVATAR_SIZE, scale);
}

static void RunWorker(SharedRun &run)
{
    const BatchOptions &options = *run.options;
    std::mt19937 idEngine(std::random_device{}());
    std::string folder = options.out + "/";
    WorkerBuffers buffers = {};
    if (!LoadWorkerBuffers(buffers, folder, options.scale)) {
        std::lock_guard<std::mutex> guard(run.lock);
        if (run.failure.empty()) run.failure = "the PNG encoder could not start (out of memory)";
        run.stop = true;
    }
    char name[AVATAR_ID_LENGTH + 8] = { 0 };
    for (;;) {
        if (run.stop || stopSignal) break;
        long long step = run.nextStep++;
        if (step >= run.steps) break;
        // Step k of this shard is avatar shard + k*shards of the whole run
        uint64_t index = (uint64_t)options.shard + (uint64_t)step*(uint64_t)options.shards;
        bool named = !options.names.empty();
        AvatarPicks picks = named? PickNamedAvatar(options.names[index], run.counts) :
                            options.unique? PickUniqueAvatar(options.seed, index, run.counts) : PickSeededAvatar(options.seed, index, run.counts);
        RenderAvatarPixels(*run.resources, picks, buffers.square.data());
        // A name never becomes a path: its file is named by its hash
        if (named) WriteNamedAvatarFile(options.names[index], name);
        else {
            WriteAvatarId(idEngine, name);
            memcpy(name + AVATAR_ID_LENGTH, ".png", 5);
        }
        buffers.path.assign(folder);
        buffers.path.append(name);
        bool written = EncodePngInto(buffers.encoder, buffers.square.data(), AVATAR_SIZE, AVATAR_SIZE, options.scale) &&
                       SaveFileSafely(buffers.path, buffers.encoder.png.data(), (int)buffers.encoder.size, &buffers.reason);
        if (!written && buffers.reason.empty()) buffers.reason = "the PNG encoder failed";
        // The row is made outside the lock, and only when a manifest is written
        bool listed = (run.manifest.file != NULL);
        std::string row = (written && listed)? ManifestRow(*run.resources, name, picks, named? options.names[index] : std::string()) : std::string();

        std::lock_guard<std::mutex> guard(run.lock);
        if (written) run.written++;
        else if (run.failure.empty()) {
            run.failure = buffers.path + ": " + buffers.reason;
            run.stop = true;
        }
        if (listed) {
            run.manifest.pending[step] = row;
            WriteDueRows(run.manifest, false);
        }
    }
    UnloadPngEncoder(buffers.encoder);
}

static double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static void ShowProgress(const SharedRun &run, double seconds, bool last)
{
    long long done = run.written;
    double rate = (seconds > 0.0)? (double)done/seconds : 0.0;
    double eta = (rate > 0.0)? (double)(run.steps - done)/rate : 0.0;
    fprintf(stderr, "\r%lld / %lld avatars, %.0f/s, ETA %.0f s   %s", done, run.steps, rate, eta, last? "\n" : "");
    fflush(stderr);
}

BatchOutcome RunHeadlessBatch(const BatchOptions &options, const ArtPack &resources)
{
    SharedRun run;
    run.options = &options;
    run.resources = &resources;
    run.counts = CountPicks(resources);
    // Avatars i < count with i % shards == shard
    run.steps = (options.count > options.shard)? (options.count - options.shard + options.shards - 1)/options.shards : 0;
    run.nextStep = 0;
    run.written = 0;
    run.stop = false;
    run.manifest = Manifest{ NULL, 0, {}, false };
    BatchOutcome outcome = {};

    if (!options.manifest.empty()) {
        // Binary: the same bytes on every platform (no CRLF on Windows)
        run.manifest.file = fopen(options.manifest.c_str(), "wb");
        if (run.manifest.file == NULL) {
            outcome.failure = options.manifest + ": " + strerror(errno);
            return outcome;
        }
        fputs("file,body,eyes,nose,palette,name\n", run.manifest.file);
    }

    CatchStopSignals();
    bool progress = !options.quiet && isatty(STDERR_FILENO);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int i = 0; i < options.jobs; i++) workers.emplace_back(RunWorker, std::ref(run));
    if (progress) {
        while ((run.nextStep < run.steps) && !run.stop && !stopSignal) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ShowProgress(run, SecondsSince(start), false);
        }
    }
    for (std::thread &worker : workers) worker.join();
    outcome.seconds = SecondsSince(start);
    if (progress) ShowProgress(run, outcome.seconds, true);

    WriteDueRows(run.manifest, true);
    if ((run.manifest.file != NULL) && ((fclose(run.manifest.file) != 0) || run.manifest.failed) && run.failure.empty()) {
        run.failure = options.manifest + ": could not write the manifest";
    }
    outcome.written = run.written;
    outcome.signal = stopSignal;
    outcome.failure = run.failure;
    return outcome;
}
