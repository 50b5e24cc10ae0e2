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
#include <inttypes.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include "avatar/avatar_render.h"
#include "avatar/file_path.h"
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

#define ROWS_WAITING_PER_JOB 16     // Rows that may wait for an earlier one, per worker

enum RowState : char { ROW_EMPTY, ROW_NONE, ROW_READY };

static const std::string NO_NAME;

static const std::string &NameOf(const std::vector<std::string> &names, int index)
{
    return (index >= 0)? names[index] : NO_NAME;
}

// Rows finished out of order wait in a ring of fixed slots, each with room for
// the longest row, so a run allocates nothing per row; a worker that gets a whole
// ring ahead of the row due waits for it
struct Manifest {
    FILE *file;
    long long next;                     // Step whose row is due
    std::vector<std::string> rows;      // By step modulo their count
    std::vector<RowState> states;
    std::condition_variable room;       // Signalled when the row due has been written
    bool failed;
};

// Bytes the longest row of a run can take: every field quoted with every byte a quote
static size_t LongestManifestRow(const Collection &collection)
{
    size_t longest = 64 + 24 + 2*MAX_NAME_BYTES + 2 + 8;
    for (int layer = 0; layer < collection.choices; layer++) {
        size_t trait = 0;
        for (const std::string &name : collection.traits[layer]) trait = std::max(trait, name.size());
        longest += 2*trait + 3;
    }
    return longest;
}

static void MakeManifestRing(Manifest &manifest, const Collection &collection, int jobs)
{
    size_t slots = (size_t)jobs*ROWS_WAITING_PER_JOB;
    manifest.rows.resize(slots);
    for (std::string &row : manifest.rows) row.reserve(LongestManifestRow(collection));
    manifest.states.assign(slots, ROW_EMPTY);
}

static void WriteManifestRow(std::string &row, const Collection &collection, const char *file, AvatarPicks picks, uint64_t index,
                             const std::string &name)
{
    row.assign(file);
    for (int layer = 0; layer < collection.choices; layer++) {
        row.push_back(',');
        AppendCsvField(row, NameOf(collection.traits[layer], PickOfLayer(picks, layer)));
    }
    char number[24] = "";
    snprintf(number, sizeof(number), ",%" PRIu64 ",", index);
    row.append(number);
    AppendCsvField(row, name);
    row.push_back('\n');
}

// Puts the row of step (or none, when its file was not written) into the ring
// and writes out the rows due; called with lock held
static void AddManifestRow(Manifest &manifest, std::unique_lock<std::mutex> &lock, long long step, const std::string *row)
{
    long long slots = (long long)manifest.rows.size();
    manifest.room.wait(lock, [&] { return step < manifest.next + slots; });
    manifest.states[step%slots] = (row != NULL)? ROW_READY : ROW_NONE;
    if (row != NULL) manifest.rows[step%slots].assign(*row);
    bool written = false;
    for (size_t due = manifest.next%slots; manifest.states[due] != ROW_EMPTY; due = manifest.next%slots) {
        const std::string &ready = manifest.rows[due];
        bool wrote = (manifest.states[due] == ROW_NONE) || (fwrite(ready.data(), 1, ready.size(), manifest.file) == ready.size());
        manifest.failed = manifest.failed || !wrote;
        manifest.states[due] = ROW_EMPTY;
        manifest.next++;
        written = true;
    }
    if (written) manifest.room.notify_all();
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
    std::vector<Color> sized;   // The picture at --size, or with a background or corners
    PictureEncoder encoder;
    std::string path;
    std::string reason;
    std::string row;            // Its manifest row
    std::string json;           // Its metadata and where it goes
    std::string jsonPath;
};

static bool LoadWorkerBuffers(WorkerBuffers &buffers, const SharedRun &run, const std::string &folder)
{
    const BatchOptions &options = *run.options;
    buffers.square.assign(AVATAR_PIXELS, BLANK);
    buffers.path.reserve(std::max(folder.size(), options.metadata.size()) + AVATAR_ID_LENGTH + 8);
    buffers.reason.reserve(256);
    if (run.manifest.file != NULL) buffers.row.reserve(LongestManifestRow(*run.collection));
    if (!options.metadata.empty()) {
        // Every text escaped at its longest (a control character takes 6 bytes)
        size_t traits = 0;
        for (int layer = 0; layer < run.collection->choices; layer++) {
            for (const std::string &name : run.collection->traits[layer]) traits = std::max(traits, name.size());
        }
        buffers.json.reserve(512 + 6*(std::max(options.collectionName.size(), (size_t)MAX_NAME_BYTES) + (size_t)run.collection->choices*(traits + 64)));
        buffers.jsonPath.reserve(options.metadata.size() + AVATAR_ID_LENGTH + 8);
    }
    // Made once: the worker allocates nothing per avatar
    if ((options.look.size%AVATAR_SIZE != 0) || (options.look.radius > 0)) buffers.sized.resize((size_t)options.look.size*options.look.size);
    else if (options.look.filled) buffers.sized.resize(AVATAR_PIXELS);
    return LoadPictureEncoder(buffers.encoder, AVATAR_SIZE, (options.look.size + AVATAR_SIZE - 1)/AVATAR_SIZE);
}

static void RunWorker(SharedRun &run)
{
    const BatchOptions &options = *run.options;
    std::mt19937 idEngine(std::random_device{}());
    std::string folder = FolderWithSlash(options.out);
    std::string metadataFolder = FolderWithSlash(options.metadata);
    WorkerBuffers buffers = {};
    if (!LoadWorkerBuffers(buffers, run, folder)) {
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
        // Names keep their uniform mapping (the pack's own rules skipped); weights, rules and pins are for seeded picks
        AvatarPicks picks = named? PickNamedAvatar(options.names[index], run.counts, &run.resources->rules) : PickRunAvatar(*run.collection, options, run.counts, index);
        RenderAvatarPixels(*run.resources, picks, buffers.square.data());
        // A name never becomes a path: its file is named by its hash
        if (named) WriteNamedAvatarFile(options.names[index], name);
        else WriteAvatarId(idEngine, name);
        strcpy(name + (named? NAMED_FILE_LENGTH - 4 : AVATAR_ID_LENGTH), PictureExtension(options.format));
        buffers.path.assign(folder);
        buffers.path.append(name);
        bool written = EncodeLookedPicture(buffers.encoder, options.format, buffers.square.data(), AVATAR_SIZE, options.look, buffers.sized) &&
                       SaveFileSafely(buffers.path, buffers.encoder.data, (int)buffers.encoder.size, &buffers.reason);
        if (!written && buffers.reason.empty()) buffers.reason = "the picture encoder failed";
        const std::string &avatarName = named? options.names[index] : NO_NAME;
        // Only for an image that is there
        if (written && !options.metadata.empty()) {
            const std::string *traits[MAX_PICK_CHOICES] = {};
            for (int layer = 0; layer < run.collection->choices; layer++) traits[layer] = &NameOf(run.collection->traits[layer], PickOfLayer(picks, layer));
            WriteAvatarMetadata(buffers.json, options.collectionName, avatarName, name, run.collection->names, traits, options.seed, index);
            MetadataPathFor(buffers.jsonPath, metadataFolder, name);
            written = SaveFileSafely(buffers.jsonPath, (const unsigned char *)buffers.json.data(), (int)buffers.json.size(), &buffers.reason);
            // An image is listed only with its metadata, so one without goes
            if (!written) {
                remove(buffers.path.c_str());
                buffers.path.assign(buffers.jsonPath);
            }
        }
        if (written && (step < run.sheet.tiles)) PlaceSheetTile(run.sheet, (int)step, buffers.square.data());
        // The row is made outside the lock, and only when a manifest is written
        bool listed = (run.manifest.file != NULL);
        if (written && listed) WriteManifestRow(buffers.row, *run.collection, name, picks, index, avatarName);

        std::unique_lock<std::mutex> guard(run.lock);
        if (written) run.written++;
        if (written && run.tallying) TallyAvatar(run.tally, picks);
        if (!written && run.failure.empty()) {
            run.failure = buffers.path + ": " + buffers.reason;
            run.stop = true;
        }
        if (listed) AddManifestRow(run.manifest, guard, step, written? &buffers.row : NULL);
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
    run.manifest.file = NULL;
    run.manifest.next = 0;
    run.manifest.failed = false;
    run.tallying = !options.report.empty();
    if (run.tallying) run.tally = MakeRarityTally(run.counts, collection.names);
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
        std::string header = "file";
        for (const std::string &choice : collection.names) header += "," + CsvField(choice);
        header += ",index,name\n";
        fputs(header.c_str(), run.manifest.file);
        MakeManifestRing(run.manifest, collection, options.jobs);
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

    if (run.manifest.file != NULL) {
        std::error_code error;
        bool closed = (fclose(run.manifest.file) == 0) && !run.manifest.failed;
        if (closed) std::filesystem::rename(std::filesystem::u8path(TemporaryPathFor(options.manifest)), std::filesystem::u8path(options.manifest), error);
        else remove(TemporaryPathFor(options.manifest).c_str());
        if ((!closed || error) && run.failure.empty()) run.failure = options.manifest + ": could not write the manifest";
    }
    WriteCollectionFiles(run, outcome);
    outcome.written = run.written;
    outcome.signal = stopSignal;
    outcome.failure = run.failure;
    return outcome;
}
