// Batch throughput and memory of the real tool against a CPU-only reference of
// the same job. Prints figures; it passes or fails nothing.
//
//   vormik_bench [avatars]              the whole report (3 runs of each, median)
//   vormik_bench --tool N FOLDER        one run of the tool (internal)
//   vormik_bench --reference N FOLDER   one run of the reference (internal)
//
// Run from the repository root (it reads resources/) with a display.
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
#include "app/control_panel.h"
#include "avatar/avatar_composer.h"
#include "export/avatar_export.h"
#include "export/batch.h"
#include "gui/item_probe.h"
#include "imgui.h"
#include "avatar/recolour.h"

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

static double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[(size_t)(p*(double)(values.size() - 1))];
}

// One batch of the real tool: start-up, the button pressed as a user does, the
// batch to its end, shutdown. Prints one line of figures.
static int RunTool(int avatars, const char *folder)
{
    static AppState state = {};
    SetTraceLogLevel(LOG_ERROR);
    StartApp(state);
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

    // Filled in before the batch, so that its pages do not count as the tool's growth
    std::vector<double> frames((size_t)avatars + 1, 0.0);
    size_t count = 0;
    long residentAt1000 = 0;
    double start = Now();
    while (count < frames.size()) {
        double before = Now();
        RunFrame(state);
        frames[count++] = Now() - before;
        if (count == 1000) residentAt1000 = ResidentKb();
        if (!batchState.running) break;
    }
    frames.resize(count);
    double seconds = Now() - start;
    long residentAtEnd = ResidentKb();
    ShutdownApp(state);
    printf("tool %zu %.6f %.6f %.6f %.6f %ld %ld %ld\n", frames.size(), seconds, Percentile(frames, 0.5),
           Percentile(frames, 0.99), firstFrame, PeakResidentKb(), residentAt1000, residentAtEnd);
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
    for (int i = 0; i < avatars; i++) {
        Image avatar = ComposeAvatar();
        RecolourImage(&avatar, strips[GetRandomValue(0, (int)strips.size() - 1)]);
        ImageFlipHorizontal(&avatar);
        ExportImage(avatar, MakeAvatarPath(prefix).c_str());
        UnloadImage(avatar);
    }
    double seconds = Now() - start;
    for (Image strip : strips) UnloadImage(strip);
    printf("reference %d %.6f\n", avatars, seconds);
    return 0;
}

struct RunFigures {
    double rate;
    double p50;
    double p99;
    double startup;
    long peakKb;
    long growthKb;
};

// Runs one measurement in a fresh process and reads its line back
static RunFigures Measure(const char *self, const char *mode, int avatars)
{
    char folder[] = "/tmp/vormik-bench-XXXXXX";
    if (mkdtemp(folder) == NULL) { perror("mkdtemp"); exit(1); }
    char command[512] = "";
    snprintf(command, sizeof(command), "'%s' %s %d %s", self, mode, avatars, folder);
    double launched = Now();
    FILE *pipe = popen(command, "r");
    char line[512] = "";
    RunFigures figures = {};
    while (fgets(line, sizeof(line), pipe) != NULL) {
        size_t frames = 0;
        double seconds = 0.0;
        double firstFrame = 0.0;
        long peak = 0;
        long at1000 = 0;
        long atEnd = 0;
        if (sscanf(line, "tool %zu %lf %lf %lf %lf %ld %ld %ld", &frames, &seconds, &figures.p50, &figures.p99,
                   &firstFrame, &peak, &at1000, &atEnd) == 8) {
            figures.rate = (double)frames/seconds;
            figures.startup = firstFrame - launched;
            figures.peakKb = peak;
            figures.growthKb = atEnd - at1000;
        } else if (sscanf(line, "reference %zu %lf", &frames, &seconds) == 2) {
            figures.rate = (double)frames/seconds;
        }
    }
    pclose(pipe);
    snprintf(command, sizeof(command), "rm -rf '%s'", folder);
    if (system(command) != 0) fprintf(stderr, "could not remove %s\n", folder);
    return figures;
}

static RunFigures Median(std::vector<RunFigures> runs)
{
    std::sort(runs.begin(), runs.end(), [](const RunFigures &a, const RunFigures &b) { return a.rate < b.rate; });
    return runs[runs.size()/2];
}

int main(int argc, char **argv)
{
    if ((argc == 4) && (strcmp(argv[1], "--tool") == 0)) return RunTool(atoi(argv[2]), argv[3]);
    if ((argc == 4) && (strcmp(argv[1], "--reference") == 0)) return RunReference(atoi(argv[2]), argv[3]);
    int avatars = (argc > 1)? atoi(argv[1]) : 20000;

    std::vector<RunFigures> tool;
    std::vector<RunFigures> reference;
    for (int run = 0; run < 3; run++) {
        tool.push_back(Measure(argv[0], "--tool", avatars));
        reference.push_back(Measure(argv[0], "--reference", avatars));
        printf("run %d: tool %.0f avatars/s, reference %.0f avatars/s\n", run + 1, tool.back().rate, reference.back().rate);
        fflush(stdout);
    }
    RunFigures t = Median(tool);
    RunFigures r = Median(reference);
    printf("\n%d avatars a run, median of 3 runs\n", avatars);
    printf("tool throughput:        %8.0f avatars/s\n", t.rate);
    printf("reference throughput:   %8.0f avatars/s (CPU only, no window)\n", r.rate);
    printf("ratio tool/reference:   %8.2f\n", t.rate/r.rate);
    printf("frame time during batch: p50 %.3f ms, p99 %.3f ms\n", t.p50*1000.0, t.p99*1000.0);
    printf("process start to first frame: %.0f ms\n", t.startup*1000.0);
    printf("peak RSS: %.1f MB\n", (double)t.peakKb/1024.0);
    printf("RSS growth from avatar 1000 to %d: %ld kB\n", avatars, t.growthKb);
    return 0;
}
