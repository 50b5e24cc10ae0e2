#include "tests/support/tool_process.h"
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <gtest/gtest.h>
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

Tool StartToolIn(const std::string &folder, const std::vector<std::string> &command)
{
    Tool tool = {};
    tool.folder = folder;
    UseTestDisplay();
    StartAudioSink(tool.folder);
    if (chdir(tool.folder.c_str()) != 0) abort();
    std::vector<char *> argv;
    for (const std::string &part : command) argv.push_back((char *)part.c_str());
    argv.push_back(NULL);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "tool.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnp(&tool.pid, argv[0], &actions, NULL, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    tool.window = Output("timeout 120 xdotool search --sync --name '^VORMIKx64$' | head -n 1");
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
        if (waitpid(tool.pid, &status, WNOHANG) == tool.pid) return WIFEXITED(status)? WEXITSTATUS(status) : -1;
        usleep(50000);
    }
    kill(tool.pid, SIGKILL);
    waitpid(tool.pid, NULL, 0);
    return -1;
}

void StopTool(Tool &tool)
{
    Shell("xdotool key --window " + tool.window + " Escape");
    EXPECT_EQ(WaitForExit(tool, 10.0), 0);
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

Image Screenshot(const Tool &tool)
{
    std::string path = tool.folder + "/screen.png";
    Shell("import -window " + tool.window + " " + path);
    Image image = LoadImage(path.c_str());
    ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    return image;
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
    std::string output = tool.folder + "/output";
    for (int i = 0; i < (int)(seconds*10); i++) {
        if (CountFiles(output) >= count) break;
        usleep(100000);
    }
    usleep(500000);
    return CountFiles(output);
}

