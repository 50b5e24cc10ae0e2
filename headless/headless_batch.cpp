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
#include "export/picture_format.h"
#include "export/safe_file.h"
#include "headless/contact_sheet.h"
#include "headless/csv_field.h"
#include "headless/metadata.h"
#include "headless/rarity_report.h"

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

static std::string ManifestRow(const Collection &collection, const std::string &file, AvatarPicks picks, uint64_t index,
                               const std::string &name)
{
    std::string row = CsvField(file);
    for (int layer = 0; layer < PICK_LAYERS; layer++) row += "," + CsvField(NameOf(collection.traits[layer], PickOfLayer(picks, layer)));
    return row + "," + std::to_string(index) + "," + CsvField(name) + "\n";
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
    const Collection *collection;
    PickCounts counts;
    long long steps;                    // This shard's avatars
    std::atomic<long long> nextStep;
    std::atomic<long long> written;
    std::atomic<bool> stop;
    std::mutex lock;                    // Guards manifest and failure
    Manifest manifest;
    std::string failure;
    bool tallying;                      // A rarity report is written
    RarityTally tally;                  // Guarded by lock
    ContactSheet sheet;                 // Tiles of the first steps; each worker fills its own
};

// What a worker renders and encodes into, made before its first avatar and kept
// for the whole run: the loop itself allocates nothing
struct WorkerBuffers {
    std::vector<Color> square;
    PictureEncoder encoder;
    std::string path;
    std::string reason;
};

static bool LoadWorkerBuffers(WorkerBuffers &buffers, const std::string &folder, int scale)
{
    buffers.square.assign(AVATAR_PIXELS, BLANK);
    buffers.path.reserve(folder.size() + AVATAR_ID_LENGTH + 8);
    buffers.reason.reserve(256);
    return LoadPictureEncoder(buffers.encoder, AVATAR_SIZE, scale);
}

static void RunWorker(SharedRun &run)
{
    const BatchOptions &options = *run.options;
    std::mt19937 idEngine(std::random_device{}());
    std::string folder = options.out + "/";
    WorkerBuffers buffers = {};
    if (!LoadWorkerBuffers(buffers, folder, options.scale)) {
        std::lock_guard<std::mutex> guard(run.lock);
        if (run.failure.empty()) run.failure = "the picture encoder could not start (out of memory)";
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
        // Names keep their uniform mapping; weights, rules and pins are for seeded picks
        AvatarPicks picks = named? PickNamedAvatar(options.names[index], run.counts) : PickRunAvatar(*run.collection, options, run.counts, index);
        RenderAvatarPixels(*run.resources, picks, buffers.square.data());
        // A name never becomes a path: its file is named by its hash
        if (named) WriteNamedAvatarFile(options.names[index], name);
        else WriteAvatarId(idEngine, name);
        strcpy(name + (named? NAMED_FILE_LENGTH - 4 : AVATAR_ID_LENGTH), PictureExtension(options.format));
        buffers.path.assign(folder);
        buffers.path.append(name);
        bool written = EncodePicture(buffers.encoder, options.format, buffers.square.data(), AVATAR_SIZE, AVATAR_SIZE, options.scale) &&
                       SaveFileSafely(buffers.path, buffers.encoder.data, (int)buffers.encoder.size, &buffers.reason);
        if (!written && buffers.reason.empty()) buffers.reason = "the picture encoder failed";
        // Only for an image that is there
        if (written && !options.metadata.empty()) {
            std::string traits[PICK_LAYERS];
            for (int layer = 0; layer < PICK_LAYERS; layer++) traits[layer] = NameOf(run.collection->traits[layer], PickOfLayer(picks, layer));
            std::string title = AvatarTitle(options.collectionName, named? options.names[index] : std::string(), index);
            std::string json = AvatarMetadata(title, name, traits, options.seed, index);
            std::string jsonPath = MetadataPathFor(options.metadata, name);
            written = SaveFileSafely(jsonPath, (const unsigned char *)json.data(), (int)json.size(), &buffers.reason);
            // An image is listed only with its metadata, so one without goes
            if (!written) {
                remove(buffers.path.c_str());
                buffers.path = jsonPath;
            }
        }
        if (written && (step < run.sheet.tiles)) PlaceSheetTile(run.sheet, (int)step, buffers.square.data());
        // The row is made outside the lock, and only when a manifest is written
        bool listed = (run.manifest.file != NULL);
        std::string row = (written && listed)? ManifestRow(*run.collection, name, picks, index, named? options.names[index] : std::string()) : std::string();

        std::lock_guard<std::mutex> guard(run.lock);
        if (written) run.written++;
        if (written && run.tallying) TallyAvatar(run.tally, picks);
        if (!written && run.failure.empty()) {
            run.failure = buffers.path + ": " + buffers.reason;
            run.stop = true;
        }
        if (listed) {
            run.manifest.pending[step] = row;
            WriteDueRows(run.manifest, false);
        }
    }
    UnloadPictureEncoder(buffers.encoder);
}

// The report and the sheet, for the avatars written
static void WriteCollectionFiles(SharedRun &run, BatchOutcome &outcome)
{
    const BatchOptions &options = *run.options;
    std::string reason;
    if (run.tallying) {
        std::string csv = RarityCsv(run.tally, run.collection->traits, run.collection->weights);
        if (!SaveFileSafely(options.report, (const unsigned char *)csv.data(), (int)csv.size(), &reason) && run.failure.empty()) {
            run.failure = options.report + ": " + reason;
        }
        outcome.rarity = RarityTable(run.tally, run.collection->traits);
    }
    if (!options.sheet.empty() && !SaveContactSheet(run.sheet, options.sheet, &reason) && run.failure.empty()) {
        run.failure = options.sheet + ": " + reason;
    }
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

BatchOutcome RunHeadlessBatch(const BatchOptions &options, const ArtPack &resources, const Collection &collection)
{
    SharedRun run;
    run.options = &options;
    run.resources = &resources;
    run.collection = &collection;
    run.counts = CountPicks(resources);
    // Avatars i < count with i % shards == shard
    run.steps = (options.count > options.shard)? (options.count - options.shard + options.shards - 1)/options.shards : 0;
    run.nextStep = 0;
    run.written = 0;
    run.stop = false;
    run.manifest = Manifest{ NULL, 0, {}, false };
    run.tallying = !options.report.empty();
    if (run.tallying) run.tally = MakeRarityTally(run.counts);
    int tiles = (int)std::min(run.steps, (long long)SHEET_MOST_TILES);
    run.sheet = options.sheet.empty()? ContactSheet{} : MakeContactSheet(tiles, ContactSheetTile(tiles, options.scale));
    BatchOutcome outcome = {};

    if (!options.manifest.empty()) {
        // Binary: the same bytes on every platform (no CRLF on Windows). Written
        // beside its place and renamed there at the end, so it is whole or not there
        run.manifest.file = fopen(TemporaryPathFor(options.manifest).c_str(), "wb");
        if (run.manifest.file == NULL) {
            outcome.failure = options.manifest + ": " + strerror(errno);
            return outcome;
        }
        fputs("file,body,eyes,nose,palette,index,name\n", run.manifest.file);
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
    if (run.manifest.file != NULL) {
        std::error_code error;
        bool closed = (fclose(run.manifest.file) == 0) && !run.manifest.failed;
        if (closed) std::filesystem::rename(TemporaryPathFor(options.manifest), options.manifest, error);
        else remove(TemporaryPathFor(options.manifest).c_str());
        if ((!closed || error) && run.failure.empty()) run.failure = options.manifest + ": could not write the manifest";
    }
    WriteCollectionFiles(run, outcome);
    outcome.written = run.written;
    outcome.signal = stopSignal;
    outcome.failure = run.failure;
    return outcome;
}
