#include "tests/support/tool_process.h"
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <gtest/gtest.h>
#include "avatar/avatar_size.h"
#include "export/batch.h"
#include "gui/item_probe.h"
#include "tests/support/app_driver.h"
#include "tests/support/audio_sink.h"
#include "tests/support/test_display.h"

namespace fs = std::filesystem;
extern char **environ;

// Where the panel's widgets are: learnt from the same code in-process, since the
// binary lays the panel out identically. Cancel is taken with the panel scrolled to its end.
std::map<std::string, ImVec2> LearnLayout(void)
{
    std::map<std::string, ImVec2> centres;
    AppDriver driver = {};
    driver.withoutAudio = true;
    StartDriver(driver, MakeTempFolder("e2e-layout"));
    for (const ProbedItem &item : ProbedItems()) centres[item.label] = ProbedItemCentre(item.label);
    batchState.amount = 100000;
    ClickWidget(driver, "Download Random Set");
    for (int i = 0; i < 10; i++) {
        ImGui::GetIO().AddMouseWheelEvent(0.0f, -1.0f);
        RunDriverFrame(driver);
    }
    if (FindProbedItem("Cancel") != NULL) centres["Cancel"] = ProbedItemCentre("Cancel");
    StopDriver(driver);
    return centres;
}


std::string Output(const std::string &command)
{
    std::string text;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == NULL) return text;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe) != NULL) text += buffer;
    pclose(pipe);
    while (!text.empty() && (text.back() == '\n')) text.pop_back();
    return text;
}

int Shell(const std::string &command)
{
    return system(command.c_str());
}

// Tools still running when the test process ends (a failed assertion skips
// StopTool): they must not go on eating the machine
static std::vector<pid_t> runningTools;

static void KillLeftTools(void)
{
    for (pid_t pid : runningTools) {
        // Never 0 or less: kill() would take the whole process group, the test runner with it
        if ((pid > 0) && (waitpid(pid, NULL, WNOHANG) == 0)) kill(pid, SIGKILL);
    }
}

static pid_t SpawnTool(const std::vector<std::string> &command)
{
    std::vector<char *> argv;
    for (const std::string &part : command) argv.push_back((char *)part.c_str());
    argv.push_back(NULL);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "tool.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, NULL, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid <= 0) return -1;
    if (runningTools.empty()) atexit(KillLeftTools);
    runningTools.push_back(pid);
    return pid;
}

static bool EndsWithin(const Tool &tool, double seconds);

Tool StartToolIn(const std::string &folder, const std::vector<std::string> &command)
{
    Tool tool = {};
    tool.folder = folder;
    tool.underWine = (command[0].find("wine") != std::string::npos);
    UseTestDisplay();
    StartAudioSink(tool.folder);
    if (chdir(tool.folder.c_str()) != 0) abort();
    tool.pid = SpawnTool(command);
    // Wine on a loaded machine now and then fails to make the first window
    // ("Failed to create helper window"): started once more, as a person would
    for (int i = 0, starts = 1; (i < 240) && tool.window.empty() && (tool.pid > 0); i++) {
        tool.window = Output("xdotool search --name '^VORMIKx64$' 2>/dev/null | head -n 1");
        if (!tool.window.empty() || !EndsWithin(tool, 0.5)) continue;
        if (!tool.underWine || (starts == 2)) break;
        waitpid(tool.pid, NULL, 0);
        tool.pid = SpawnTool(command);
        starts++;
    }
    // A window shows black until its first frame is presented: wait for the panel
    for (int i = 0; (i < 600) && !tool.window.empty(); i++) {
        Image screen = Screenshot(tool);
        Color panel = GetImageColor(screen, 80, 40);
        UnloadImage(screen);
        if ((panel.r != 0) || (panel.g != 0) || (panel.b != 0)) break;
        usleep(200000);
    }
    return tool;
}

Tool StartTool(const char *name, const std::vector<std::string> &command, const std::string &resources)
{
    std::string folder = MakeTempFolder(name);
    fs::create_directories(folder + "/output");
    fs::create_symlink(resources, folder + "/resources");
    return StartToolIn(folder, command);
}

Tool StartTool(const char *name)
{
    return StartTool(name, { std::string(VORMIK_BINARY_DIR) + "/vormikx64" }, RepoResources());
}

// Waits for the tool to end by itself; returns its exit code, or -1 (and kills it) after the time given
int WaitForExit(Tool &tool, double seconds)
{
    for (int i = 0; i < (int)(seconds*20); i++) {
        int status = 0;
        if (waitpid(tool.pid, &status, WNOHANG) == tool.pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // On a loaded machine Wine's server can kill its loader after the
            // Windows program has returned; the program's own last log line
            // (written after its shutdown, right before main returns) tells
            std::string log = Output("cat '" + tool.folder + "/tool.log'");
            if (tool.underWine && (WTERMSIG(status) == SIGKILL) && (log.find("Window closed successfully") != std::string::npos)) return 0;
            ADD_FAILURE() << "the tool was ended by signal " << WTERMSIG(status) << "; its log:\n" << Output("tail -n 20 '" + tool.folder + "/tool.log'");
            return -1;
        }
        usleep(50000);
    }
    if (tool.pid > 0) {
        kill(tool.pid, SIGKILL);
        waitpid(tool.pid, NULL, 0);
    }
    return -1;
}

// Whether the tool has ended within the time given; its status is left for WaitForExit
static bool EndsWithin(const Tool &tool, double seconds)
{
    for (int i = 0; i < (int)(seconds*20); i++) {
        siginfo_t info = {};
        if ((waitid(P_PID, (id_t)tool.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0) && (info.si_pid == tool.pid)) return true;
        usleep(50000);
    }
    return false;
}

void StopTool(Tool &tool)
{
    // A key Wine lost under load is pressed again, as a person would; a loaded
    // machine (and Wine) can take a while to close down
    for (int press = 0; press < 3; press++) {
        Shell("xdotool key --window " + tool.window + " Escape 2>/dev/null");
        if (EndsWithin(tool, 40.0)) break;
    }
    EXPECT_EQ(WaitForExit(tool, 60.0), 0);
    StopAudioSink();
}

// Pointer onto a point of the window and a click held like a person's
void Click(const Tool &tool, ImVec2 at)
{
    Shell("xdotool mousemove --window " + tool.window + " " + std::to_string((int)at.x) + " " + std::to_string((int)at.y) +
        " sleep 0.15 mousedown 1 sleep 0.12 mouseup 1 sleep 0.15");
}

void TypeInto(const Tool &tool, ImVec2 at, const std::string &text)
{
    Click(tool, at);
    Shell("xdotool key --delay 60 ctrl+a BackSpace");
    Shell("xdotool type --delay 60 '" + text + "'");
    Shell("xdotool key --delay 60 Return");
}

void PasteInto(const Tool &tool, ImVec2 at, const std::string &text)
{
    // xclip holds the clipboard until another program takes it or the display ends
    std::string file = tool.folder + "/clipboard.txt";
    FILE *out = fopen(file.c_str(), "wb");
    if (out != NULL) {
        fputs(text.c_str(), out);
        fclose(out);
    }
    Shell("xclip -selection clipboard -i '" + file + "'");
    // xclip serves the clipboard from a process of its own: pasted only once it does
    for (int i = 0; (i < 100) && (Output("xclip -selection clipboard -o 2>/dev/null") != text); i++) usleep(100000);
    Click(tool, at);
    Shell("xdotool key --delay 60 ctrl+a BackSpace ctrl+v Return");
}

Image Screenshot(const Tool &tool)
{
    // A window that is not shown yet (a slow start) gives no picture: try again
    std::string path = tool.folder + "/screen.png";
    for (int attempt = 0; attempt < 100; attempt++) {
        remove(path.c_str());
        Shell("import -window " + tool.window + " " + path + " 2>/dev/null");
        Image image = LoadImage(path.c_str());
        if ((image.data != NULL) && (image.width == CANVAS_WIDTH) && (image.height == CANVAS_HEIGHT)) {
            ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
            return image;
        }
        UnloadImage(image);
        usleep(200000);
    }
    ADD_FAILURE() << "no screenshot of window " << tool.window;
    return GenImageColor(CANVAS_WIDTH, CANVAS_HEIGHT, BLANK);
}

int ClickForFiles(const Tool &tool, ImVec2 at, int count, double seconds)
{
    int files = 0;
    for (int press = 0; (press < 3) && (files < count); press++) {
        int before = CountFiles(tool.folder + "/output");
        Click(tool, at);
        // Something happening (a first new file) is what a person waits to see
        for (int i = 0; (i < (int)(seconds*10)) && (CountFiles(tool.folder + "/output") == before); i++) usleep(100000);
        if (CountFiles(tool.folder + "/output") > before) files = WaitForFiles(tool, count, seconds);
    }
    return files;
}

// A part of the window once two screenshots in a row agree on it (hover
// colours and tooltips take a few frames to come and go)
Image SettledScreen(const Tool &tool, Rectangle area)
{
    Image last = Screenshot(tool);
    ImageCrop(&last, area);
    for (int i = 0; i < 50; i++) {
        usleep(200000);
        Image next = Screenshot(tool);
        ImageCrop(&next, area);
        bool same = (memcmp(last.data, next.data, (size_t)(area.width*area.height*4)) == 0);
        UnloadImage(last);
        last = next;
        if (same) break;
    }
    return last;
}

// Polls until the output folder holds count files and stays so for a moment
int WaitForFiles(const Tool &tool, int count, double seconds)
{
    return WaitForFilesIn(tool.folder + "/output", count, seconds);
}

int WaitForFilesIn(const std::string &output, int count, double seconds)
{
    for (int i = 0; i < (int)(seconds*10); i++) {
        if (CountFiles(output) >= count) break;
        usleep(100000);
    }
    usleep(500000);
    return CountFiles(output);
}

