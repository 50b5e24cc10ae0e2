// Batch throughput and memory of the real tool, of the headless batch program
// and of a CPU-only reference of the same job. Prints figures; it passes or
// fails nothing, but stops with a non-zero status when a measurement did not
// do its job (a batch that did not start, fewer files than asked).
//
//   vormik_bench [avatars]               the whole report (3 runs of each, median)
//   vormik_bench --memory [avatars]      RSS of vormikx64-batch over a long run (default 1 000 000)
//   vormik_bench --collections [avatars] vormikx64-batch with weights, 10 rules and --unique on a 60x60x60x30 pack
//   vormik_bench --tool N FOLDER [blend] one run of the tool; blend: as it drew and encoded before (internal)
//   vormik_bench --reference N FOLDER    one run of the reference (internal)
//
// Run from the repository root (it reads resources/) with a display.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <vector>
#include "app/app.h"
#include "bench/coder_bench.h"
#include "bench/collection_pack.h"
#include "bench/layered_pack.h"
#include "bench/stress_pack.h"
#include "app/control_panel.h"
#include "avatar/avatar_composer.h"
#include "avatar/palette_set.h"
#include "avatar/recolour.h"
#include "export/avatar_export.h"
#include "export/batch.h"
#include "gui/item_probe.h"
#include "imgui.h"

extern char **environ;

static double Now(void)
{
    struct timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec*1e-9;
}

static long ResidentKb(void)
{
    long pages = 0;
    long resident = 0;
    FILE *file = fopen("/proc/self/statm", "r");
    if (file == NULL) return 0;
    if (fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(file);
    return resident*(sysconf(_SC_PAGESIZE)/1024);
}

static long PeakResidentKb(void)
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

static double Seconds(struct timeval time)
{
    return (double)time.tv_sec + (double)time.tv_usec*1e-6;
}

// CPU time (user + system) and system time of the whole process, every thread,
// and its minor page faults: a run that churns memory shows in the last two
struct CpuUse {
    double cpu;
    double system;
    long faults;
};

static CpuUse CpuUseOf(const struct rusage &usage)
{
    return CpuUse{ Seconds(usage.ru_utime) + Seconds(usage.ru_stime), Seconds(usage.ru_stime), usage.ru_minflt };
}

static CpuUse CpuUseSince(CpuUse start)
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    CpuUse now = CpuUseOf(usage);
    return CpuUse{ now.cpu - start.cpu, now.system - start.system, now.faults - start.faults };
}

static int CountFilesIn(const char *folder)
{
    int count = 0;
    DIR *dir = opendir(folder);
    if (dir == NULL) return 0;
    for (struct dirent *entry = readdir(dir); entry != NULL; entry = readdir(dir)) count += (entry->d_name[0] != '.');
    closedir(dir);
    return count;
}

static int Fail(const char *why)
{
    fprintf(stderr, "vormik_bench: %s\n", why);
    return 1;
}

static double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[(size_t)(p*(double)(values.size() - 1))];
}

// One batch of the real tool: start-up, the button pressed as a user does, the
// batch to its end, shutdown. Prints one line of figures.
static int RunTool(int avatars, const char *folder, bool blend)
{
    static AppState state = {};
    SetTraceLogLevel(LOG_ERROR);
    if (!StartApp(state)) return Fail("the tool could not start");
    // As the tool worked before: the window background blended every frame, raylib's PNG encoder
    state.blendPanelBackground = blend;
    UseRaylibPngEncoder(blend);
    EnableItemProbe(true);
    RunFrame(state);
    double firstFrame = Now();
    snprintf(OutputFolderBuffer, OUTPUT_FOLDER_SIZE, "%s/", folder);
    batchState.amount = avatars - 1;

    // Pointer onto the button, press, release: the batch starts in the release frame
    ImVec2 button = ProbedItemCentre("Download Random Set");
    SetMousePosition((int)button.x, (int)button.y);
    RunFrame(state);
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    RunFrame(state);
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    EnableItemProbe(false);
    bool started = (button.x >= 0.0f);

    // Filled in before the batch, so that its pages do not count as the tool's growth
    std::vector<double> frames((size_t)avatars + 1, 0.0);
    size_t count = 0;
    long residentAt1000 = 0;
    double start = Now();
    CpuUse cpuStart = CpuUseSince(CpuUse{});
    while (count < frames.size()) {
        double before = Now();
        RunFrame(state);
        frames[count++] = Now() - before;
        if (count == 1) started = started && (batchState.running == 1);
        if (count == 1000) residentAt1000 = ResidentKb();
        if (!batchState.running) break;
    }
    frames.resize(count);
    double seconds = Now() - start;
    CpuUse cpu = CpuUseSince(cpuStart);
    long residentAtEnd = ResidentKb();
    ShutdownApp(state);
    // A missed press must not pass for a very fast batch
    if (!started) return Fail("the batch did not start: the press on \"Download Random Set\" was lost");
    int files = CountFilesIn(folder);
    if (files != avatars) {
        fprintf(stderr, "vormik_bench: the batch wrote %d files, %d were asked\n", files, avatars);
        return 1;
    }
    printf("tool %zu %.6f %.6f %.6f %.6f %ld %ld %ld %.6f %.6f %ld\n", frames.size(), seconds, Percentile(frames, 0.5),
           Percentile(frames, 0.99), firstFrame, PeakResidentKb(), residentAt1000, residentAtEnd, cpu.cpu, cpu.system, cpu.faults);
    return 0;
}

// The same job on the CPU only: compose, recolour through a palette, mirror, write
static int RunReference(int avatars, const char *folder)
{
    SetTraceLogLevel(LOG_ERROR);
    std::vector<Image> strips;
    for (const std::string &path : ListFolderFiles("resources/palletes/")) {
        Image palette = LoadImage(path.c_str());
        strips.push_back(BuildPaletteStrip(palette));
        UnloadImage(palette);
    }
    std::string prefix = std::string(folder) + "/";
    double start = Now();
    CpuUse cpuStart = CpuUseSince(CpuUse{});
    for (int i = 0; i < avatars; i++) {
        Image avatar = ComposeAvatar();
        RecolourImage(&avatar, strips[GetRandomValue(0, (int)strips.size() - 1)]);
        ImageFlipHorizontal(&avatar);
        ExportImage(avatar, MakeAvatarPath(prefix).c_str());
        UnloadImage(avatar);
    }
    double seconds = Now() - start;
    CpuUse cpu = CpuUseSince(cpuStart);
    for (Image strip : strips) UnloadImage(strip);
    if (CountFilesIn(folder) != avatars) return Fail("the reference wrote fewer files than asked");
    printf("reference %d %.6f %.6f %.6f %ld\n", avatars, seconds, cpu.cpu, cpu.system, cpu.faults);
    return 0;
}

struct RunFigures {
    double rate;        // Avatars a second, wall time
    double cpuMs;       // CPU milliseconds an avatar, all threads
    double systemMs;    // Of which in the kernel
    double faults;      // Minor page faults an avatar over the batch (headless: after its first second)
    double p50;
    double p99;
    double startup;     // Process start to first frame (tool) or first file (headless)
    long peakKb;
    long growthKb;
};

static void RemoveFolder(const char *folder)
{
    std::string command = std::string("rm -rf '") + folder + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", folder);
}

// Runs one measurement of this program in a fresh process and reads its line back;
// a run that failed ends the benchmark
static RunFigures Measure(const char *self, const char *mode, int avatars, const char *extra)
{
    char folder[] = "/tmp/vormik-bench-XXXXXX";
    if (mkdtemp(folder) == NULL) { perror("mkdtemp"); exit(1); }
    char command[512] = "";
    snprintf(command, sizeof(command), "'%s' %s %d %s %s", self, mode, avatars, folder, extra);
    double launched = Now();
    FILE *pipe = popen(command, "r");
    char line[512] = "";
    RunFigures figures = {};
    bool read = false;
    while (fgets(line, sizeof(line), pipe) != NULL) {
        size_t frames = 0;
        double seconds = 0.0;
        double firstFrame = 0.0;
        double cpu = 0.0;
        double system = 0.0;
        long faults = 0;
        long peak = 0;
        long at1000 = 0;
        long atEnd = 0;
        if (sscanf(line, "tool %zu %lf %lf %lf %lf %ld %ld %ld %lf %lf %ld", &frames, &seconds, &figures.p50, &figures.p99,
                   &firstFrame, &peak, &at1000, &atEnd, &cpu, &system, &faults) == 11) {
            figures.startup = firstFrame - launched;
            figures.peakKb = peak;
            figures.growthKb = atEnd - at1000;
            read = true;
        } else if (sscanf(line, "reference %zu %lf %lf %lf %ld", &frames, &seconds, &cpu, &system, &faults) == 5) {
            read = true;
        }
        if (read) {
            figures.rate = (double)frames/seconds;
            figures.cpuMs = cpu*1000.0/(double)frames;
            figures.systemMs = system*1000.0/(double)frames;
            figures.faults = (double)faults/(double)frames;
        }
    }
    int status = pclose(pipe);
    RemoveFolder(folder);
    if (!read || (status != 0)) {
        fprintf(stderr, "vormik_bench: the %s run failed (see above); no figures\n", mode);
        exit(1);
    }
    return figures;
}

// vormikx64-batch beside this program, as a user runs it
static std::string BatchProgram(const char *self)
{
    std::string here = self;
    size_t slash = here.find_last_of('/');
    std::string folder = (slash == std::string::npos)? "." : here.substr(0, slash);
    return folder + "/../vormikx64-batch";
}

// Minor page faults of a running process so far, every thread
static long ChildFaults(pid_t pid)
{
    char path[64] = "";
    snprintf(path, sizeof(path), "/proc/%d/stat", (int)pid);
    FILE *file = fopen(path, "r");
    if (file == NULL) return -1;
    char text[1024] = "";
    size_t length = fread(text, 1, sizeof(text) - 1, file);
    fclose(file);
    text[length] = 0;
    // After the command's name (which may hold spaces) come state, ppid, pgrp,
    // session, tty, tpgid, flags and then minflt
    const char *after = strrchr(text, ')');
    long faults = -1;
    if ((after == NULL) || (sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %ld", &faults) != 1)) return -1;
    return faults;
}

static long ChildResidentKb(pid_t pid)
{
    char path[64] = "";
    snprintf(path, sizeof(path), "/proc/%d/status", (int)pid);
    FILE *file = fopen(path, "r");
    if (file == NULL) return 0;
    char line[256] = "";
    long kb = 0;
    while (fgets(line, sizeof(line), file) != NULL) if (sscanf(line, "VmRSS: %ld", &kb) == 1) break;
    fclose(file);
    return kb;
}

// One run of the headless program: wall time, CPU time of the process, time to
// its first file, and its resident memory (after a second, and the most later)
static RunFigures MeasureHeadless(const char *self, int avatars, int jobs, const char *under, const std::vector<std::string> &extra = {})
{
    std::string pattern = std::string(under) + "/vormik-bench-XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back(0);
    if (mkdtemp(folder.data()) == NULL) { perror("mkdtemp"); exit(1); }
    std::string program = BatchProgram(self);
    std::string count = std::to_string(avatars);
    std::string threads = std::to_string(jobs);
    std::vector<char *> argv = { (char *)program.c_str(), (char *)"--count", (char *)count.c_str(), (char *)"--out", folder.data(),
                                 (char *)"--jobs", (char *)threads.c_str(), (char *)"--quiet" };
    for (const std::string &arg : extra) argv.push_back((char *)arg.c_str());
    argv.push_back(NULL);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    double start = Now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, NULL, argv.data(), environ) != 0) {
        fprintf(stderr, "vormik_bench: cannot run %s\n", program.c_str());
        exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    RunFigures figures = {};
    long residentAfterWarmUp = 0;
    long residentMost = 0;
    long faultsAfterWarmUp = -1;
    int filesAfterWarmUp = 0;
    int status = 0;
    struct rusage usage = {};
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        double now = Now() - start;
        if ((figures.startup == 0.0) && (CountFilesIn(folder.data()) > 0)) figures.startup = now;
        long resident = ChildResidentKb(pid);
        if ((now >= 1.0) && (residentAfterWarmUp == 0)) {
            residentAfterWarmUp = resident;
            faultsAfterWarmUp = ChildFaults(pid);
            filesAfterWarmUp = CountFilesIn(folder.data());
        }
        else if (residentAfterWarmUp > 0) residentMost = std::max(residentMost, resident);
        usleep((figures.startup == 0.0)? 500 : 20000);
    }
    double seconds = Now() - start;
    int files = CountFilesIn(folder.data());
    RemoveFolder(folder.data());
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0) || (files != avatars)) {
        fprintf(stderr, "vormik_bench: vormikx64-batch wrote %d of %d files (status %d); no figures\n", files, avatars, status);
        exit(1);
    }
    CpuUse cpu = CpuUseOf(usage);
    figures.rate = (double)avatars/seconds;
    figures.cpuMs = cpu.cpu*1000.0/(double)avatars;
    figures.systemMs = cpu.system*1000.0/(double)avatars;
    // A run shorter than a second counts all its faults, start-up included
    bool warm = (faultsAfterWarmUp >= 0) && (filesAfterWarmUp < avatars);
    long faults = warm? cpu.faults - faultsAfterWarmUp : cpu.faults;
    figures.faults = (double)faults/(double)(warm? avatars - filesAfterWarmUp : avatars);
    figures.peakKb = usage.ru_maxrss;
    figures.growthKb = (residentAfterWarmUp > 0)? std::max(0L, residentMost - residentAfterWarmUp) : 0;
    return figures;
}

static RunFigures Median(std::vector<RunFigures> runs)
{
    std::sort(runs.begin(), runs.end(), [](const RunFigures &a, const RunFigures &b) { return a.rate < b.rate; });
    return runs[runs.size()/2];
}

static void PrintRow(const char *name, const RunFigures &f)
{
    printf("%-24s %7.0f avatars/s %7.3f CPU ms/avatar %7.3f sys ms/avatar (%3.0f%%) %8.3f faults/avatar\n", name, f.rate, f.cpuMs,
           f.systemMs, (f.cpuMs > 0.0)? 100.0*f.systemMs/f.cpuMs : 0.0, f.faults);
}

static int ReportMemory(const char *self, int avatars)
{
    // tmpfs: a million small files are cheap there and go at once
    RunFigures f = MeasureHeadless(self, avatars, 0 + (int)sysconf(_SC_NPROCESSORS_ONLN), "/dev/shm");
    printf("vormikx64-batch --count %d, all cores, into a tmpfs folder (removed after)\n", avatars);
    printf("throughput: %.0f avatars/s, %.3f CPU ms/avatar, %.3f of it in the kernel\n", f.rate, f.cpuMs, f.systemMs);
    printf("minor page faults after the first second: %.4f an avatar\n", f.faults);
    printf("resident memory: peak %.1f MB, growth after the first second: %ld kB\n", (double)f.peakKb/1024.0, f.growthKb);
    printf("start-up to first file: %.1f ms\n", f.startup*1000.0);
    return 0;
}

// A run that vormikx64-batch refuses: the seconds it takes to answer, and its message
static double MeasureRefusal(const char *self, const std::string &arguments, std::string &message)
{
    std::string command = "'" + BatchProgram(self) + "' " + arguments + " 2>&1";
    double start = Now();
    FILE *pipe = popen(command.c_str(), "r");
    char line[1024] = "";
    message.clear();
    while (fgets(line, sizeof(line), pipe) != NULL) message += line;
    int status = pclose(pipe);
    double seconds = Now() - start;
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 2)) {
        fprintf(stderr, "vormik_bench: vormikx64-batch did not refuse (status %d): %s\n", status, message.c_str());
        exit(1);
    }
    return seconds;
}

// Weights, 10 rules and --unique on a 60 x 60 x 60 x 30 art pack, against the
// same pack without them
static int ReportCollections(const char *self, int avatars)
{
    char folder[] = "/tmp/vormik-collection-XXXXXX";
    if (mkdtemp(folder) == NULL) { perror("mkdtemp"); exit(1); }
    std::string plain = std::string(folder) + "/plain/";
    std::string weighted = std::string(folder) + "/weighted/";
    std::string rules = std::string(folder) + "/rules.txt";
    if (!MakeCollectionPack("resources/", plain, false) || !MakeCollectionPack("resources/", weighted, true) ||
        !WriteCollectionRules(rules)) {
        RemoveFolder(folder);
        return Fail("could not make the benchmark's art pack");
    }
    int cores = (int)sysconf(_SC_NPROCESSORS_ONLN);
    std::string message;
    double refusal[3] = { 0.0, 0.0, 0.0 };
    std::vector<RunFigures> bare, ruled;
    for (int run = 0; run < 3; run++) {
        refusal[run] = MeasureRefusal(self, "--count 1000000000 --unique --resources '" + weighted + "' --rules '" + rules +
                                      "' --out '" + folder + "/refused'", message);
        bare.push_back(MeasureHeadless(self, avatars, cores, "/tmp", { "--resources", plain }));
        ruled.push_back(MeasureHeadless(self, avatars, cores, "/tmp", { "--resources", weighted, "--rules", rules, "--unique" }));
        printf("run %d: plain %.0f, weights + rules + unique %.0f avatars/s, refusal %.3f s\n", run + 1, bare.back().rate,
               ruled.back().rate, refusal[run]);
        fflush(stdout);
    }
    RemoveFolder(folder);
    std::sort(refusal, refusal + 3);
    RunFigures b = Median(bare), r = Median(ruled);
    printf("\n%d avatars a run, all %d cores, art pack of 60 bodies x 60 eyes x 60 noses x 30 palettes, median of 3 runs\n", avatars, cores);
    PrintRow("plain", b);
    PrintRow("weights+10 rules+unique", r);
    printf("speed against plain: %+.1f%%\n", (r.rate/b.rate - 1.0)*100.0);
    printf("--unique refused in %.3f s: %s", refusal[1], message.c_str());
    return 0;
}

// A pack of ten layers and five colour groups against ours, one job, PNG at
// 64 and 256 pixels: CPU per avatar
static int ReportLayers(const char *self, int avatars)
{
    char folder[] = "/tmp/vormik-layers-XXXXXX";
    if (mkdtemp(folder) == NULL) { perror("mkdtemp"); exit(1); }
    std::string layered = std::string(folder) + "/layered/";
    if (!MakeBenchLayeredPack("resources/", layered)) {
        RemoveFolder(folder);
        return Fail("could not make the benchmark's pack of many layers");
    }
    const char *SIZES[2] = { "64", "256" };
    std::vector<RunFigures> classic[2], many[2];
    for (int run = 0; run < 3; run++) {
        for (int s = 0; s < 2; s++) {
            classic[s].push_back(MeasureHeadless(self, avatars, 1, "/tmp", { "--size", SIZES[s] }));
            many[s].push_back(MeasureHeadless(self, avatars, 1, "/tmp", { "--size", SIZES[s], "--resources", layered }));
        }
        printf("run %d: classic %.0f / %.0f, ten layers %.0f / %.0f avatars/s (64 / 256 px)\n", run + 1, classic[0].back().rate,
               classic[1].back().rate, many[0].back().rate, many[1].back().rate);
        fflush(stdout);
    }
    RemoveFolder(folder);
    printf("\n%d avatars a run, --jobs 1, PNG, median of 3 runs; ten layers (three of them left out of most avatars) and five colour groups\n",
           avatars);
    for (int s = 0; s < 2; s++) {
        RunFigures c = Median(classic[s]), m = Median(many[s]);
        char name[64] = "";
        snprintf(name, sizeof(name), "classic %s px", SIZES[s]);
        PrintRow(name, c);
        snprintf(name, sizeof(name), "ten layers %s px", SIZES[s]);
        PrintRow(name, m);
        printf("CPU per avatar, ten layers against classic at %s px: %.2fx\n", SIZES[s], m.cpuMs/c.cpuMs);
    }
    return 0;
}

int main(int argc, char **argv)
{
    if ((argc >= 3) && (strcmp(argv[1], "--make-layered-pack") == 0)) return MakeBenchLayeredPack("resources/", argv[2])? 0 : 1;
    if ((argc >= 4) && (strcmp(argv[1], "--make-stress-pack") == 0)) return MakeStressPack("resources/", argv[3], argv[2])? 0 : 1;
    if ((argc >= 2) && (strcmp(argv[1], "--layers") == 0)) return ReportLayers(argv[0], (argc > 2)? atoi(argv[2]) : 20000);
    if ((argc >= 2) && (strcmp(argv[1], "--collections") == 0)) return ReportCollections(argv[0], (argc > 2)? atoi(argv[2]) : 20000);
    if ((argc >= 4) && (strcmp(argv[1], "--tool") == 0)) return RunTool(atoi(argv[2]), argv[3], (argc > 4) && (strcmp(argv[4], "blend") == 0));
    if ((argc >= 4) && (strcmp(argv[1], "--reference") == 0)) return RunReference(atoi(argv[2]), argv[3]);
    if ((argc >= 2) && (strcmp(argv[1], "--coders") == 0)) return ReportCoders((argc > 2)? argv[2] : "resources/", (argc > 3)? atoi(argv[3]) : 400, (argc > 4)? atoi(argv[4]) : 0,
                                                                              (argc > 5)? argv[5] : NULL);
    if ((argc >= 2) && (strcmp(argv[1], "--webp-levels") == 0)) return ReportWebpLevels((argc > 2)? argv[2] : "resources/", (argc > 3)? atoi(argv[3]) : 40);
    if ((argc >= 2) && (strcmp(argv[1], "--memory") == 0)) return ReportMemory(argv[0], (argc > 2)? atoi(argv[2]) : 1000000);
    int avatars = (argc > 1)? atoi(argv[1]) : 20000;
    int cores = (int)sysconf(_SC_NPROCESSORS_ONLN);

    std::vector<RunFigures> before, tool, reference, single, all;
    for (int run = 0; run < 3; run++) {
        before.push_back(Measure(argv[0], "--tool", avatars, "blend"));
        tool.push_back(Measure(argv[0], "--tool", avatars, ""));
        reference.push_back(Measure(argv[0], "--reference", avatars, ""));
        single.push_back(MeasureHeadless(argv[0], avatars, 1, "/tmp"));
        all.push_back(MeasureHeadless(argv[0], avatars, cores, "/tmp"));
        printf("run %d: tool %.0f (as before %.0f), reference %.0f, headless %.0f / %.0f (1 / %d jobs) avatars/s\n",
               run + 1, tool.back().rate, before.back().rate, reference.back().rate, single.back().rate, all.back().rate, cores);
        fflush(stdout);
    }
    RunFigures b = Median(before), t = Median(tool), r = Median(reference), h1 = Median(single), hn = Median(all);
    char name[64] = "";
    printf("\n%d avatars a run, median of 3 runs; CPU time is the whole process's, every thread;\n"
           "faults are minor page faults over the batch (headless: after its first second)\n", avatars);
    PrintRow("GUI tool", t);
    PrintRow("GUI tool as before", b);
    PrintRow("reference (CPU only)", r);
    PrintRow("headless --jobs 1", h1);
    snprintf(name, sizeof(name), "headless --jobs %d", cores);
    PrintRow(name, hn);
    printf("GUI CPU time per avatar against before: %+.0f%%\n", (t.cpuMs/b.cpuMs - 1.0)*100.0);
    printf("ratio GUI tool/reference:          %5.2f\n", t.rate/r.rate);
    printf("ratio headless --jobs 1/reference: %5.2f\n", h1.rate/r.rate);
    printf("ratio headless --jobs %d/reference: %5.2f\n", cores, hn.rate/r.rate);
    printf("GUI frame time during batch: p50 %.3f ms, p99 %.3f ms\n", t.p50*1000.0, t.p99*1000.0);
    printf("GUI process start to first frame: %.0f ms; headless start to first file: %.1f ms\n", t.startup*1000.0, hn.startup*1000.0);
    printf("GUI peak RSS: %.1f MB; RSS growth from avatar 1000 to %d: %ld kB\n", (double)t.peakKb/1024.0, avatars, t.growthKb);
    printf("headless peak RSS: %.1f MB (vormik_bench --memory runs a million)\n", (double)hn.peakKb/1024.0);
    return 0;
}
